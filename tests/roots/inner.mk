# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
ARCH = mips
all:
	@echo "inner ARCH=$(ARCH) from $(origin ARCH)"
