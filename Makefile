# kavrendil: build, test and demo entry points. Each target installs what a
# fresh machine lacks (Debian packages through apt-get, Python ones through pip).

PYTHON ?= python3
JOBS ?= $(shell nproc)
BUILD_DIR ?= build/dev
ASAN_DIR ?= build/asan
ASAN_MODULE_DIR ?= build/asanpy
# ON: one ctest test per GoogleTest case, each in its own process (ctest -R
# selects cases); OFF: one per test binary (about a third of the CPU; select
# cases with the binary's --gtest_filter). CI runs both builds OFF.
TEST_PER_CASE ?= ON
ASAN_TEST_PER_CASE ?= OFF
APT_PACKAGES := g++ pkg-config libfmt-dev libraptor2-dev libserd-dev libxml2-dev libre2-dev \
                libabsl-dev libgtest-dev libbenchmark-dev universal-ctags
PIP_PACKAGES := pytest scikit-build-core cmake ninja
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Installs those of the Debian packages $(1) that are missing.
define apt_install
	@missing=""; for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing >/dev/null; fi
endef

.PHONY: deps configure build test ctest pytest sanitize sanitize-build sanitize-test sanitize-module tsan-build demo bench fuzz clean

deps:
	$(call apt_install,$(APT_PACKAGES))
	@missing=""; for p in $(PIP_PACKAGES); do \
	  $(PYTHON) -m pip show $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then $(PYTHON) -m pip install -q $$missing; fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKAVRENDIL_BUILD_TESTS=ON -DKAVRENDIL_BUILD_PYTHON=ON -DKAVRENDIL_TEST_PER_CASE=$(TEST_PER_CASE) \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON))

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

ctest: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

pytest: build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python $(PYTHON) -m pytest -q tests/python

test: ctest pytest

# C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
# Python module is built once, in the normal build).
sanitize: sanitize-test

sanitize-build: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVRENDIL_BUILD_TESTS=ON -DKAVRENDIL_BUILD_PYTHON=OFF -DKAVRENDIL_SANITIZE=ON -DKAVRENDIL_SHARED_LIBS=ON \
	  -DKAVRENDIL_TEST_PER_CASE=$(ASAN_TEST_PER_CASE)
	cmake --build $(ASAN_DIR) -j $(JOBS)

sanitize-test: sanitize-build
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The Python module under both sanitizers, for runs through
# tools/asan_python.sh (the pytest suite, bench/differential/asan_sweep.py).
sanitize-module: deps
	cmake -S . -B $(ASAN_MODULE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVRENDIL_BUILD_TESTS=OFF -DKAVRENDIL_BUILD_PYTHON=ON -DKAVRENDIL_SANITIZE=ON \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON))
	cmake --build $(ASAN_MODULE_DIR) -j $(JOBS) --target _kavrendil

# The module and the C++ tests under ThreadSanitizer (build/tsan). The
# module runs in the real interpreter (not a launcher script such as a pyenv
# shim) with the runtime preloaded, e.g.
#   LD_PRELOAD=$(g++ -print-file-name=libtsan.so) PYTHONPATH=build/tsan/python \
#     $(python3 -c 'import sys; print(sys.executable)') -m pytest tests/python/test_threads.py
TSAN_DIR ?= build/tsan
tsan-build: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -g1 -O1" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
	  -DKAVRENDIL_BUILD_TESTS=ON -DKAVRENDIL_BUILD_PYTHON=ON -DKAVRENDIL_TEST_PER_CASE=OFF \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON))
	cmake --build $(TSAN_DIR) -j $(JOBS)

# The module's build takes minutes on a fresh machine: its compile steps are
# shown as they go instead of a silent pip (the whole log is kept, and shown
# when the install fails).
demo: deps
	@echo "building and installing the module (a few minutes on a fresh machine)..."
	@mkdir -p build
	@bash -c 'set -o pipefail; $(PYTHON) -m pip install -v . 2>&1 | tee build/pip-install.log | \
	  grep --line-buffered -E "^ *\[[0-9]+/[0-9]+\] |^Successfully installed"' || \
	  { tail -n 40 build/pip-install.log; echo "install failed: see build/pip-install.log"; exit 1; }
	$(PYTHON) examples/classify.py examples/sample.ofn

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKAVRENDIL_BUILD_BENCH=ON -DKAVRENDIL_BUILD_PYTHON=OFF
	cmake --build build/bench -j $(JOBS)

# libFuzzer targets under ASan and UBSan, built with clang 19 from Debian
# bookworm (clang-19, libclang-rt-19-dev): libstdc++ 12 defines std::expected
# only for compilers whose concepts support is complete (__cpp_concepts
# 202002), which clang 14 and 16 are not. Run one with e.g.
#   build/fuzz/src/owl/fuzz/fuzz_turtle -max_total_time=600
# A plain run stops at its first timeout; on a busy machine, where a stall
# looks like one, add -fork=1 -ignore_timeouts=1 and replay the timeouts it
# writes one by one.
FUZZ_CLANG ?= 19
FUZZ_APT_PACKAGES := clang-$(FUZZ_CLANG) libclang-rt-$(FUZZ_CLANG)-dev
FUZZ_TARGETS := fuzz_functional fuzz_owlxml fuzz_rdfxml fuzz_turtle fuzz_mapping fuzz_snapshot
fuzz: deps
	$(call apt_install,$(FUZZ_APT_PACKAGES))
	CC=clang-$(FUZZ_CLANG) CXX=clang++-$(FUZZ_CLANG) cmake -S . -B build/fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRENDIL_FUZZ=ON -DKAVRENDIL_BUILD_PYTHON=OFF
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

clean:
	rm -rf build
