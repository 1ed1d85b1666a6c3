#!/bin/sh
# Runs python3 with the module of the sanitizer build (`make sanitize-module`,
# build dir build/asanpy; another with ASAN_BUILD=dir). The interpreter is not
# instrumented, so the ASan runtime has to be loaded first (LD_PRELOAD).
# Leak checking is off: CPython keeps much of what it allocates until exit.
# With ASAN_LEAKS=1 it is on, and a leak is reported only where the module
# allocated it (tools/asan_python.supp passes over the interpreter's own).
#
#   tools/asan_python.sh -m pytest -q -p no:cacheprovider tests/python
#   tools/asan_python.sh bench/differential/asan_sweep.py mixed 0 1000
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${ASAN_BUILD:-$here/../build/asanpy}
if ! ls "$build"/python/_kavrendil*.so >/dev/null 2>&1; then
  echo "no sanitizer module in $build/python: run make sanitize-module" >&2
  exit 2
fi
# The interpreter itself, not a wrapper script (pyenv's shim is bash, which
# would run under the preload too).
py=$(${PYTHON:-python3} -c 'import sys; print(sys.executable)')
# libstdc++ right after it: the runtime finds the C++ throw it intercepts only
# in a library loaded when it starts (else the module's first throw aborts).
runtime="$(${CXX:-g++} -print-file-name=libasan.so) $(${CXX:-g++} -print-file-name=libstdc++.so.6)"
export LD_PRELOAD="$runtime${LD_PRELOAD:+ $LD_PRELOAD}"
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
if [ "${ASAN_LEAKS:-0}" = 1 ]; then
  # A short allocation stack: the interpreter's frames are then on top only
  # for what the interpreter allocated itself.
  leaks="detect_leaks=1:malloc_context_size=4:fast_unwind_on_malloc=0"
  export LSAN_OPTIONS="suppressions=$here/asan_python.supp:print_suppressions=0"
else
  leaks="detect_leaks=0"
fi
export ASAN_OPTIONS="$leaks:halt_on_error=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# pymalloc hides small objects from ASan; the system allocator lets it see them.
export PYTHONMALLOC=malloc
exec "$py" "$@"
