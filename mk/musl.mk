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

MUSL_PACKAGES = build-essential cmake pkg-config googletest file dpkg-dev apt meson ninja-build \
                python3 python3-distutils curl $(INTEGRATION_PACKAGES)

.PHONY: check-musl musl-deps musl-root musl-build musl-clean
musl-deps:
	@scripts/ensure-packages.sh --for "make check-musl" $(MUSL_PACKAGES)

musl-root: musl-deps
	@mkdir -p $(MUSL_ROOT) && date +%s >$(MUSL_ROOT)/start
	@JOBS=$(JOBS) scripts/logged.sh "x86_64 musl: the root in $(MUSL_ROOT)/root" $(MUSL_ROOT)/root.log \
	    scripts/make-musl-root.sh amd64-musl $(abspath $(MUSL_ROOT))/root

# The CMake preset `musl`: the flags and build type of the flag set whose
# row says runs: check-musl (mk/flags/alpine.conf: Alpine's), configured
# afresh when a row or the toolchain file changed.
musl-build: musl-root
	@$(call configure_preset,x86_64 musl: configuring $(MUSL_ROOT)/build/,$(MUSL_ROOT)/build,$(MUSL_ROOT)/configure.log,\
	    mk/flags/*.conf cmake/rows.cmake cmake/toolchain-musl.cmake CMakePresets.json,\
	    musl -DVELTO_MUSL_ROOT=$(abspath $(MUSL_ROOT))/root)
	@sed 's/^/x86_64 musl: /' $(MUSL_ROOT)/build/buildflags
	@scripts/logged.sh "x86_64 musl: building with $(JOBS) jobs" $(MUSL_ROOT)/build.log \
	    cmake --build $(MUSL_ROOT)/build -j $(JOBS)

check-musl: musl-build
	@start=$$(date +%s); \
	library=$(MUSL_ROOT)/build/src/$$(readlink $(MUSL_ROOT)/build/src/libvelto.so.0); \
	name=$$(basename $$library); \
	scripts/ctest-quiet.sh $(MUSL_ROOT)/ctest.log \
	    ctest --test-dir $(MUSL_ROOT)/build --output-on-failure --no-tests=error -j $(JOBS) || exit 1; \
	strip -o $(MUSL_ROOT)/build/$$name.stripped $$library; \
	echo "check-musl: NEEDED" $$(scripts/needed.sh $$library); \
	echo "check-musl: tests run in $$(( $$(date +%s) - start )) s, all in" \
	    "$$(( $$(date +%s) - $$(cat $(MUSL_ROOT)/start) )) s; stripped $$name:" \
	    "$$(stat -c %s $(MUSL_ROOT)/build/$$name.stripped) bytes"

musl-clean:
	rm -rf $(MUSL_ROOT)
