# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# make check-browser: the demo page in Debian's headless Chromium and
# Firefox ESR, driven by puppeteer-core (pinned in tests/browser's lock file;
# it never downloads a browser), installed with npm ci into
# $(BROWSER_BUILD)/node.  The demo's server runs on a free port of 127.0.0.1;
# screenshots of every page state go to $(BROWSER_BUILD)/browser.  Then
# `make demo` is run on a pseudo-terminal (on the same build tree) and
# stopped with Ctrl-C, which must end it with status 0.
# Each case passed is named with V=1 only.  It needs browsers, so `make
# check` leaves it out.

BROWSER_BUILD ?= build-browser
BROWSER_PACKAGES = build-essential cmake pkg-config libglib2.0-dev lighttpd python3 \
                   chromium firefox-esr nodejs

# npm trusts only the certificates built into Node unless told otherwise;
# pointing it at the system's store lets it through a site's own CA, as apt
# and curl already are.
SYSTEM_CA_BUNDLE = /etc/ssl/certs/ca-certificates.crt
NPM_CA_ENV = $(if $(NODE_EXTRA_CA_CERTS),,$(if $(wildcard $(SYSTEM_CA_BUNDLE)),NODE_EXTRA_CA_CERTS=$(SYSTEM_CA_BUNDLE)))

.PHONY: check-browser
check-browser:
	@scripts/ensure-packages.sh --for "make check-browser" $(BROWSER_PACKAGES)
	@command -v npm >/dev/null 2>&1 || scripts/ensure-packages.sh --for "make check-browser" npm
	@scripts/logged.sh "Configuring $(BROWSER_BUILD)/" $(BROWSER_BUILD)/configure.log \
	    cmake -S . -B $(BROWSER_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVELTO_BUILD_TESTS=OFF \
	    -DVELTO_BUILD_EXAMPLES=ON
	@scripts/logged.sh "Building the library and the examples in $(BROWSER_BUILD)/" \
	    $(BROWSER_BUILD)/build.log \
	    sh -c 'cmake --build $(BROWSER_BUILD) -j $(JOBS) --target velto velto-echo velto-upload && \
	    cc -std=c99 -Wall -Wextra -Werror -Iinclude -o $(BROWSER_BUILD)/library_answer \
	    tests/browser/library_answer.c $$(pkg-config --cflags glib-2.0) \
	    -L$(BROWSER_BUILD)/src -lvelto -Wl,-rpath,$(abspath $(BROWSER_BUILD))/src \
	    $$(pkg-config --libs glib-2.0)'
	@mkdir -p $(BROWSER_BUILD)/node
	@cp tests/browser/package.json tests/browser/package-lock.json $(BROWSER_BUILD)/node/
	@scripts/logged.sh "Installing puppeteer-core with npm ci" $(BROWSER_BUILD)/npm.log \
	    sh -c 'cd $(BROWSER_BUILD)/node && $(NPM_CA_ENV) PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund'
	@node tests/browser/run.mjs --build $(BROWSER_BUILD) --modules $(BROWSER_BUILD)/node/node_modules \
	    --helper $(BROWSER_BUILD)/library_answer --out $(BROWSER_BUILD)/browser
	@python3 tests/browser/demo_interrupt.py . $(BROWSER_BUILD) $(BUILD_TYPE)
