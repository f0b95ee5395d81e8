# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The README's web-server recipes, carried out as written.
#
#   make check-readme-servers   make deb, then each recipe of the README's
#                               "Running it under a web server" (lighttpd,
#                               nginx and fcgiwrap, BusyBox httpd) in a
#                               throwaway overlay over $(DEBIAN_ROOT), the
#                               root of DEBIAN_RELEASE, which make deb built
#                               the packages for (mk/debian-root.mk): the
#                               server installed from Debian, the README's
#                               packages and program, the recipe, and its
#                               request's answer compared with the README's
#                               (tests/readme/check-servers.sh); one line per
#                               server, logs in $(README_SERVERS_WORK)
#
# README_SERVERS=lighttpd (or nginx, busybox) runs one recipe.

README_SERVERS_WORK ?= build-readme-servers
README_SERVERS ?= lighttpd nginx busybox

.PHONY: check-readme-servers readme-servers-clean

check-readme-servers: deb debian-root
	@scripts/ensure-packages.sh --for "make check-readme-servers" util-linux iproute2
	@tests/readme/check-servers.sh README.md $(DEBIAN_ROOT) $(DEB_BUILD) $(README_SERVERS_WORK) \
	    $(README_SERVERS)

readme-servers-clean:
	rm -rf $(README_SERVERS_WORK)
