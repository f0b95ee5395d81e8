# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The library built and tested with the flags that distributions and firmware
# builders give it.  Each flag set is a row of the table in mk/flags/, one
# file per set (NAME.conf), saying where its flags come from and where it
# runs:
#
#   runs: native       a build of its own in $(FLAGS_ROOT)/NAME with the
#                      set's compiler, flags and build type; the whole suite
#                      but the checkers' copies of the unit tests
#                      (-DVELTO_CHECKER_COPIES=OFF: memcheck_*, asan_*),
#                      which make check, check-valgrind and check-asan run
#   runs: check-musl   the x86_64 musl build of mk/musl.mk, which always
#                      takes this set's flags
#   runs: cross ARCH   the cross target ARCH of mk/cross.mk, which always
#                      takes this set's flags (the others take Debian's)
#
#   make check-flags FLAGS=NAME   one set: its build and its suite (the
#                                 shape of the shared object included,
#                                 shared_object_abi), then a summary:
#                                 compiler and its version, flags, tests run
#                                 and skipped, the stripped library's size
#                                 and NEEDED
#   make check-flags-all          every set, one after the other, and the
#                                 summaries; fails if any set failed
#   make flags-clean              remove $(FLAGS_ROOT)
#
# A set's file holds "key: value" lines; a key given on several lines takes
# them all, joined.  Keys: source (where the flags come from), runs, cc, cxx,
# build-type, cflags, cxxflags (added to cflags for C++), ldflags, and
# dpkg-buildflags (maintainer options: the flags are then dpkg-buildflags'
# for the build's Debian architecture, CPPFLAGS folded into CFLAGS and
# CXXFLAGS as debhelper does).

FLAGS_DIR = mk/flags
FLAGS_ROOT ?= build-flags
FLAGS_JOBS ?= $(JOBS)
FLAGS_SETS := $(sort $(basename $(notdir $(wildcard $(FLAGS_DIR)/*.conf))))
FLAGS_PACKAGES = build-essential clang dpkg-dev cmake binutils
# What every native set's configure adds: the suite without the checkers'
# copies of the unit tests (see runs: native above).
FLAGS_CMAKE_FLAGS ?= -DVELTO_CHECKER_COPIES=OFF

# FLAGS names a set for this make only: neither the builds' own makes (musl's,
# GLib's dependencies') nor anything else below sees it.
unexport FLAGS
MAKEOVERRIDES := $(filter-out FLAGS=%,$(MAKEOVERRIDES))

# $(call flags_get,SET,KEY): the key's values, joined.
flags_get = $(strip $(shell sed -n 's/^$(2):[[:space:]]*//p' $(FLAGS_DIR)/$(1).conf))
# $(call flags_dpkg,SET,DEBIAN-ARCH,VARIABLE)
flags_dpkg = $(shell DEB_HOST_ARCH=$(2) \
    DEB_BUILD_MAINT_OPTIONS='$(call flags_get,$(1),dpkg-buildflags)' dpkg-buildflags --get $(3))
# $(call flags_cflags,SET,DEBIAN-ARCH), and the same for CXXFLAGS and LDFLAGS.
flags_from_dpkg = $(if $(call flags_get,$(1),dpkg-buildflags),yes)
flags_cflags = $(strip $(if $(flags_from_dpkg),\
    $(call flags_dpkg,$(1),$(2),CFLAGS) $(call flags_dpkg,$(1),$(2),CPPFLAGS),\
    $(call flags_get,$(1),cflags)))
flags_cxxflags = $(strip $(if $(flags_from_dpkg),\
    $(call flags_dpkg,$(1),$(2),CXXFLAGS) $(call flags_dpkg,$(1),$(2),CPPFLAGS),\
    $(call flags_get,$(1),cflags) $(call flags_get,$(1),cxxflags)))
flags_ldflags = $(strip $(if $(flags_from_dpkg),\
    $(call flags_dpkg,$(1),$(2),LDFLAGS),$(call flags_get,$(1),ldflags)))
# The environment that CMake reads its first flags from.
flags_env = CFLAGS='$(call flags_cflags,$(1),$(2))' CXXFLAGS='$(call flags_cxxflags,$(1),$(2))' \
    LDFLAGS='$(call flags_ldflags,$(1),$(2))'
flags_runs = $(call flags_get,$(1),runs)

# Which set the musl build and each cross target take (mk/musl.mk,
# mk/cross.mk): the row that names it.
flags_set_for = $(firstword $(foreach s,$(FLAGS_SETS),$(if $(filter $(1),$(call flags_runs,$(s))),$(s))))
flags_musl_set := $(call flags_set_for,check-musl)
$(foreach s,$(FLAGS_SETS),$(if $(filter cross,$(word 1,$(call flags_runs,$(s)))),\
  $(eval cross_flagset_$(word 2,$(call flags_runs,$(s))) := $(s))))

# What each kind of row builds, where its library lands and which tools read
# it.  $(1) is the set, $(2) its cross target.
flags_target_native = flags-native-$(1)
flags_target_check-musl = check-musl
flags_target_cross = cross-check-$(2)
flags_library_native = $(FLAGS_ROOT)/$(1)/src/libvelto.so.0
flags_library_check-musl = $(MUSL_ROOT)/build/src/libvelto.so.0
flags_library_cross = $(CROSS_ROOT)/$(2)/src/libvelto.so.0
flags_buildflags_native = $(FLAGS_ROOT)/$(1)/buildflags
flags_buildflags_check-musl = $(MUSL_ROOT)/build/buildflags
flags_buildflags_cross = $(CROSS_ROOT)/$(2)/buildflags
flags_tools_native = $(call flags_get,$(1),cc) strip readelf
flags_tools_check-musl = $(abspath $(MUSL_ROOT))/root/bin/x86_64-linux-musl-gcc strip readelf
flags_tools_cross = $(cross_triplet_$(2))-gcc $(cross_triplet_$(2))-strip $(cross_triplet_$(2))-readelf
flags_kind = $(word 1,$(call flags_runs,$(1)))
flags_arch = $(word 2,$(call flags_runs,$(1)))
flags_of = $(call flags_$(2)_$(call flags_kind,$(1)),$(1),$(call flags_arch,$(1)))

.PHONY: check-flags check-flags-all flags-unknown flags-clean flags-deps \
        $(FLAGS_SETS:%=flags-check-%) $(FLAGS_SETS:%=flags-native-%)

check-flags: $(if $(filter $(FLAGS),$(FLAGS_SETS)),flags-check-$(FLAGS),flags-unknown)
flags-unknown:
	@echo "check-flags: $(if $(FLAGS),FLAGS=$(FLAGS) is none of,give FLAGS=, one of): $(FLAGS_SETS)" >&2
	@echo "check-flags: each is a file in $(FLAGS_DIR)/" >&2; exit 2

# Every set in turn (each uses all of FLAGS_JOBS), going on past a failure;
# then every summary.
check-flags-all:
	@start=$$(date +%s); failed=; \
	for s in $(FLAGS_SETS); do \
	    $(MAKE) --no-print-directory check-flags FLAGS=$$s || failed="$$failed $$s"; \
	done; \
	echo "check-flags-all: $(FLAGS_SETS) in $$(( $$(date +%s) - start )) s"; \
	for s in $(FLAGS_SETS); do cat $(FLAGS_ROOT)/$$s.summary 2>/dev/null || echo "$$s: no summary"; done; \
	if [ -n "$$failed" ]; then echo "check-flags-all: failed:$$failed" >&2; exit 1; fi

flags-deps:
	@scripts/ensure-packages.sh --for "make check-flags" $(FLAGS_PACKAGES)

# $(call flags_rules,SET)
define flags_rules
# The set's own build: configured afresh when its compiler, flags or build
# type change.
flags-native-$(1): deps flags-deps
	@mkdir -p $(FLAGS_ROOT)/$(1) && \
	printf '%s\n' "$(1): CC=$(call flags_get,$(1),cc) CXX=$(call flags_get,$(1),cxx)" \
	    "build type: $(call flags_get,$(1),build-type)" \
	    "$$(call flags_env,$(1),$(DEB_NATIVE_ARCH))" | tee $(FLAGS_ROOT)/$(1)/buildflags.new && \
	if ! cmp -s $(FLAGS_ROOT)/$(1)/buildflags.new $(FLAGS_ROOT)/$(1)/buildflags; then \
	    rm -rf $(FLAGS_ROOT)/$(1)/CMakeCache.txt $(FLAGS_ROOT)/$(1)/CMakeFiles; fi && \
	mv $(FLAGS_ROOT)/$(1)/buildflags.new $(FLAGS_ROOT)/$(1)/buildflags
	@CC=$(call flags_get,$(1),cc) CXX=$(call flags_get,$(1),cxx) $$(call flags_env,$(1),$(DEB_NATIVE_ARCH)) \
	scripts/logged.sh "$(1): configuring $(FLAGS_ROOT)/$(1)/" $(FLAGS_ROOT)/$(1).configure.log \
	    cmake -S . -B $(FLAGS_ROOT)/$(1) -DCMAKE_BUILD_TYPE=$(call flags_get,$(1),build-type) \
	    -DVELTO_BUILD_TESTS=ON $(FLAGS_CMAKE_FLAGS)
	@scripts/logged.sh "$(1): building with $(FLAGS_JOBS) jobs" $(FLAGS_ROOT)/$(1).build.log \
	    cmake --build $(FLAGS_ROOT)/$(1) -j $(FLAGS_JOBS)
	@scripts/ctest-quiet.sh $(FLAGS_ROOT)/$(1).ctest.log \
	    ctest --test-dir $(FLAGS_ROOT)/$(1) --output-on-failure --no-tests=error -j $(FLAGS_JOBS)

# The set's target, its output kept in $(FLAGS_ROOT)/SET.log for the summary.
# What it names is looked up when it runs: mk/musl.mk comes after this file.
flags-check-$(1):
	@mkdir -p $(FLAGS_ROOT) && start=$$$$(date +%s) && \
	echo "check-flags: $(1) ($(call flags_get,$(1),source)): make $$(call flags_of,$(1),target)" && \
	{ $(MAKE) --no-print-directory $$(call flags_of,$(1),target); echo $$$$? >$(FLAGS_ROOT)/$(1).status; } 2>&1 | \
	    tee $(FLAGS_ROOT)/$(1).log && \
	status=$$$$(cat $(FLAGS_ROOT)/$(1).status) && \
	sh scripts/flags-summary.sh $(1) "$$$$status" $$$$(( $$$$(date +%s) - start )) $(FLAGS_ROOT)/$(1).log \
	    $$(call flags_of,$(1),library) $$(call flags_of,$(1),buildflags) \
	    $$(call flags_of,$(1),tools) >$(FLAGS_ROOT)/$(1).summary && \
	cat $(FLAGS_ROOT)/$(1).summary && \
	[ "$$$$status" -eq 0 ]
endef
$(foreach s,$(FLAGS_SETS),$(eval $(call flags_rules,$(s))))

flags-clean:
	rm -rf $(FLAGS_ROOT)
