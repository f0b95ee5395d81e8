# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Stands in for mk/cross.mk run as `make check-cross ARCH=mips-musl`: its
# recipe reads the root scripts' shared helpers, as they do, and runs a
# third-party make (inner.mk, which sets ARCH itself, as musl's config.mak
# does).  The test passes when inner.mk's own ARCH wins.
all:
	@sh -c '. "$$1" && exec make --no-print-directory -f "$$2"' sh $(COMMON) $(INNER)
