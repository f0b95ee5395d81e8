# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The packages' own tests (packaging/debian/tests), run as Debian's CI runs
# them.
#
#   make check-autopkgtest   make deb, then autopkgtest on its .changes with
#                            the chroot testbed, in a throwaway overlay over
#                            $(DEBIAN_ROOT) (which stays untouched), the
#                            root of DEBIAN_RELEASE, the release make deb
#                            built the packages for (mk/debian-root.mk); the
#                            work and logs go to $(AUTOPKGTEST_WORK)
#
# Made in one make run with check-deb (make check-deb check-autopkgtest),
# the packages are built once for both.

AUTOPKGTEST_WORK ?= build-autopkgtest

.PHONY: check-autopkgtest autopkgtest-clean

check-autopkgtest: deb debian-root
	@scripts/ensure-packages.sh autopkgtest
	@scripts/check-autopkgtest.sh $(DEBIAN_ROOT) $(DEB_BUILD) $(VELTO_VERSION) $(AUTOPKGTEST_WORK)

autopkgtest-clean:
	rm -rf $(AUTOPKGTEST_WORK)
