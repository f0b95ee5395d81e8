# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Memory and thread checking, and the ABI baseline.
#
#   make check-asan      the asan tests of make check's tree: each program
#                        rebuilt with ASan and UBSan (ctest -L asan)
#   make check-valgrind  its memcheck tests: each program under valgrind's
#                        memcheck (ctest -L memcheck)
#   make check-tsan      ThreadSanitizer build (preset tsan, build-tsan/):
#                        the concurrent first-use test of the error domain
#   make check-abi       library rebuilt with debug info (preset abi,
#                        build-abi/) and compared with abi/libvelto.abi by
#                        abidiff
#   make update-abi      rewrite abi/libvelto.abi from that build, on purpose
#
# make check runs the asan and memcheck tests already, with the rest of the
# suite (tests/checkers says which programs and why some opt out); the first
# two targets run only them, for a second look after a change.  Their
# options are tests/checkers/sanitizer-options.env, for every checker.

TSAN_BUILD = build-tsan
ABI_BUILD = build-abi

CHECKERS_BASE_PACKAGES = build-essential cmake pkg-config libglib2.0-dev googletest
# clang's sanitizer runtimes are a package of clang's major version
# (libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on Debian 13): it is
# named from the clang that the first list installed
# (scripts/clang-runtime-package.sh).
CLANG_CHECKER_PACKAGES = $(CHECKERS_BASE_PACKAGES) clang llvm
# $(call clang_runtime_install,WHAT,COMPILER)
clang_runtime_install = runtime=$$(scripts/clang-runtime-package.sh $(2)) && \
    scripts/ensure-packages.sh --for "$(1)" $$runtime
ABI_PACKAGES = build-essential cmake pkg-config libglib2.0-dev abigail-tools

# clang 14's ThreadSanitizer cannot map its shadow memory on kernels with a
# high mmap randomisation (vm.mmap_rnd_bits above 28); running without
# address randomisation sidesteps that wherever setarch can turn it off.
TSAN_NO_ASLR = $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)

.PHONY: check-asan check-valgrind check-tsan check-abi update-abi abi-build checkers-clean

# $(call checker_label,LABEL): the tests of make check's tree with LABEL.
checker_label = scripts/ctest-quiet.sh $(BUILD)/ctest-$(1).log \
    ctest --test-dir $(BUILD) -L '^$(1)$$' --output-on-failure --no-tests=error -j $(JOBS)

check-asan: build
	@$(call checker_label,asan)

check-valgrind: build
	@$(call checker_label,memcheck)

check-tsan: deps
	@scripts/ensure-packages.sh --for "make check-tsan" $(CLANG_CHECKER_PACKAGES)
	@$(call clang_runtime_install,make check-tsan,clang)
	@scripts/logged.sh "Configuring $(TSAN_BUILD)/ (preset tsan)" $(TSAN_BUILD)/configure.log \
	    cmake --preset tsan
	@scripts/logged.sh "Building $(TSAN_BUILD)/ with $(JOBS) jobs" $(TSAN_BUILD)/build.log \
	    cmake --build --preset tsan -j $(JOBS)
	@scripts/ctest-quiet.sh $(TSAN_BUILD)/ctest.log $(TSAN_NO_ASLR) ctest --preset tsan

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
	@scripts/logged.sh "Configuring $(ABI_BUILD)/ (preset abi)" $(ABI_BUILD)/configure.log \
	    cmake --preset abi
	@scripts/logged.sh "Building the library in $(ABI_BUILD)/ with $(JOBS) jobs" \
	    $(ABI_BUILD)/build.log cmake --build --preset abi -j $(JOBS)

# abidiff exits non-zero for any difference in the exported functions, their
# types or the types they reach (VeltoHeader's layout among them), added or
# removed functions included.
check-abi: abi-build
	@[ "$$(uname -m)" = x86_64 ] || { echo "check-abi: the baseline is x86_64's" >&2; exit 1; }
	@scripts/logged.sh "Comparing $(ABI_LIBRARY) with $(ABI_BASELINE) (abidiff)" \
	    $(ABI_BUILD)/abidiff.log abidiff $(ABIDIFF_FLAGS) $(ABI_BASELINE) $(ABI_LIBRARY) || \
	    { echo "check-abi: the ABI differs from $(ABI_BASELINE); if on purpose, run make update-abi" >&2; exit 1; }
	@echo "check-abi: $(ABI_LIBRARY) matches $(ABI_BASELINE)"

update-abi: abi-build
	@[ "$$(uname -m)" = x86_64 ] || { echo "update-abi: the baseline is x86_64's" >&2; exit 1; }
	@mkdir -p $(dir $(ABI_BASELINE))
	abidw $(ABIDW_FLAGS) --out-file $(ABI_BASELINE) $(ABI_LIBRARY)
	@echo "update-abi: wrote $(ABI_BASELINE); review and commit it"

checkers-clean:
	rm -rf $(TSAN_BUILD) $(ABI_BUILD)
