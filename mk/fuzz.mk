# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# libFuzzer harnesses (fuzz/): the parser compared with the reference model
# in tests/reference, the response composer, and upload.cgi's streaming
# multipart reader (examples/multipart.c) compared with a whole-body reading.
# fuzz/CMakeLists.txt builds them (preset fuzz, in $(FUZZ_BUILD)/), and says
# what a new harness needs.
#
#   make fuzz            each harness for FUZZ_SECONDS (default 300) seconds on
#                        FUZZ_WORKERS (default 6) workers: one of the ASan+UBSan
#                        build with inputs up to FUZZ_DEEP_MAX_LEN bytes, the
#                        others of a fast build without sanitizers and inputs
#                        up to FUZZ_FAST_MAX_LEN bytes (fuzz/run-workers.sh)
#   make fuzz-ci         the whole committed corpus once, then each harness
#                        for FUZZ_CI_SECONDS (default 60) seconds
#   make fuzz-corpus     the committed corpus only, every input once
#   make fuzz-merge      add the working corpus's new coverage to fuzz/corpus
#   make fuzz-coverage   line coverage of src/ reached by the corpus (llvm-cov)
#
# Crashes, mismatches and leaks stop the run with a non-zero exit and leave
# the input in $(FUZZ_BUILD)/artifacts/; each run's output is in
# $(FUZZ_BUILD)/logs/.  `make check` replays the committed corpus too,
# without libFuzzer or clang (fuzz_corpus_NAME, and under the checkers).

FUZZ_BUILD = build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_CI_SECONDS ?= 60
FUZZ_WORKERS ?= 6
FUZZ_FAST_MAX_LEN ?= 256
FUZZ_DEEP_MAX_LEN ?= 8192
# and libFuzzer's runtime, named from the clang installed (mk/checkers.mk).
FUZZ_PACKAGES = cmake clang llvm libglib2.0-dev pkg-config
FUZZERS = $(sort $(patsubst fuzz/%_fuzzer.cc,%,$(wildcard fuzz/*_fuzzer.cc)))

# The checkers' options, the tests' own (tests/checkers/sanitizer-options.env).
FUZZ_ENV := $(shell sed -n 's/^\([A-Z_]*=\)/\1/p' tests/checkers/sanitizer-options.env)
FUZZ_OPTS = -dict=fuzz/header.dict -timeout=10 -rss_limit_mb=2048 -print_final_stats=1

.PHONY: fuzz-deps fuzz-build fuzz fuzz-ci fuzz-corpus fuzz-merge fuzz-coverage fuzz-clean

fuzz-deps:
	@scripts/ensure-packages.sh --for "make $(or $(filter fuzz%,$(MAKECMDGOALS)),fuzz)" $(FUZZ_PACKAGES)
	@$(call clang_runtime_install,make $(or $(filter fuzz%,$(MAKECMDGOALS)),fuzz),clang)

# Every build of every harness: ASan+UBSan, fast/ and cov/.
fuzz-build: fuzz-deps
	@scripts/logged.sh "Configuring $(FUZZ_BUILD)/ (preset fuzz)" $(FUZZ_BUILD)/configure.log \
	    cmake --preset fuzz
	@scripts/logged.sh "Building the fuzzers in $(FUZZ_BUILD)/ with $(JOBS) jobs" \
	    $(FUZZ_BUILD)/build.log cmake --build --preset fuzz -j $(JOBS)

# $(call fuzz_logged,name,what,log name,libFuzzer arguments): one run of
# the ASan+UBSan harness, its output in $(FUZZ_BUILD)/logs/, then what it
# did from libFuzzer's final statistics.
define fuzz_logged
	@mkdir -p $(FUZZ_BUILD)/artifacts $(FUZZ_BUILD)/corpus/$(1)
	@$(FUZZ_ENV) scripts/logged.sh "$(1): $(2)" $(FUZZ_BUILD)/logs/$(3).log \
	    $(FUZZ_BUILD)/$(1)_fuzzer $(FUZZ_OPTS) -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(1)- $(4)
	@sed -n 's/^stat::number_of_executed_units: */    inputs run: /p' $(FUZZ_BUILD)/logs/$(3).log

endef
# Every committed input once, as a regression run.
fuzz_corpus_run = $(call fuzz_logged,$(1),the committed corpus,$(1)-corpus,-runs=0 fuzz/corpus/$(1))
# One timed run, new inputs kept in the working corpus
# $(FUZZ_BUILD)/corpus/NAME, seeded from fuzz/corpus/NAME.
fuzz_run = $(call fuzz_logged,$(1),fuzzing for $(2) s,$(1),-max_total_time=$(2) \
    $(FUZZ_BUILD)/corpus/$(1) fuzz/corpus/$(1))

fuzz: fuzz-build
	$(foreach f,$(FUZZERS),$(FUZZ_ENV) fuzz/run-workers.sh $(f) $(FUZZ_SECONDS) $(FUZZ_WORKERS) \
	    $(FUZZ_FAST_MAX_LEN) $(FUZZ_DEEP_MAX_LEN) $(FUZZ_BUILD) fuzz/corpus/$(f) $(FUZZ_OPTS) &&) true

fuzz-corpus: fuzz-build
	$(foreach f,$(FUZZERS),$(call fuzz_corpus_run,$(f)))

fuzz-ci: fuzz-build
	$(foreach f,$(FUZZERS),$(call fuzz_corpus_run,$(f)))
	$(foreach f,$(FUZZERS),$(call fuzz_run,$(f),$(FUZZ_CI_SECONDS)))
	@echo "fuzz-ci: $(words $(FUZZERS)) harnesses, each over the committed corpus and for $(FUZZ_CI_SECONDS) s: nothing found"

# Keeps the committed corpus small: only inputs that add coverage move in.
fuzz-merge: fuzz-build
	$(foreach f,$(FUZZERS),$(FUZZ_ENV) $(FUZZ_BUILD)/$(f)_fuzzer -merge=1 \
	    -dict=fuzz/header.dict fuzz/corpus/$(f) $(FUZZ_BUILD)/corpus/$(f);)

fuzz-coverage: fuzz-build
	@rm -f $(FUZZ_BUILD)/cov/*.profraw
	$(foreach f,$(FUZZERS),LLVM_PROFILE_FILE=$(FUZZ_BUILD)/cov/$(f).profraw \
	    $(FUZZ_BUILD)/cov/$(f)_fuzzer -runs=0 fuzz/corpus/$(f) \
	    $$(test -d $(FUZZ_BUILD)/corpus/$(f) && echo $(FUZZ_BUILD)/corpus/$(f)) \
	    >$(FUZZ_BUILD)/cov/$(f).log 2>&1;)
	llvm-profdata merge -sparse -o $(FUZZ_BUILD)/cov/fuzz.profdata $(FUZZ_BUILD)/cov/*.profraw
	llvm-cov report $(FUZZ_BUILD)/cov/$(firstword $(FUZZERS))_fuzzer \
	    $(patsubst %,-object=$(FUZZ_BUILD)/cov/%_fuzzer,$(wordlist 2,$(words $(FUZZERS)),$(FUZZERS))) \
	    -instr-profile=$(FUZZ_BUILD)/cov/fuzz.profdata src/*.cc

fuzz-clean:
	rm -rf $(FUZZ_BUILD)
