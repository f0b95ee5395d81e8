# Manual pages: the suite lints every page with mandoc.
CHECK_PACKAGES += mandoc
