# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The front door: `make check` installs what is missing, builds and runs every
# test.  Each concern (cross build, demo, fuzzing, benchmarks) adds its own
# targets and packages in mk/*.mk.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
# The one job count: every build and test run takes it, and the make files
# that run several trees at once derive from it how many and how many jobs
# each gets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# The rows of data, read once: a cross target per file in mk/cross/, a flag
# set per file in mk/flags/, a Debian release per file in mk/releases/ (the
# headers of mk/cross.mk, mk/flags.mk and mk/releases.mk list their keys).
# $(call row,FOLDER,NAME,KEY) is the value of KEY in mk/FOLDER/NAME.conf;
# $(call row_names,FOLDER) the rows of a folder.
define rows_newline


endef
row_names = $(sort $(basename $(notdir $(wildcard mk/$(1)/*.conf))))
$(eval $(subst ^,$(rows_newline),$(shell awk -f scripts/rows.awk $(wildcard mk/cross/*.conf mk/flags/*.conf mk/releases/*.conf))))
row = $(row_$(1)_$(2)_$(3))
# Where the cross targets (mk/cross.mk), the x86_64 musl build (mk/musl.mk)
# and the flag sets' own trees (mk/flags.mk) are built.
CROSS_ROOT ?= build-cross
MUSL_ROOT ?= build-musl
FLAGS_ROOT ?= build-flags
# The build machine's Debian architecture.
DEB_NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
# The cross package builds (mk/deb-cross.mk, `make deb ARCH=...` of
# mk/release.mk): the rows of mk/cross/ with libc: glibc and debian-port:
# yes.  ARCH counts for `make deb` when it is given on the command line or
# in the environment and is not the build machine's own architecture.
DEB_CROSS_ARCHS := $(strip $(foreach t,$(call row_names,cross),$(if \
    $(filter glibc,$(call row,cross,$(t),libc)),$(if $(filter yes,$(call row,cross,$(t),debian-port)),$(t)))))
deb_cross_arch = $(if $(filter command line environment,$(origin ARCH)),$(filter-out $(DEB_NATIVE_ARCH),$(ARCH)))
# $(call configure_preset,WHAT,TREE,LOG,FILE...,CMAKE-ARGUMENTS): cmake
# --preset CMAKE-ARGUMENTS into TREE, quietly (scripts/logged.sh), with
# --fresh when the files it reads its flags from (rows, toolchain files)
# differ from those TREE was last configured with: a row's flags reach
# CMake only when a tree is first configured.
configure_stamp = $$(cat $(1) | sha256sum | cut -c1-16)
configure_preset = mkdir -p $(2) && stamp=$(call configure_stamp,$(4)) && \
    fresh= && { [ "$$(cat $(2)/.velto-inputs 2>/dev/null)" = "$$stamp" ] || fresh=--fresh; } && \
    scripts/logged.sh "$(1)" $(3) cmake --preset $(5) -B $(2) $$fresh && \
    echo "$$stamp" >$(2)/.velto-inputs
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
	    cmake --preset check -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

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
