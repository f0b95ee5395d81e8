# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The tree checked on one Debian release as a new builder meets it.  Each
# release is a row of mk/releases/ (RELEASE.conf: codename, suites, the
# package for pkg-config), read by scripts/make-debian-root.sh; the release
# of the roots and packages is DEBIAN_RELEASE (mk/debian-root.mk).
#
#   make check-release DEBIAN_RELEASE=13
#       scripts/check-release.sh: in a minbase root of the release with
#       only git and make, a fresh clone of HEAD, and in it make check, make
#       deb, make check-deb (the release's lintian) and make check-flags
#       FLAGS=debian and FLAGS=clang; then, from this machine, make
#       check-autopkgtest and make check-readme-servers on the packages
#       built there, in that release's roots.  One line per step, the log
#       named when it fails, a summary at the end (versions, tests passed
#       and skipped, lintian, the autopkgtests, times); the logs in
#       $(RELEASE_CHECK_WORK)
#   make check-release DEBIAN_RELEASE=unstable \
#       VELTO_APT_OPTIONS='Acquire::Check-Valid-Until "false"'
#       the same on unstable, by hand; the option only where the mirror's
#       Release file has expired (the tree carries none)
#   make release-check-clean   remove $(RELEASE_CHECK_WORK)
#
# It commits nothing and reads only HEAD: commit first what is to be
# checked.

RELEASE_CHECK_WORK ?= build-release-$(DEBIAN_RELEASE)

.PHONY: check-release release-check-clean

check-release: $(if $(filter $(DEBIAN_RELEASE),$(DEBIAN_RELEASES)),,debian-release-unknown)
	@scripts/ensure-packages.sh --for "make check-release" mmdebstrap debian-archive-keyring git util-linux
	@git diff --quiet HEAD -- 2>/dev/null || \
	    echo "check-release: note: uncommitted changes are not checked (it clones HEAD)" >&2
	@scripts/check-release.sh $(DEBIAN_RELEASE) $(RELEASE_CHECK_WORK) $(JOBS)

release-check-clean:
	rm -rf $(RELEASE_CHECK_WORK)
