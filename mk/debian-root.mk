# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A throwaway Debian 12 root under the build tree, for package builds and
# package tests as a distribution's build machine runs them.
#
#   make debian-root        make $(DEBIAN_ROOT) with scripts/make-debian-root.sh
#                           (once: a finished root is reused)
#   make debian-root-clean  remove it
#
# Targets that use the root depend on debian-root and enter it with
# scripts/debian-root-run.sh; those that add a foreign architecture or
# install build dependencies work on a copy, so one root serves a whole run.

DEBIAN_ROOT ?= build-debian-root

.PHONY: debian-root debian-root-clean

debian-root:
	@scripts/ensure-packages.sh mmdebstrap debian-archive-keyring
	scripts/make-debian-root.sh $(abspath $(DEBIAN_ROOT))

debian-root-clean:
	rm -rf $(DEBIAN_ROOT)
