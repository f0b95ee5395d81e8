# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The library, the examples and the suite built against musl on the build
# machine (x86_64), run there directly: the examples under the three web
# servers too.  The cross targets against musl are in mk/cross.mk
# (ARCH=mipsel-musl and the others).
#
#   make check-musl      install what is missing, make the musl root with
#                        GLib in $(MUSL_ROOT)/root (once), build into
#                        $(MUSL_ROOT)/build, run ctest
#   make musl-clean      remove $(MUSL_ROOT)

MUSL_ROOT ?= build-musl
MUSL_JOBS ?= $(JOBS)
MUSL_PACKAGES = build-essential cmake pkg-config googletest file dpkg-dev apt meson ninja-build \
                python3 python3-distutils curl $(INTEGRATION_PACKAGES)

.PHONY: check-musl musl-deps musl-root musl-build musl-clean
musl-deps:
	@scripts/ensure-packages.sh $(MUSL_PACKAGES)

musl-root: musl-deps
	@mkdir -p $(MUSL_ROOT) && date +%s >$(MUSL_ROOT)/start
	JOBS=$(MUSL_JOBS) scripts/make-musl-root.sh amd64-musl $(abspath $(MUSL_ROOT))/root

# The build takes the flags of the table's row for it (mk/flags/alpine.conf:
# Alpine's), and that row's build type; a change configures it afresh.
musl_build_type = $(or $(call flags_get,$(flags_musl_set),build-type),$(BUILD_TYPE))
musl-build: musl-root
	@mkdir -p $(MUSL_ROOT)/build && \
	printf '%s\n' "x86_64 musl: flag set $(flags_musl_set), build type $(musl_build_type)" \
	    "$(call flags_env,$(flags_musl_set),$(DEB_NATIVE_ARCH))" | tee $(MUSL_ROOT)/build/buildflags.new && \
	if ! cmp -s $(MUSL_ROOT)/build/buildflags.new $(MUSL_ROOT)/build/buildflags; then \
	    rm -f $(MUSL_ROOT)/build/CMakeCache.txt; fi && \
	mv $(MUSL_ROOT)/build/buildflags.new $(MUSL_ROOT)/build/buildflags
	$(call flags_env,$(flags_musl_set),$(DEB_NATIVE_ARCH)) \
	cmake -S . -B $(MUSL_ROOT)/build -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-musl.cmake \
	    -DVELTO_MUSL_ROOT=$(abspath $(MUSL_ROOT))/root -DCMAKE_BUILD_TYPE=$(musl_build_type) \
	    >$(MUSL_ROOT)/configure.log || { cat $(MUSL_ROOT)/configure.log; exit 1; }
	cmake --build $(MUSL_ROOT)/build -j $(MUSL_JOBS)

check-musl: musl-build
	@start=$$(date +%s); \
	library=$(MUSL_ROOT)/build/src/$$(readlink $(MUSL_ROOT)/build/src/libvelto.so.0); \
	name=$$(basename $$library); \
	ctest --test-dir $(MUSL_ROOT)/build --output-on-failure --no-tests=error -j $(MUSL_JOBS) || exit 1; \
	strip -o $(MUSL_ROOT)/build/$$name.stripped $$library; \
	echo "check-musl: NEEDED" $$(scripts/needed.sh $$library); \
	echo "check-musl: tests run in $$(( $$(date +%s) - start )) s, all in" \
	    "$$(( $$(date +%s) - $$(cat $(MUSL_ROOT)/start) )) s; stripped $$name:" \
	    "$$(stat -c %s $(MUSL_ROOT)/build/$$name.stripped) bytes"

musl-clean:
	rm -rf $(MUSL_ROOT)
