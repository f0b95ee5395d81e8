# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The whole test suite under checkers, and the ABI baseline.
#
#   make check-asan      clang build with ASan and UBSan (library and tests)
#                        in $(ASAN_BUILD), every CTest test, halt on error
#   make check-valgrind  gcc build in $(VALGRIND_BUILD); every test program
#                        under valgrind memcheck, full leak check, every leak
#                        kind an error
#   make check-tsan      clang build with ThreadSanitizer in $(TSAN_BUILD);
#                        the concurrent first-use test of the error domain
#   make check-abi       library rebuilt with debug info in $(ABI_BUILD) and
#                        compared with abi/libvelto.abi by abidiff
#   make update-abi      rewrite abi/libvelto.abi from that build, on purpose
#
# The three test-suite runs configure the whole tree, so they first install
# what `make check` needs (deps), then their own tools.
#
# The sanitized builds leave out the shared-object shape test (a sanitized
# library needs the sanitizer runtime); tests/CMakeLists.txt does not
# register it when VELTO_SANITIZE is set.

ASAN_BUILD ?= build-asan
VALGRIND_BUILD ?= build-valgrind
TSAN_BUILD ?= build-tsan
ABI_BUILD ?= build-abi
CHECKERS_JOBS ?= $(if $(filter 1 2 3,$(JOBS)),$(JOBS),4)
CHECKERS_BUILD_TYPE ?= RelWithDebInfo
CHECKERS_SUPPORT = tests/checkers

CHECKERS_BASE_PACKAGES = build-essential cmake pkg-config libglib2.0-dev googletest
# clang's sanitizer runtimes are a package of clang's major version
# (libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on Debian 13): it is
# named from the clang that the first list installed
# (scripts/clang-runtime-package.sh).
CLANG_CHECKER_PACKAGES = $(CHECKERS_BASE_PACKAGES) clang llvm
# $(call clang_runtime_install,WHAT,COMPILER)
clang_runtime_install = runtime=$$(scripts/clang-runtime-package.sh $(2)) && \
    scripts/ensure-packages.sh --for "$(1)" $$runtime
VALGRIND_PACKAGES = $(CHECKERS_BASE_PACKAGES) valgrind python3
ABI_PACKAGES = build-essential cmake pkg-config libglib2.0-dev abigail-tools

# GLib's slice allocator would keep freed GErrors in its own magazines, out of
# the checkers' sight, and hands memory between threads inside GLib, where
# ThreadSanitizer cannot follow; plain malloc gives each its own block.
CHECKERS_GLIB_ENV = G_SLICE=always-malloc G_DEBUG=gc-friendly

ASAN_ENV = $(CHECKERS_GLIB_ENV) \
           ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
           UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# clang 14's ThreadSanitizer cannot map its shadow memory on kernels with a
# high mmap randomisation (vm.mmap_rnd_bits above 28); running without
# address randomisation sidesteps that wherever setarch can turn it off.
TSAN_NO_ASLR = $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)
TSAN_ENV = $(CHECKERS_GLIB_ENV) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/$(CHECKERS_SUPPORT)/tsan.supp

.PHONY: check-asan check-valgrind check-tsan check-abi update-abi abi-build checkers-clean

check-asan: deps
	@scripts/ensure-packages.sh --for "make check-asan" $(CLANG_CHECKER_PACKAGES)
	@$(call clang_runtime_install,make check-asan,clang)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=$(CHECKERS_BUILD_TYPE) \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    "-DVELTO_SANITIZE=address;undefined" -DVELTO_BUILD_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(CHECKERS_JOBS)
	$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error \
	    -j $(CHECKERS_JOBS)

check-valgrind: deps
	@scripts/ensure-packages.sh --for "make check-valgrind" $(VALGRIND_PACKAGES)
	cmake -S . -B $(VALGRIND_BUILD) -DCMAKE_BUILD_TYPE=$(CHECKERS_BUILD_TYPE) \
	    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DVELTO_SANITIZE= -DVELTO_BUILD_TESTS=ON
	cmake --build $(VALGRIND_BUILD) -j $(CHECKERS_JOBS)
	python3 $(CHECKERS_SUPPORT)/valgrind-ctest.py $(VALGRIND_BUILD) --jobs $(CHECKERS_JOBS) \
	    --suppressions /usr/share/glib-2.0/valgrind/glib.supp \
	    --suppressions $(CHECKERS_SUPPORT)/valgrind.supp

check-tsan: deps
	@scripts/ensure-packages.sh --for "make check-tsan" $(CLANG_CHECKER_PACKAGES)
	@$(call clang_runtime_install,make check-tsan,clang)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=$(CHECKERS_BUILD_TYPE) \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTO_SANITIZE=thread \
	    -DVELTO_BUILD_TESTS=ON
	cmake --build $(TSAN_BUILD) -j $(CHECKERS_JOBS) --target domain_race_test
	$(TSAN_ENV) $(TSAN_NO_ASLR) ctest --test-dir $(TSAN_BUILD) --output-on-failure \
	    --no-tests=error -R '^domain_race_test$$'

# The baseline describes the x86_64 build: type sizes and offsets differ on
# 32-bit targets, so this check runs on x86_64 only (mipsel's baseline is
# checked by check-abi-mipsel, mk/cross.mk).  Only what the public
# header declares and the shared object exports is described; the build maps
# source paths to paths relative to the tree (CMakeLists.txt), so the
# baseline does not depend on where the tree was checked out.
ABI_LIBRARY = $(ABI_BUILD)/src/libvelto.so.0
ABI_BASELINE = abi/libvelto.abi
#
# abidiff is not given --headers-dir2: it would count every type declared
# outside include/ as private and filter out its changes, and the fields of
# VeltoHeader have GLib's types (guint n_params turned into gulong passes
# unnoticed with it).  --exported-interfaces-only keeps the comparison to
# the seven functions and what they reach.
ABIDW_FLAGS = --headers-dir include --exported-interfaces-only --drop-private-types \
              --no-corpus-path --no-comp-dir-path --no-show-locs
ABIDIFF_FLAGS = --exported-interfaces-only --fail-no-debug-info

abi-build:
	@scripts/ensure-packages.sh --for "make $(or $(filter %abi,$(MAKECMDGOALS)),check-abi)" $(ABI_PACKAGES)
	cmake -S . -B $(ABI_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=OFF \
	    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DVELTO_SANITIZE=
	cmake --build $(ABI_BUILD) -j $(CHECKERS_JOBS) --target velto

# abidiff exits non-zero for any difference in the exported functions, their
# types or the types they reach (VeltoHeader's layout among them), added or
# removed functions included.
check-abi: abi-build
	@[ "$$(uname -m)" = x86_64 ] || { echo "check-abi: the baseline is x86_64's" >&2; exit 1; }
	abidiff $(ABIDIFF_FLAGS) $(ABI_BASELINE) $(ABI_LIBRARY) || \
	    { echo "check-abi: the ABI differs from $(ABI_BASELINE); if on purpose, run make update-abi" >&2; exit 1; }
	@echo "check-abi: $(ABI_LIBRARY) matches $(ABI_BASELINE)"

update-abi: abi-build
	@[ "$$(uname -m)" = x86_64 ] || { echo "update-abi: the baseline is x86_64's" >&2; exit 1; }
	@mkdir -p $(dir $(ABI_BASELINE))
	abidw $(ABIDW_FLAGS) --out-file $(ABI_BASELINE) $(ABI_LIBRARY)
	@echo "update-abi: wrote $(ABI_BASELINE); review and commit it"

checkers-clean:
	rm -rf $(ASAN_BUILD) $(VALGRIND_BUILD) $(TSAN_BUILD) $(ABI_BUILD)
