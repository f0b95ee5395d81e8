# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The front door: `make check` installs what is missing, builds and runs every
# test.  Each concern (cross build, demo, fuzzing, benchmarks) adds its own
# targets and packages in mk/*.mk.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# scripts/ensure-packages.sh keeps apt-get's and dpkg's output here.
export VELTO_PACKAGE_LOG ?= $(abspath $(BUILD))/packages.log
# Quiet by default: no "Entering directory" lines (this reaches the makes that
# cmake --build runs too), and each long step's output in a log named on its
# line, shown when the step fails (scripts/logged.sh, scripts/ctest-quiet.sh).
# V=1 shows all of it as it comes.
MAKEFLAGS += --no-print-directory
V ?= $(or $(VELTO_VERBOSE),0)
export VELTO_VERBOSE := $(V)
# The version, from the one place the build defines it.
VELTO_VERSION := $(shell sed -n 's/^project.velto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# Debian packages that building and testing need; mk/*.mk append to this.
CHECK_PACKAGES = build-essential cmake pkg-config libglib2.0-dev googletest \
                 binutils file clang-format

.PHONY: all deps configure build check install format clean
all: build

deps:
	@scripts/ensure-packages.sh --for "make $(or $(MAKECMDGOALS),all)" $(CHECK_PACKAGES)

# The tests are asked for, not left to be found: without GoogleTest the
# configure stops here instead of building a tree with no tests.
configure: deps
	@scripts/logged.sh "Configuring $(BUILD)/ ($(BUILD_TYPE))" $(BUILD)/configure.log \
	    cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVELTO_BUILD_TESTS=ON $(CMAKE_FLAGS)

build: configure
	@scripts/logged.sh "Building $(BUILD)/ with $(JOBS) jobs" $(BUILD)/build.log \
	    cmake --build $(BUILD) -j $(JOBS)

check: build
	@scripts/ctest-quiet.sh $(BUILD)/ctest.log \
	    ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# PREFIX=/some/where make install
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.c' '*.cc' '*.h')

clean:
	rm -rf $(BUILD)

-include mk/*.mk
