# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Debian packages cross built for the Debian architectures the project
# supports, as a distribution's build machine builds them: dpkg-buildpackage
# -a ARCH in a copy of the Debian root of the architecture's release
# (mk/debian-root.mk; the release is the cross target's, mk/cross.mk: 13 for
# riscv64, 12 for the others, mipsel and mips64el among them, which Debian
# 13 no longer builds), with Debian's build flags, and the test suite run
# under user-mode QEMU (crossbuildcanrunhostbinaries).
#
#   make deb ARCH=arm64        the packages for arm64 in
#                              $(DEB_CROSS_WORK)/arm64/out/build, checked with
#                              check-deb.sh (lintian, `file`, exports, NEEDED)
#   make check-deb-cross-all   the same for every glibc target of mk/cross/
#                              that Debian builds (debian-port: yes), JOBS/2
#                              at once with 2 jobs each, and a summary per
#                              architecture (Debian release, build time,
#                              tests run under QEMU, sha256 of libvelto0)
#   make deb-cross-clean       remove $(DEB_CROSS_WORK)
#
# ARCH counts for `make deb` when it is given on the command line or in the
# environment and is not the build machine's own architecture; a plain
# `make deb` builds natively, outside any root.  Each architecture's log is
# $(DEB_CROSS_WORK)/ARCH/out/build.log, its summary .../out/summary.

DEB_CROSS_WORK ?= build-deb-cross
deb_cross_parallel = $(shell n=$$(( $(JOBS) / 2 )); [ $$n -ge 1 ] || n=1; echo $$n)
# Jobs per package build: all of JOBS for one alone, 2 each in a group.
DEB_CROSS_BUILD_JOBS = $(if $(DEB_CROSS_PREPARED),2,$(JOBS))
deb_cross_release = $(call row,cross,$(1),release)
deb_cross_root = $(if $(filter 12,$(1)),build-debian-root,build-debian-root-$(1))
# mmdebstrap and the keyring come with the debian-root target.
DEB_CROSS_HOST_PACKAGES = dpkg-dev coreutils

deb_cross_roots = $(patsubst %,deb-cross-root-%,$(sort $(foreach a,$(1),$(call deb_cross_release,$(a)))))

.PHONY: check-deb-cross-all deb-cross-prepare deb-cross-clean deb-cross-unknown-arch \
        $(DEB_CROSS_ARCHS:%=deb-cross-%) $(call deb_cross_roots,$(DEB_CROSS_ARCHS))

deb-cross-unknown-arch:
	@echo "deb: ARCH=$(ARCH) is none of: $(DEB_CROSS_ARCHS) (nor $(DEB_NATIVE_ARCH), the native build)" >&2
	@exit 2

# The tarball and the roots, once, before any architecture starts.
deb-cross-prepare: dist
	@scripts/ensure-packages.sh $(DEB_CROSS_HOST_PACKAGES)
$(call deb_cross_roots,$(DEB_CROSS_ARCHS)):
	@$(MAKE) --no-print-directory debian-root DEBIAN_RELEASE=$(@:deb-cross-root-%=%) \
	    DEBIAN_ROOT=$(abspath $(call deb_cross_root,$(@:deb-cross-root-%=%)))

define deb_cross_rules
deb-cross-$(1): $(if $(DEB_CROSS_PREPARED),,deb-cross-prepare deb-cross-root-$(call deb_cross_release,$(1)))
	@scripts/build-deb-cross.sh $(1) $$(CURDIR)/$$(DIST_TARBALL) $$(VELTO_VERSION) \
	    $$(abspath $$(DEB_CROSS_WORK))/$(1) \
	    $$(abspath $$(call deb_cross_root,$(call deb_cross_release,$(1)))) $$(DEB_CROSS_BUILD_JOBS)
endef
$(foreach a,$(DEB_CROSS_ARCHS),$(eval $(call deb_cross_rules,$(a))))

check-deb-cross-all: deb-cross-prepare $(call deb_cross_roots,$(DEB_CROSS_ARCHS))
	@start=$$(date +%s); \
	echo "check-deb-cross-all: $(DEB_CROSS_ARCHS), $(deb_cross_parallel) at once"; \
	$(MAKE) --no-print-directory -j $(deb_cross_parallel) --output-sync=recurse \
	    $(DEB_CROSS_ARCHS:%=deb-cross-%) DEB_CROSS_PREPARED=1 || exit 1; \
	echo "check-deb-cross-all: $(DEB_CROSS_ARCHS) passed in $$(( $$(date +%s) - start )) s"; \
	for a in $(DEB_CROSS_ARCHS); do \
	    sed -n "s/^\(debian\|package build\|libvelto0 sha256\): /$$a: \1: /p" $(DEB_CROSS_WORK)/$$a/out/summary; \
	done

deb-cross-clean:
	rm -rf $(DEB_CROSS_WORK)
