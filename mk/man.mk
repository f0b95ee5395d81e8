# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Manual pages: the suite lints every page with mandoc.
CHECK_PACKAGES += mandoc
