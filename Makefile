# kavrendil: build, test and demo entry points. Each target installs what a
# fresh machine lacks (Debian packages through apt-get, Python ones through pip).

PYTHON ?= python3
JOBS ?= $(shell nproc)
BUILD_DIR ?= build/dev
ASAN_DIR ?= build/asan
APT_PACKAGES := g++ pkg-config libfmt-dev libraptor2-dev libserd-dev libxml2-dev libre2-dev \
                libabsl-dev libgtest-dev libbenchmark-dev
PIP_PACKAGES := pytest scikit-build-core cmake ninja
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps configure build test ctest pytest sanitize demo bench fuzz clean

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing >/dev/null; fi
	@missing=""; for p in $(PIP_PACKAGES); do \
	  $(PYTHON) -m pip show $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then $(PYTHON) -m pip install -q $$missing; fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKAVRENDIL_BUILD_TESTS=ON -DKAVRENDIL_BUILD_PYTHON=ON \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON))

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

ctest: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

pytest: build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python $(PYTHON) -m pytest -q tests/python

test: ctest pytest

# C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVRENDIL_BUILD_TESTS=ON -DKAVRENDIL_BUILD_PYTHON=OFF -DKAVRENDIL_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: deps
	$(PYTHON) -m pip install -q .
	$(PYTHON) examples/classify.py examples/sample.ofn

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKAVRENDIL_BUILD_BENCH=ON -DKAVRENDIL_BUILD_PYTHON=OFF
	cmake --build build/bench -j $(JOBS)

# libFuzzer targets; needs clang (apt-get install clang libclang-rt-14-dev).
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVRENDIL_FUZZ=ON -DKAVRENDIL_BUILD_PYTHON=OFF
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build
