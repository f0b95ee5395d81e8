# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Cross build for 32-bit MIPS little-endian (mipsel-linux-gnu), with every
# test run under user-mode QEMU.
#
#   make check-mipsel    install what is missing, make the GLib sysroot,
#                        cross-build into $(MIPSEL_BUILD), run ctest under QEMU
#                        and show what `file` says of the shared object
#   make mipsel-clean    remove $(MIPSEL_BUILD), the sysroot included
#
# The sysroot is unpacked from Debian's mipsel packages by
# scripts/make-mipsel-sysroot.sh; the toolchain file is
# cmake/toolchain-mipsel.cmake.

MIPSEL_BUILD ?= build-mipsel
MIPSEL_SYSROOT ?= $(MIPSEL_BUILD)/sysroot
MIPSEL_BUILD_TYPE ?= $(BUILD_TYPE)
MIPSEL_PACKAGES = g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user cmake pkg-config \
                  googletest file dpkg apt coreutils
MIPSEL_LIBRARY = $(MIPSEL_BUILD)/src/libvelto.so.$(VELTO_VERSION)

.PHONY: mipsel-deps mipsel-sysroot mipsel-configure mipsel-build check-mipsel mipsel-clean

mipsel-deps:
	@scripts/ensure-packages.sh $(MIPSEL_PACKAGES)

mipsel-sysroot: mipsel-deps
	scripts/make-mipsel-sysroot.sh $(abspath $(MIPSEL_SYSROOT))

mipsel-configure: mipsel-sysroot
	cmake -S . -B $(MIPSEL_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mipsel.cmake \
	    -DVELTO_MIPSEL_SYSROOT=$(abspath $(MIPSEL_SYSROOT)) -DCMAKE_BUILD_TYPE=$(MIPSEL_BUILD_TYPE)

mipsel-build: mipsel-configure
	cmake --build $(MIPSEL_BUILD) -j $(JOBS)

check-mipsel: mipsel-build
	@description=$$(file -b $(MIPSEL_LIBRARY)); \
	echo "$(MIPSEL_LIBRARY): $$description"; \
	case "$$description" in \
	"ELF 32-bit LSB shared object, MIPS, MIPS32"*) ;; \
	*) echo "error: $(MIPSEL_LIBRARY) is not a MIPS32 little-endian shared object" >&2; exit 1 ;; \
	esac
	ctest --test-dir $(MIPSEL_BUILD) --output-on-failure -j $(JOBS)

mipsel-clean:
	rm -rf $(MIPSEL_BUILD)
