# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The library built and tested with the flags that distributions and firmware
# builders give it.  Each flag set is a row of the table in mk/flags/, one
# file per set (NAME.conf), saying where its flags come from and where it
# runs.  A row holds "key: value" lines; a key given on several lines takes
# them all, joined.  The keys, all a row may have:
#
#   source:     where the flags come from (the summaries print it)
#   runs:       where the set is built and tested:
#                 native       a tree of its own, $(FLAGS_ROOT)/NAME (the
#                              CMake preset `flags`, VELTO_FLAG_SET=NAME):
#                              the whole suite but the checkers' copies of
#                              the unit tests, which make check runs
#                 check-musl   the x86_64 musl build of mk/musl.mk
#                 cross T...   the cross targets T... of mk/cross.mk
#                              (rows of mk/cross/), one after the other;
#                              a cross target no row names takes the
#                              debian row's flags for its architecture
#   cc:, cxx:   the C and C++ compilers; required (a row without them
#               fails to configure, saying so).  A row that runs on a musl
#               or cross build names gcc and g++: those builds use the
#               toolchain's GCC for the target
#   build-type: CMAKE_BUILD_TYPE; None where the row gives none, as the
#               distributions' CMake helpers give it
#   cflags:     CFLAGS, and the first of CXXFLAGS
#   cxxflags:   added to cflags for C++
#   ldflags:    LDFLAGS
#   dpkg-buildflags:  maintainer options (DEB_BUILD_MAINT_OPTIONS): the
#               flags are then dpkg-buildflags' for the build's Debian
#               architecture, CPPFLAGS folded into CFLAGS and CXXFLAGS as
#               debhelper does, and cflags, cxxflags, ldflags are not read
#
# CMake reads the rows (cmake/rows.cmake, from the toolchain files); make
# reads only runs: and cc: (through the Makefile's row).
#
#   make check-flags FLAGS=NAME   one set: its build(s) and suite (the shape
#                                 of the shared object included), then a
#                                 summary: compiler and its version, flags,
#                                 tests run and skipped, the stripped
#                                 library's size and NEEDED
#   make check-flags-all          every set, one after the other (each with
#                                 all of JOBS), a line each, then the
#                                 summaries; fails if any set failed
#   make flags-clean              remove $(FLAGS_ROOT)

FLAGS_SETS := $(call row_names,flags)
FLAGS_PACKAGES = build-essential clang dpkg-dev cmake binutils
# Further cmake arguments for every native set's configure.
FLAGS_CMAKE_FLAGS ?=

# FLAGS names a set for this make only: neither the builds' own makes (musl's,
# GLib's dependencies') nor anything else below sees it.
unexport FLAGS
MAKEOVERRIDES := $(filter-out FLAGS=%,$(MAKEOVERRIDES))

flags_runs = $(call row,flags,$(1),runs)
flags_kind = $(word 1,$(flags_runs))
# Where a set runs: "native", "check-musl", or its cross targets.
flags_places = $(if $(filter cross,$(flags_kind)),$(wordlist 2,99,$(flags_runs)),$(flags_kind))

# For a set $(1) and one of its places $(2): the make target, the library
# it builds, the buildflags CMake wrote, the compiler, strip and readelf.
flags_target = $(if $(filter native,$(2)),flags-native-$(1),$(if $(filter check-musl,$(2)),check-musl,cross-check-$(2)))
flags_tree = $(if $(filter native,$(2)),$(FLAGS_ROOT)/$(1),$(if $(filter check-musl,$(2)),$(MUSL_ROOT)/build,$(CROSS_ROOT)/$(2)))
flags_tools = $(if $(filter native,$(2)),$(call row,flags,$(1),cc) strip readelf,$(if $(filter check-musl,$(2)),\
    $(abspath $(MUSL_ROOT))/root/bin/x86_64-linux-musl-gcc strip readelf,\
    $(foreach t,gcc strip readelf,$(call row,cross,$(2),triplet)-$(t))))
# The name of a place's log and summary: SET, or SET-TARGET for a set that
# runs on several cross targets.
flags_log = $(FLAGS_ROOT)/$(1)$(if $(word 2,$(flags_places)),-$(2))

.PHONY: check-flags check-flags-all flags-unknown flags-clean flags-deps \
        $(FLAGS_SETS:%=flags-check-%) $(FLAGS_SETS:%=flags-native-%)

check-flags: $(if $(filter $(FLAGS),$(FLAGS_SETS)),flags-check-$(FLAGS),flags-unknown)
flags-unknown:
	@echo "check-flags: $(if $(FLAGS),FLAGS=$(FLAGS) is none of,give FLAGS=, one of): $(FLAGS_SETS)" >&2
	@echo "check-flags: each is a file in mk/flags/" >&2; exit 2

# Every set in turn, going on past a failure; a line each, then every
# summary.
check-flags-all:
	@start=$$(date +%s); failed=; \
	for s in $(FLAGS_SETS); do \
	    $(MAKE) --no-print-directory check-flags FLAGS=$$s FLAGS_SUMMARY=no || failed="$$failed $$s"; \
	done; \
	for s in $(FLAGS_SETS); do cat $(FLAGS_ROOT)/$$s.summary 2>/dev/null || echo "$$s: no summary"; done; \
	echo "check-flags-all: $(words $(FLAGS_SETS)) sets in $$(( $$(date +%s) - start )) s$${failed:+; failed:$$failed}"; \
	[ -z "$$failed" ]

flags-deps:
	@scripts/ensure-packages.sh --for "make check-flags" $(FLAGS_PACKAGES)

# One place of a set, in the recipe of flags-check-SET: one line for it, its
# target's output in the place's log, its summary added to SET.summary; on
# failure the log's end.
define flags_place_run
	start=$$(date +%s); log=$(call flags_log,$(1),$(2)).log; \
	echo "check-flags: $(1) on $(2): make $(call flags_target,$(1),$(2)) (log: $$log)"; \
	st=0; $(MAKE) --no-print-directory $(call flags_target,$(1),$(2)) >$$log 2>&1 </dev/null || st=$$?; \
	if [ $$st -ne 0 ]; then status=1; \
	    echo "---- the last 40 lines of $$log:" >&2; tail -n 40 $$log >&2; echo "----" >&2; fi; \
	sh scripts/flags-summary.sh "$(1)$(if $(filter-out native check-musl,$(2)), on $(2))" $$st \
	    $$(( $$(date +%s) - start )) $$log $(call flags_tree,$(1),$(2))/src/libvelto.so.0 \
	    $(call flags_tree,$(1),$(2))/buildflags $(call flags_tools,$(1),$(2)) >>$(FLAGS_ROOT)/$(1).summary.new
endef

# $(call flags_rules,SET)
define flags_rules
# The set's own tree.
flags-native-$(1): deps flags-deps
	@$$(call configure_preset,$(1): configuring $(FLAGS_ROOT)/$(1)/,$(FLAGS_ROOT)/$(1),$(FLAGS_ROOT)/$(1).configure.log,\
	    mk/flags/$(1).conf cmake/rows.cmake cmake/toolchain-flags.cmake CMakePresets.json,\
	    flags -DVELTO_FLAG_SET=$(1) $$(FLAGS_CMAKE_FLAGS))
	@scripts/logged.sh "$(1): building with $$(JOBS) jobs" $(FLAGS_ROOT)/$(1).build.log \
	    cmake --build $(FLAGS_ROOT)/$(1) -j $$(JOBS)
	@scripts/ctest-quiet.sh $(FLAGS_ROOT)/$(1).ctest.log \
	    ctest --test-dir $(FLAGS_ROOT)/$(1) --output-on-failure --no-tests=error -j $$(JOBS)

# Each place of the set in turn; the summaries in $(FLAGS_ROOT)/SET.summary,
# shown but under check-flags-all, which shows them all at the end.
flags-check-$(1):
	@mkdir -p $(FLAGS_ROOT); status=0; : >$(FLAGS_ROOT)/$(1).summary.new; \
	$$(foreach p,$$(call flags_places,$(1)),$$(call flags_place_run,$(1),$$(p));) \
	mv $(FLAGS_ROOT)/$(1).summary.new $(FLAGS_ROOT)/$(1).summary; \
	$$(if $$(filter no,$$(FLAGS_SUMMARY)),:,cat $(FLAGS_ROOT)/$(1).summary); \
	exit $$$$status
endef
$(foreach s,$(FLAGS_SETS),$(eval $(call flags_rules,$(s))))

flags-clean:
	rm -rf $(FLAGS_ROOT)
