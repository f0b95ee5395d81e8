# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Release artefacts: the source tarball, Debian packages and the
# reproducibility check.
#
#   make dist                velto-VERSION.tar.xz of HEAD (git archive) and
#                            its .sha256, in the top directory
#   make check-dist          the tarball unpacked into an empty directory
#                            outside the clone: configured, built, the tests
#                            that need no server run, installed
#   make deb                 the tarball as the orig tarball, packaging/debian
#                            as its debian/, dpkg-buildpackage -us -uc in
#                            $(DEB_BUILD): the source package and the binary
#                            packages; DEB_BUILD_OPTIONS and
#                            DEB_BUILD_PROFILES pass through (e.g. nocheck).
#                            With ARCH=<arch>, a cross build in a Debian root
#                            (mk/deb-cross.mk).  With DEBIAN_RELEASE other
#                            than this machine's release (mk/debian-root.mk),
#                            the packages for that release, built in a copy
#                            of its root (scripts/build-deb-in-root.sh), in
#                            $(DEB_BUILD), which is then build-deb-RELEASE
#   make check-deb           lintian on the .changes (source and binaries),
#                            the source package against the tarball, and a
#                            consumer built and run against the two packages
#                            unpacked into a scratch root (nothing gets
#                            installed); for another release, all of it
#                            inside that release's root, with its lintian
#   make check-reproducible  two RelWithDebInfo builds from two source paths
#                            and two build paths must give the same
#                            libvelto.so.VERSION, byte for byte
#   make check-reuse         reuse lint: every file carries or is covered by
#                            a licence and copyright notice
#
# VERSION is $(VELTO_VERSION), read from CMakeLists.txt by the Makefile.

DIST_NAME = velto-$(VELTO_VERSION)
DIST_TARBALL = $(DIST_NAME).tar.xz
DEB_BUILD ?= build-deb$(if $(debian_foreign_release),-$(DEBIAN_RELEASE))
REPRO_WORK ?= build-reproducible

DIST_PACKAGES = git xz-utils coreutils
DEB_PACKAGES = $(DIST_PACKAGES) build-essential dpkg-dev debhelper fakeroot lintian \
               cmake pkg-config libglib2.0-dev googletest mandoc
REPRO_PACKAGES = build-essential cmake pkg-config libglib2.0-dev git

.PHONY: dist check-dist deb check-deb check-reproducible check-reuse release-clean

# HEAD, not the working tree: what is packed is what a commit names.
dist:
	@scripts/ensure-packages.sh --for "make dist" $(DIST_PACKAGES)
	@[ -n "$(VELTO_VERSION)" ] || { echo "dist: no version in CMakeLists.txt" >&2; exit 1; }
	@git diff --quiet HEAD -- 2>/dev/null || \
	    echo "dist: note: uncommitted changes are not in the tarball (it packs HEAD)" >&2
	@scripts/make-dist.sh $(DIST_NAME)

check-dist: dist deps
	@scripts/check-dist.sh $(CURDIR)/$(DIST_TARBALL) $(VELTO_VERSION) $(JOBS) $(CURDIR)

ifneq ($(deb_cross_arch),)
deb: $(if $(filter $(deb_cross_arch),$(DEB_CROSS_ARCHS)),deb-cross-$(deb_cross_arch),deb-cross-unknown-arch)
else ifneq ($(debian_foreign_release),)
deb: dist debian-root
	@VELTO_DEB_LOG=$(if $(filter 1,$(V)),,$(abspath $(DEB_BUILD))/build.log) \
	    scripts/build-deb-in-root.sh $(CURDIR)/$(DIST_TARBALL) $(VELTO_VERSION) $(DEB_BUILD) \
	    $(abspath $(DEBIAN_ROOT)) $(JOBS)
else
deb: dist
	@scripts/ensure-packages.sh --for "make deb" $(DEB_PACKAGES)
	@VELTO_DEB_LOG=$(if $(filter 1,$(V)),,$(abspath $(DEB_BUILD))/build.log) \
	    scripts/build-deb.sh $(CURDIR)/$(DIST_TARBALL) $(VELTO_VERSION) $(DEB_BUILD) $(JOBS)
endif

ifeq ($(debian_foreign_release),)
check-deb: deb
	@scripts/check-deb.sh $(DEB_BUILD) $(VELTO_VERSION)
else
# In the release's root, offline: it only reads the packages and the tree.
check-deb: deb debian-root
	@scripts/debian-root-run.sh --offline --bind $(CURDIR):/tree --bind $(abspath $(DEB_BUILD)):/out \
	    $(DEBIAN_ROOT) sh /tree/scripts/check-deb.sh /out $(VELTO_VERSION)
endif

check-reproducible:
	@scripts/ensure-packages.sh --for "make check-reproducible" $(REPRO_PACKAGES)
	@scripts/check-reproducible.sh $(CURDIR) $(VELTO_VERSION) $(REPRO_WORK) $(JOBS)

check-reuse:
	@scripts/ensure-packages.sh --for "make check-reuse" reuse
	@reuse lint --quiet || reuse lint
	@echo "check-reuse: every file has its licence and copyright notice (reuse lint)"

release-clean:
	rm -rf $(DEB_BUILD) $(REPRO_WORK) build-dist $(DIST_TARBALL) $(DIST_TARBALL).sha256
