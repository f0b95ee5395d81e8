# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A throwaway Debian root under the build tree, of one Debian release, for
# package builds and package tests as a distribution's build machine runs
# them.
#
#   make debian-root        make $(DEBIAN_ROOT) with scripts/make-debian-root.sh
#                           (once: a finished root is reused)
#   make debian-root-clean  remove it
#
# DEBIAN_RELEASE names a row of mk/releases/ (12, 13, unstable): the
# release of the roots and of the packages that make deb builds.  It
# defaults to this machine's own release (VERSION_ID of /etc/os-release,
# unstable where there is none) when that has a row, else to 12.  Its root is
# build-debian-root for 12 and build-debian-root-RELEASE for the others, so
# the roots of several releases stand side by side.  VELTO_APT_OPTIONS (for
# by-hand runs, e.g. 'Acquire::Check-Valid-Until "false"' for an unstable
# mirror whose Release file has expired) is apt configuration that the root
# is made with and keeps; the tree sets none.
#
# Targets that use the root depend on debian-root and enter it with
# scripts/debian-root-run.sh; those that add a foreign architecture or
# install build dependencies work on a copy, so one root serves a whole run.

DEBIAN_RELEASES := $(sort $(basename $(notdir $(wildcard mk/releases/*.conf))))
DEBIAN_HOST_RELEASE := $(shell . /etc/os-release 2>/dev/null; \
    [ "$$ID" = debian ] && echo "$${VERSION_ID:-unstable}")
DEBIAN_RELEASE ?= $(or $(filter $(DEBIAN_HOST_RELEASE),$(DEBIAN_RELEASES)),12)
DEBIAN_ROOT ?= build-debian-root$(if $(filter-out 12,$(DEBIAN_RELEASE)),-$(DEBIAN_RELEASE))
# Empty when the packages are built for this machine's own release; else
# the release whose root they are built in.
debian_foreign_release = $(filter-out $(DEBIAN_HOST_RELEASE),$(DEBIAN_RELEASE))

.PHONY: debian-root debian-root-clean debian-release-unknown

debian-root: $(if $(filter $(DEBIAN_RELEASE),$(DEBIAN_RELEASES)),,debian-release-unknown)
	@scripts/ensure-packages.sh mmdebstrap debian-archive-keyring
	@scripts/logged.sh "The Debian $(DEBIAN_RELEASE) root $(DEBIAN_ROOT)/, made once" $(BUILD)/$(notdir $(DEBIAN_ROOT)).log \
	    scripts/make-debian-root.sh $(abspath $(DEBIAN_ROOT)) $(DEBIAN_RELEASE)

debian-release-unknown:
	@echo "DEBIAN_RELEASE=$(DEBIAN_RELEASE) is none of: $(DEBIAN_RELEASES) (mk/releases/)" >&2
	@exit 2

debian-root-clean:
	rm -rf $(DEBIAN_ROOT)
