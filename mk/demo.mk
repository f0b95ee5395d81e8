# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# make demo: lighttpd on 127.0.0.1:8080 (or a free port) serving the example
# CGI programs; one GET and one multipart upload with curl, both shown in
# full.  In a terminal it keeps serving until Ctrl-C, which stops the server
# and ends `make demo` with status 0.
#
# In a terminal the script runs as a job of its own under bash's job control
# (bash -m), so that it is the terminal's foreground process group and
# Ctrl-C's SIGINT reaches it and the server, not make: make would pass the
# signal on as its own failure ("make: *** ... Interrupt", status 130).
#
# The examples are built without the test suite, in a tree of their own, so
# that a fresh clone needs only the compiler, GLib, lighttpd and curl.

DEMO_BUILD ?= build-demo
DEMO_PACKAGES = build-essential cmake pkg-config libglib2.0-dev lighttpd curl python3

.PHONY: demo
demo:
	@scripts/ensure-packages.sh --for "make demo" $(DEMO_PACKAGES)
	@scripts/logged.sh "Configuring $(DEMO_BUILD)/" $(DEMO_BUILD)/configure.log \
	    cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVELTO_BUILD_TESTS=OFF \
	    -DVELTO_BUILD_EXAMPLES=ON
	@scripts/logged.sh "Building the examples in $(DEMO_BUILD)/" $(DEMO_BUILD)/build.log \
	    cmake --build $(DEMO_BUILD) -j $(JOBS) --target velto-echo velto-upload
	@if [ -t 0 ] && [ -t 1 ]; then \
	    bash -mc 'scripts/demo.sh "$$1"; exit $$?' demo $(DEMO_BUILD); \
	else \
	    scripts/demo.sh $(DEMO_BUILD); \
	fi
