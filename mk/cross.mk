# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Cross builds for Debian's architectures and big-endian MIPS, with the test
# suite and the example programs run under user-mode QEMU.  riscv64 is a
# Debian 13 architecture: it is built and tested inside a Debian 13 root
# (see "Targets of another Debian release" below).
#
#   make check-cross ARCH=arm64   install what is missing, make the GLib
#                                 sysroot, cross-build into
#                                 $(CROSS_ROOT)/<arch>, check what `file`
#                                 says of the shared object, run ctest
#   make check-cross-all          the same for every glibc target,
#                                 JOBS/2 targets at once, 2 jobs each
#   make check-cross ARCH=mipsel-musl   the same against musl instead of
#                                 glibc (also mips-musl and arm64-musl):
#                                 the sysroot holds musl, GLib and a static
#                                 libstdc++ for the tests, all built there
#   make check-cross-musl         every musl target
#   make check-cross-ci           the targets whose row says ci: yes,
#                                 what CI runs here: the
#                                 package builds (mk/deb-cross.mk) run the
#                                 suite under QEMU on Debian's nine
#                                 architectures (riscv64 on Debian 13)
#                                 but leave out the
#                                 integration tests; mips has no Debian
#                                 port, and mipsel's integration_gateway
#                                 has the 64 MiB upload under a memory limit
#   make check-mipsel             ARCH=mipsel
#   make check-abi-mipsel         mipsel's ABI against abi/libvelto-mipsel.abi
#   make update-abi-mipsel        rewrite that baseline, on purpose
#   make cross-clean              remove $(CROSS_ROOT), the sysroots included
#
# Each target is a row of mk/cross/, a file per target (NAME.conf, NAME the
# target's name: ARCH above), of "key: value" lines, read by the Makefile
# (for make), by cmake/toolchain-cross.cmake (CMake, through
# cmake/rows.cmake), by scripts/make-cross-sysroot.sh and
# scripts/make-musl-root.sh (the sysroots) and by scripts/build-deb-cross.sh
# (the package builds).  Adding a target is adding a row.  The keys:
#
#   arch:         the Debian architecture (dpkg's name): the packages of
#                 the sysroot and of the package build, and dpkg-buildflags'
#                 host for the debian flag set's flags
#   libc:         glibc or musl
#   processor:    CMAKE_SYSTEM_PROCESSOR, and meson's cpu_family where GLib
#                 is built from source
#   triplet:      the cross compiler's (package g++-TRIPLET), also its
#                 binutils' prefix
#   libdir:       the library folder in the sysroot (the multiarch triplet;
#                 for musl, the musl triplet the root's wrappers are named by)
#   qemu:         the user-mode QEMU program the tests run under
#   release:      the Debian release (a row of mk/releases/) whose cross
#                 compiler, QEMU and GLib the target is built with; a target
#                 of another release than DEBIAN_RELEASE is built inside a
#                 copy of that release's root (below)
#   debian-port:  yes where Debian builds the architecture (GLib, musl are
#                 unpacked from its packages; the package build,
#                 mk/deb-cross.mk, covers it where libc is glibc), no where
#                 they are built from Debian's sources
#   file:         what `file -b` must say of the library (its beginning)
#   ci:           yes for the targets make check-cross-ci runs (CI's, beside
#                 the package builds); the row says why
#   musl-loader:  for musl, the loader's name: /lib/ld-musl-LOADER.so.1
#
# Which flag set a target takes is the flag set's row's business (runs:
# cross TARGET..., mk/flags.mk); the others take the debian row's.
# scripts/make-cross-sysroot.sh makes the glibc sysroots (for mips, GLib is
# built from Debian's sources, which takes a few minutes once; the result
# stays in $(CROSS_ROOT)/mips/sysroot), scripts/make-musl-root.sh the musl
# roots.

CROSS_TARGETS := $(call row_names,cross)
cross_get = $(call row,cross,$(1),$(2))
cross_with = $(strip $(foreach t,$(CROSS_TARGETS),$(if $(filter $(2),$(call cross_get,$(t),$(1))),$(t))))
CROSS_ARCHS := $(call cross_with,libc,glibc)
CROSS_MUSL_ARCHS := $(call cross_with,libc,musl)
CROSS_CI_ARCHS := $(call cross_with,ci,yes)
ARCH ?= mipsel

# Building GLib from source (where Debian has no port, and for every musl
# target) needs meson and Debian's source tools.
CROSS_COMMON_PACKAGES = build-essential qemu-user cmake pkg-config googletest file dpkg apt \
                        coreutils python3 curl time dpkg-dev
CROSS_SOURCE_PACKAGES = meson ninja-build dpkg-dev python3 python3-distutils
cross_packages = $(if $(call cross_in_root,$(1)),,g++-$(call cross_get,$(1),triplet) \
                 binutils-$(call cross_get,$(1),triplet) \
                 $(if $(filter no,$(call cross_get,$(1),debian-port))$(filter musl,$(call cross_get,$(1),libc)),$(CROSS_SOURCE_PACKAGES)))

# Several targets at once: with JOBS cores, JOBS/2 targets (at least one),
# each building with 2 jobs and running its tests 2 at a time.
cross_parallel = $(shell n=$$(( $(JOBS) / 2 )); [ $$n -ge 1 ] || n=1; echo $$n)
# Jobs per target: all of JOBS for one target alone, 2 for each of a group.
CROSS_TARGET_JOBS = $(if $(CROSS_GROUP),2,$(JOBS))
# A child that spins under QEMU (see the toolchain file) fails in minutes,
# not in CTest's default 25.
CROSS_TEST_TIMEOUT ?= 300

.PHONY: check-cross check-cross-all check-cross-musl check-cross-ci check-mipsel \
        cross-unknown-arch cross-deps-all cross-deps-musl cross-deps-ci cross-clean check-abi-mipsel update-abi-mipsel

check-cross: $(if $(filter $(ARCH),$(CROSS_TARGETS)),cross-check-$(ARCH),cross-unknown-arch)
cross-unknown-arch:
	@echo "check-cross: ARCH=$(ARCH) is none of: $(CROSS_TARGETS) (mk/cross/)" >&2; exit 2
check-mipsel:
	@$(MAKE) --no-print-directory check-cross ARCH=mipsel

# The groups: packages first, for all the group's targets in one apt run;
# then the targets, several at once, each output kept together.
check-cross-all cross-deps-all: cross_group = $(CROSS_ARCHS)
check-cross-musl cross-deps-musl: cross_group = $(CROSS_MUSL_ARCHS)
check-cross-ci cross-deps-ci: cross_group = $(CROSS_CI_ARCHS)
check-cross-all: cross-deps-all
check-cross-musl: cross-deps-musl
check-cross-ci: cross-deps-ci

cross-deps-all cross-deps-musl cross-deps-ci:
	@scripts/ensure-packages.sh --for "make $(subst cross-deps,check-cross,$@)" \
	    $(CROSS_COMMON_PACKAGES) $(foreach a,$(cross_group),$(call cross_packages,$(a)))
	@$(foreach r,$(sort $(foreach a,$(cross_group),$(if $(call cross_in_root,$(a)),$(call cross_release,$(a))))),\
	    $(call cross_make_root,$(r)) &&) :

check-cross-all check-cross-musl check-cross-ci:
	@start=$$(date +%s); \
	echo "$@: $(cross_group), $(cross_parallel) at once"; \
	$(MAKE) --no-print-directory -j $(cross_parallel) --output-sync=recurse \
	    $(cross_group:%=cross-check-%) CROSS_DEPS_DONE=1 CROSS_GROUP=1 || exit 1; \
	echo "$@: $(cross_group) passed in $$(( $$(date +%s) - start )) s"

# One target: the sysroot, the configure (the CMake preset `cross`, whose
# toolchain file reads the target's row and its flag set's), the build, what
# `file` says of the library, the tests.  The tree is configured afresh when
# a row or toolchain file it reads changed.
cross_inputs = mk/cross/$(1).conf mk/flags/*.conf cmake/rows.cmake cmake/toolchain-cross.cmake CMakePresets.json

# $(call cross_rules,target)
define cross_rules
.PHONY: cross-deps-$(1) cross-sysroot-$(1) cross-build-$(1) cross-check-$(1)
cross-deps-$(1):
	@$(if $(CROSS_DEPS_DONE),:,scripts/ensure-packages.sh \
	    --for "make check-cross ARCH=$(1)" $(CROSS_COMMON_PACKAGES) $(call cross_packages,$(1)))

cross-sysroot-$(1): cross-deps-$(1)
	@mkdir -p $(CROSS_ROOT) && date +%s >$(CROSS_ROOT)/$(1).start
	@JOBS=$$(CROSS_TARGET_JOBS) scripts/logged.sh "$(1): the sysroot in $(CROSS_ROOT)/$(1)/sysroot" \
	    $(CROSS_ROOT)/$(1).sysroot.log \
	    scripts/$(if $(filter musl,$(call cross_get,$(1),libc)),make-musl-root.sh,make-cross-sysroot.sh) \
	    $(1) $(abspath $(CROSS_ROOT))/$(1)/sysroot

cross-build-$(1): cross-sysroot-$(1)
	@$$(call configure_preset,$(1): configuring $(CROSS_ROOT)/$(1)/,$(CROSS_ROOT)/$(1),$(CROSS_ROOT)/$(1).configure.log,\
	    $(call cross_inputs,$(1)),cross -DVELTO_CROSS_TARGET=$(1) -DVELTO_CROSS_SYSROOT=$(abspath $(CROSS_ROOT))/$(1)/sysroot)
	@sed 's/^/$(1): /' $(CROSS_ROOT)/$(1)/buildflags
	@scripts/logged.sh "$(1): building with $$(CROSS_TARGET_JOBS) jobs" $(CROSS_ROOT)/$(1).build.log \
	    cmake --build $(CROSS_ROOT)/$(1) -j $$(CROSS_TARGET_JOBS)

cross-check-$(1): cross-build-$(1)
	@start=$$$$(date +%s); \
	library=$(CROSS_ROOT)/$(1)/src/$$$$(readlink $(CROSS_ROOT)/$(1)/src/libvelto.so.0); \
	name=$$$$(basename $$$$library); \
	description=$$$$(file -b $$$$library); \
	echo "$$$$library: $$$$description"; \
	case "$$$$description" in \
	"$(call cross_get,$(1),file)"*) ;; \
	*) echo "error: $$$$library is not a $(1) shared object" >&2; exit 1 ;; \
	esac; \
	scripts/ctest-quiet.sh $(CROSS_ROOT)/$(1).ctest.log \
	    ctest --test-dir $(CROSS_ROOT)/$(1) --output-on-failure --no-tests=error \
	    --timeout $(CROSS_TEST_TIMEOUT) -j $$(CROSS_TARGET_JOBS) || exit 1; \
	$(call cross_get,$(1),triplet)-strip -o $(CROSS_ROOT)/$(1)/$$$$name.stripped $$$$library; \
	echo "$(1): tests run in $$$$(( $$$$(date +%s) - start )) s, all in" \
	    "$$$$(( $$$$(date +%s) - $$$$(cat $(CROSS_ROOT)/$(1).start) )) s; stripped $$$$name:" \
	    "$$$$(stat -c %s $(CROSS_ROOT)/$(1)/$$$$name.stripped) bytes"
endef

# Targets of another Debian release than the one make runs on
# (DEBIAN_RELEASE, 12 by default: this machine's and CI's), such as riscv64
# (its row says why), are built with their own release's compiler, QEMU and
# GLib, inside a copy of that release's root (mk/debian-root.mk, `make
# debian-root DEBIAN_RELEASE=13`), by the same rules as above:
# scripts/cross-in-root.sh runs each step there with DEBIAN_RELEASE set to
# the target's, where they install the cross compiler into the copy and
# unpack GLib into the sysroot from the root's archive.  The copy, the
# sysroot and the build tree stay in $(CROSS_ROOT) (the copy as
# $(CROSS_ROOT)/<target>.root) for the next run.
cross_release = $(call cross_get,$(1),release)
cross_in_root = $(filter-out $(or $(DEBIAN_RELEASE),12),$(call cross_release,$(1)))
# The root of a release: DEBIAN_ROOT for the release make runs on, the
# default name for any other.
cross_debian_root = $(if $(filter $(1),$(or $(DEBIAN_RELEASE),12)),$(DEBIAN_ROOT),$(if $(filter 12,$(1)),build-debian-root,build-debian-root-$(1)))
cross_make_root = $(MAKE) --no-print-directory debian-root DEBIAN_RELEASE=$(1) \
                  DEBIAN_ROOT=$(abspath $(call cross_debian_root,$(1)))
cross_passed_vars = JOBS CROSS_GROUP CROSS_TEST_TIMEOUT BUILD_TYPE V

# $(call cross_root_rules,target)
define cross_root_rules
.PHONY: cross-deps-$(1) cross-sysroot-$(1) cross-build-$(1) cross-check-$(1)
cross-deps-$(1):
	@$(if $(CROSS_DEPS_DONE),:,$$(call cross_make_root,$$(call cross_release,$(1))))

cross-sysroot-$(1) cross-build-$(1) cross-check-$(1): cross-deps-$(1)
	@scripts/cross-in-root.sh $(1) $$(call cross_release,$(1)) \
	    $$(abspath $$(call cross_debian_root,$$(call cross_release,$(1)))) $$(abspath $$(CROSS_ROOT)) $$@ \
	    $$(foreach v,$$(cross_passed_vars),$$(v)=$$($$(v)))
endef
$(foreach a,$(CROSS_TARGETS),\
  $(eval $(call $(if $(call cross_in_root,$(a)),cross_root_rules,cross_rules),$(a))))

# The record's layout differs between 32 and 64 bits, so mipsel has a baseline
# of its own beside the x86_64 one (mk/checkers.mk), made with the same flags
# from the cross build's library (RelWithDebInfo, the tree's default, which
# a target keeps when no flag set names it: abidw needs the debug
# information).
ABI_MIPSEL_BASELINE = abi/libvelto-mipsel.abi
ABI_MIPSEL_LIBRARY = $(CROSS_ROOT)/mipsel/src/libvelto.so.0

check-abi-mipsel: cross-build-mipsel
	@scripts/ensure-packages.sh --for "make check-abi-mipsel" abigail-tools
	@scripts/logged.sh "Comparing $(ABI_MIPSEL_LIBRARY) with $(ABI_MIPSEL_BASELINE) (abidiff)" \
	    $(CROSS_ROOT)/mipsel.abidiff.log abidiff $(ABIDIFF_FLAGS) $(ABI_MIPSEL_BASELINE) $(ABI_MIPSEL_LIBRARY) || \
	    { echo "check-abi-mipsel: the ABI differs from $(ABI_MIPSEL_BASELINE);" \
	           "if on purpose, run make update-abi-mipsel" >&2; exit 1; }
	@echo "check-abi-mipsel: $(ABI_MIPSEL_LIBRARY) matches $(ABI_MIPSEL_BASELINE)"

update-abi-mipsel: cross-build-mipsel
	@scripts/ensure-packages.sh --for "make update-abi-mipsel" abigail-tools
	abidw $(ABIDW_FLAGS) --out-file $(ABI_MIPSEL_BASELINE) $(ABI_MIPSEL_LIBRARY)
	@echo "update-abi-mipsel: wrote $(ABI_MIPSEL_BASELINE); review and commit it"

cross-clean:
	rm -rf $(CROSS_ROOT)
