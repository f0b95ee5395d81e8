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
#   make check-cross-all          the same for every architecture of
#                                 CROSS_ARCHS, several at once where there
#                                 are cores for it
#   make check-cross ARCH=mipsel-musl   the same against musl instead of
#                                 glibc (also mips-musl and arm64-musl):
#                                 the sysroot holds musl, GLib and a static
#                                 libstdc++ for the tests, all built there
#   make check-cross-musl         every architecture of CROSS_MUSL_ARCHS
#   make check-cross-ci           CROSS_CI_ARCHS, what CI runs here: the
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
# The toolchain file cmake/toolchain-cross.cmake holds the table of targets;
# scripts/make-cross-sysroot.sh makes the sysroots (for mips, GLib is built
# from Debian's sources, which takes a few minutes once; the result stays in
# $(CROSS_ROOT)/mips/sysroot), scripts/make-musl-root.sh the musl roots.

CROSS_ROOT ?= build-cross
CROSS_ARCHS = mipsel mips armel armhf arm64 i386 mips64el ppc64el s390x riscv64
CROSS_MUSL_ARCHS = mipsel-musl mips-musl arm64-musl
CROSS_CI_ARCHS = mips mipsel
CROSS_BUILD_TYPE ?= $(BUILD_TYPE)
ARCH ?= mipsel

# Compiler triplet, QEMU program and what `file` says of the library.
cross_triplet_mipsel = mipsel-linux-gnu
cross_triplet_mips = mips-linux-gnu
cross_triplet_armel = arm-linux-gnueabi
cross_triplet_armhf = arm-linux-gnueabihf
cross_triplet_arm64 = aarch64-linux-gnu
cross_triplet_i386 = i686-linux-gnu
cross_triplet_mips64el = mips64el-linux-gnuabi64
cross_triplet_ppc64el = powerpc64le-linux-gnu
cross_triplet_s390x = s390x-linux-gnu
cross_triplet_riscv64 = riscv64-linux-gnu
cross_qemu_mipsel = qemu-mipsel
cross_qemu_mips = qemu-mips
cross_qemu_armel = qemu-arm
cross_qemu_armhf = qemu-arm
cross_qemu_arm64 = qemu-aarch64
cross_qemu_i386 = qemu-i386
cross_qemu_mips64el = qemu-mips64el
cross_qemu_ppc64el = qemu-ppc64le
cross_qemu_s390x = qemu-s390x
cross_qemu_riscv64 = qemu-riscv64
cross_file_mipsel = ELF 32-bit LSB shared object, MIPS, MIPS32
cross_file_mips = ELF 32-bit MSB shared object, MIPS, MIPS32
cross_file_armel = ELF 32-bit LSB shared object, ARM, EABI5
cross_file_armhf = ELF 32-bit LSB shared object, ARM, EABI5
cross_file_arm64 = ELF 64-bit LSB shared object, ARM aarch64
cross_file_i386 = ELF 32-bit LSB shared object, Intel 80386
cross_file_mips64el = ELF 64-bit LSB shared object, MIPS, MIPS64
cross_file_ppc64el = ELF 64-bit LSB shared object, 64-bit PowerPC
cross_file_s390x = ELF 64-bit MSB shared object, IBM S/390
cross_file_riscv64 = ELF 64-bit LSB shared object, UCB RISC-V
# The musl targets: Debian's compilers and QEMU for the same machines, and the
# flags Debian gives those machines.
$(foreach a,$(CROSS_MUSL_ARCHS),\
  $(eval cross_triplet_$(a) = $(cross_triplet_$(a:-musl=)))\
  $(eval cross_qemu_$(a) = $(cross_qemu_$(a:-musl=)))\
  $(eval cross_file_$(a) = $(cross_file_$(a:-musl=)))\
  $(eval cross_debarch_$(a) = $(a:-musl=)))

# The Debian release each target is built on: its cross compiler, QEMU and
# GLib are that release's.  12 where no other is named.
cross_release_riscv64 = 13

# Building GLib from source (for mips and every musl target) needs meson and
# Debian's source tools.
CROSS_COMMON_PACKAGES = build-essential qemu-user cmake pkg-config googletest file dpkg apt \
                        coreutils python3 curl time dpkg-dev
CROSS_SOURCE_PACKAGES = meson ninja-build dpkg-dev python3 python3-distutils
cross_packages = $(if $(call cross_in_root,$(1)),,g++-$(cross_triplet_$(1)) binutils-$(cross_triplet_$(1)) \
                 $(if $(filter mips %-musl,$(1)),$(CROSS_SOURCE_PACKAGES)))

# With N cores, N/2 targets at once (at least one), each building with
# CROSS_JOBS jobs and running its tests CROSS_JOBS at a time.
CROSS_PARALLEL ?= $(shell n=$$(( $(JOBS) / 2 )); [ $$n -ge 1 ] || n=1; echo $$n)
CROSS_JOBS ?= 2
# A child that spins under QEMU (see the toolchain file) fails in minutes,
# not in CTest's default 25.
CROSS_TEST_TIMEOUT ?= 300

.PHONY: check-cross check-cross-all check-cross-musl check-cross-ci check-mipsel \
        cross-unknown-arch cross-deps-all cross-deps-musl cross-deps-ci cross-clean check-abi-mipsel update-abi-mipsel

check-cross: $(if $(filter $(ARCH),$(CROSS_ARCHS) $(CROSS_MUSL_ARCHS)),cross-check-$(ARCH),cross-unknown-arch)
cross-unknown-arch:
	@echo "check-cross: ARCH=$(ARCH) is none of: $(CROSS_ARCHS) $(CROSS_MUSL_ARCHS)" >&2; exit 2
check-mipsel:
	@$(MAKE) --no-print-directory check-cross ARCH=mipsel

# The groups: packages first, for all the group's targets in one apt run;
# then the targets, each output kept together.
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
	$(MAKE) --no-print-directory -j $(CROSS_PARALLEL) --output-sync=recurse \
	    $(cross_group:%=cross-check-%) CROSS_DEPS_DONE=1 || exit 1; \
	echo "$@: $(cross_group) passed in $$(( $$(date +%s) - start )) s"

# Each target is built with the flags of its row in the table of flag sets
# (mk/flags/, mk/flags.mk): mips-musl and mipsel-musl with OpenWrt's, every
# other target with the debian row's, that is what Debian's package build
# gives it: dpkg-buildflags for its architecture (cross_debarch_<arch>, by
# default the name itself), with the hardening packaging/debian/rules asks
# for.  Some of them act only on some targets (-fstack-protector-strong makes
# the library import __stack_chk_guard from the loader on arm and mips), so
# the suite runs with them here.  CMake reads no CPPFLAGS: they go into
# CFLAGS and CXXFLAGS, as debhelper does.  The tree's own -ffile-prefix-map
# options come after the set's and win.  A target with a row of its own also
# takes that row's build type; the others keep CROSS_BUILD_TYPE (abidw needs
# mipsel's debug information).  A build tree configured with other flags is
# configured afresh.
cross_flagset = $(or $(cross_flagset_$(1)),debian)
cross_buildflags = $(call flags_env,$(call cross_flagset,$(1)),$(or $(cross_debarch_$(1)),$(1)))
cross_build_type = $(if $(cross_flagset_$(1)),$(call flags_get,$(cross_flagset_$(1)),build-type),$(CROSS_BUILD_TYPE))

# $(call cross_rules,arch)
define cross_rules
.PHONY: cross-deps-$(1) cross-sysroot-$(1) cross-build-$(1) cross-check-$(1)
cross-deps-$(1):
	@$(if $(CROSS_DEPS_DONE),:,scripts/ensure-packages.sh \
	    --for "make check-cross ARCH=$(1)" $(CROSS_COMMON_PACKAGES) $(call cross_packages,$(1)))

cross-sysroot-$(1): cross-deps-$(1)
	@mkdir -p $(CROSS_ROOT) && date +%s >$(CROSS_ROOT)/$(1).start
	@JOBS=$(CROSS_JOBS) scripts/logged.sh "$(1): the sysroot in $(CROSS_ROOT)/$(1)/sysroot" \
	    $(CROSS_ROOT)/$(1).sysroot.log \
	    scripts/$(if $(filter %-musl,$(1)),make-musl-root.sh,make-cross-sysroot.sh) \
	    $(1) $(abspath $(CROSS_ROOT))/$(1)/sysroot

cross-build-$(1): cross-sysroot-$(1)
	@mkdir -p $(CROSS_ROOT)/$(1) && \
	printf '%s\n' "$(1): flag set $$(call cross_flagset,$(1)), build type $$(call cross_build_type,$(1))" \
	    "$$(call cross_buildflags,$(1))" | \
	    tee $(CROSS_ROOT)/$(1)/buildflags.new && \
	if ! cmp -s $(CROSS_ROOT)/$(1)/buildflags.new $(CROSS_ROOT)/$(1)/buildflags; then \
	    rm -f $(CROSS_ROOT)/$(1)/CMakeCache.txt; fi && \
	mv $(CROSS_ROOT)/$(1)/buildflags.new $(CROSS_ROOT)/$(1)/buildflags
	@$$(call cross_buildflags,$(1)) \
	scripts/logged.sh "$(1): configuring $(CROSS_ROOT)/$(1)/" $(CROSS_ROOT)/$(1).configure.log \
	    cmake -S . -B $(CROSS_ROOT)/$(1) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-cross.cmake \
	    -DVELTO_CROSS_ARCH=$(1) -DVELTO_CROSS_SYSROOT=$(abspath $(CROSS_ROOT))/$(1)/sysroot \
	    -DCMAKE_BUILD_TYPE=$$(call cross_build_type,$(1)) -DVELTO_BUILD_TESTS=ON
	@scripts/logged.sh "$(1): building with $(CROSS_JOBS) jobs" $(CROSS_ROOT)/$(1).build.log \
	    cmake --build $(CROSS_ROOT)/$(1) -j $(CROSS_JOBS)

cross-check-$(1): cross-build-$(1)
	@start=$$$$(date +%s); \
	library=$(CROSS_ROOT)/$(1)/src/$$$$(readlink $(CROSS_ROOT)/$(1)/src/libvelto.so.0); \
	name=$$$$(basename $$$$library); \
	description=$$$$(file -b $$$$library); \
	echo "$$$$library: $$$$description"; \
	case "$$$$description" in \
	"$(cross_file_$(1))"*) ;; \
	*) echo "error: $$$$library is not a $(1) shared object" >&2; exit 1 ;; \
	esac; \
	scripts/ctest-quiet.sh $(CROSS_ROOT)/$(1).ctest.log \
	    ctest --test-dir $(CROSS_ROOT)/$(1) --output-on-failure --no-tests=error \
	    --timeout $(CROSS_TEST_TIMEOUT) -j $(CROSS_JOBS) || exit 1; \
	$(cross_triplet_$(1))-strip -o $(CROSS_ROOT)/$(1)/$$$$name.stripped $$$$library; \
	echo "$(1): tests run in $$$$(( $$$$(date +%s) - start )) s, all in" \
	    "$$$$(( $$$$(date +%s) - $$$$(cat $(CROSS_ROOT)/$(1).start) )) s; stripped $$$$name:" \
	    "$$$$(stat -c %s $(CROSS_ROOT)/$(1)/$$$$name.stripped) bytes"
endef

# Targets of another Debian release than the one make runs on
# (DEBIAN_RELEASE, 12 by default: this machine's and CI's).  riscv64 came to
# Debian with 13, where its GLib needs glibc 2.38 or later (libc6 >= 2.38);
# Debian 12's riscv64 cross compiler brings glibc 2.36, so a sysroot of
# 13's packages cannot be linked or run with it.  Such a target is built
# with its own release's compiler, QEMU and GLib, inside a copy of that
# release's root (mk/debian-root.mk, `make debian-root DEBIAN_RELEASE=13`),
# by the same rules as above: scripts/cross-in-root.sh runs each step there
# with DEBIAN_RELEASE set to the target's, where they install the cross
# compiler into the copy and unpack GLib into the sysroot from the root's
# archive.  The copy, the sysroot and the build tree stay in
# $(CROSS_ROOT) (the copy as $(CROSS_ROOT)/<arch>.root) for the next run.
cross_release = $(or $(cross_release_$(1)),12)
cross_in_root = $(filter-out $(or $(DEBIAN_RELEASE),12),$(call cross_release,$(1)))
# The root of a release: DEBIAN_ROOT for the release make runs on, the
# default name for any other.
cross_debian_root = $(if $(filter $(1),$(or $(DEBIAN_RELEASE),12)),$(DEBIAN_ROOT),$(if $(filter 12,$(1)),build-debian-root,build-debian-root-$(1)))
cross_make_root = $(MAKE) --no-print-directory debian-root DEBIAN_RELEASE=$(1) \
                  DEBIAN_ROOT=$(abspath $(call cross_debian_root,$(1)))
cross_passed_vars = CROSS_JOBS CROSS_BUILD_TYPE CROSS_TEST_TIMEOUT BUILD_TYPE

# $(call cross_root_rules,arch)
define cross_root_rules
.PHONY: cross-deps-$(1) cross-sysroot-$(1) cross-build-$(1) cross-check-$(1)
cross-deps-$(1):
	@$(if $(CROSS_DEPS_DONE),:,$$(call cross_make_root,$$(call cross_release,$(1))))

cross-sysroot-$(1) cross-build-$(1) cross-check-$(1): cross-deps-$(1)
	@scripts/cross-in-root.sh $(1) $$(call cross_release,$(1)) \
	    $$(abspath $$(call cross_debian_root,$$(call cross_release,$(1)))) $$(abspath $$(CROSS_ROOT)) $$@ \
	    $$(foreach v,$$(cross_passed_vars),$$(v)=$$($$(v)))
endef
$(foreach a,$(CROSS_ARCHS) $(CROSS_MUSL_ARCHS),\
  $(eval $(call $(if $(call cross_in_root,$(a)),cross_root_rules,cross_rules),$(a))))

# The record's layout differs between 32 and 64 bits, so mipsel has a baseline
# of its own beside the x86_64 one (mk/checkers.mk), made with the same flags
# from the cross build's library (RelWithDebInfo: abidw needs the debug
# information).
ABI_MIPSEL_BASELINE = abi/libvelto-mipsel.abi
ABI_MIPSEL_LIBRARY = $(CROSS_ROOT)/mipsel/src/libvelto.so.0

check-abi-mipsel: cross-build-mipsel
	@scripts/ensure-packages.sh --for "make check-abi-mipsel" abigail-tools
	abidiff $(ABIDIFF_FLAGS) $(ABI_MIPSEL_BASELINE) $(ABI_MIPSEL_LIBRARY) || \
	    { echo "check-abi-mipsel: the ABI differs from $(ABI_MIPSEL_BASELINE);" \
	           "if on purpose, run make update-abi-mipsel" >&2; exit 1; }
	@echo "check-abi-mipsel: $(ABI_MIPSEL_LIBRARY) matches $(ABI_MIPSEL_BASELINE)"

update-abi-mipsel: cross-build-mipsel
	@scripts/ensure-packages.sh --for "make update-abi-mipsel" abigail-tools
	abidw $(ABIDW_FLAGS) --out-file $(ABI_MIPSEL_BASELINE) $(ABI_MIPSEL_LIBRARY)
	@echo "update-abi-mipsel: wrote $(ABI_MIPSEL_BASELINE); review and commit it"

cross-clean:
	rm -rf $(CROSS_ROOT)
