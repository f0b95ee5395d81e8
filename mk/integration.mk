# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The example CGI programs under real web servers: lighttpd (mod_cgi),
# BusyBox httpd and nginx with fcgiwrap, driven by curl; and under valgrind.
# They are CTest tests labelled "integration", so plain `make check` runs
# them; this target runs only them.
#
#   make check-integration [BUILD=dir]

INTEGRATION_PACKAGES = lighttpd busybox nginx-light fcgiwrap curl python3 valgrind
CHECK_PACKAGES += $(INTEGRATION_PACKAGES)

.PHONY: check-integration
check-integration: build
	ctest --test-dir $(BUILD) --output-on-failure -L integration -j $(JOBS)
