# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# libFuzzer harnesses (fuzz/): the parser compared with the reference model
# in tests/reference, the response composer, and upload.cgi's streaming
# multipart reader (examples/multipart.c) compared with a whole-body reading.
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
# the input in $(FUZZ_BUILD)/artifacts/.
#
# `make check` replays the committed corpus too, without libFuzzer or clang:
# each harness is also built as an ordinary program (fuzz/CMakeLists.txt).
# Both find the harnesses the same way, as fuzz/*_fuzzer.cc: a new harness
# needs only its file and its corpus in fuzz/corpus/NAME/ (and a line in
# both places if it needs more than the library, as the multipart reader
# does).

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_CI_SECONDS ?= 60
FUZZ_WORKERS ?= 6
FUZZ_FAST_MAX_LEN ?= 256
FUZZ_DEEP_MAX_LEN ?= 8192
FUZZ_CXX ?= clang++
FUZZ_CC ?= clang
# and libFuzzer's runtime, named from the clang installed (mk/checkers.mk).
FUZZ_PACKAGES = clang llvm libglib2.0-dev pkg-config
FUZZERS = $(sort $(patsubst fuzz/%_fuzzer.cc,%,$(wildcard fuzz/*_fuzzer.cc)))

FUZZ_GLIB_CFLAGS = $(shell pkg-config --cflags glib-2.0 2>/dev/null)
FUZZ_GLIB_LIBS = $(shell pkg-config --libs glib-2.0 2>/dev/null)
FUZZ_CXXFLAGS = -std=c++20 -g -O1 -Wall -Wextra -Iinclude -Isrc -Itests/reference \
                $(FUZZ_GLIB_CFLAGS)
FUZZ_SAN = -fsanitize=address,undefined -fno-sanitize-recover=all
FUZZ_LIB_SOURCES = $(wildcard src/*.cc)
FUZZ_MODEL_SOURCES = tests/reference/header_model.cc
FUZZ_HEADERS = include/velto.h src/internal.h tests/reference/header_model.h fuzz/show_bytes.h

# The multipart reader is C: compiled as such on its own, then linked with its
# harness instead of the library.  Its limits are made small, so that inputs
# of a few hundred bytes reach the header cap and fill the buffer.
FUZZ_MULTIPART_DEFS = -DMULTIPART_MAX_HEADERS=100 -DMULTIPART_CHUNK=64
FUZZ_CFLAGS = -std=c99 -g -O1 -Wall -Wextra $(FUZZ_MULTIPART_DEFS) $(FUZZ_GLIB_CFLAGS)
FUZZ_MULTIPART = examples/multipart.c examples/multipart.h
FUZZ_MULTIPART_HARNESS = fuzz/multipart_reader_fuzzer.cc fuzz/show_bytes.h examples/multipart.h

# $(call fuzz_rules,FOLDER,FLAGS,OBJECT_FLAGS): one build's harnesses in
# FOLDER, compiled with FLAGS; the multipart reader's object, compiled apart,
# gets OBJECT_FLAGS as well.
define fuzz_rules
$(1)/%_fuzzer: fuzz/%_fuzzer.cc $$(FUZZ_LIB_SOURCES) $$(FUZZ_MODEL_SOURCES) $$(FUZZ_HEADERS)
	@mkdir -p $$(@D)
	$$(FUZZ_CXX) $$(FUZZ_CXXFLAGS) $(2) -fsanitize=fuzzer -o $$@ $$< \
	    $$(FUZZ_LIB_SOURCES) $$(FUZZ_MODEL_SOURCES) $$(FUZZ_GLIB_LIBS)
$(1)/multipart.o: $$(FUZZ_MULTIPART)
	@mkdir -p $$(@D)
	$$(FUZZ_CC) $$(FUZZ_CFLAGS) $(2) $(3) -c -o $$@ $$<
$(1)/multipart_reader_fuzzer: $$(FUZZ_MULTIPART_HARNESS) $(1)/multipart.o
	$$(FUZZ_CXX) $$(FUZZ_CXXFLAGS) $$(FUZZ_MULTIPART_DEFS) -Iexamples $(2) -fsanitize=fuzzer -o $$@ $$< \
	    $(1)/multipart.o $$(FUZZ_GLIB_LIBS)
endef

# With ASan and UBSan.  -fsanitize=fuzzer-no-link instruments an object for
# coverage without pulling libFuzzer's main into it.
$(eval $(call fuzz_rules,$(FUZZ_BUILD),$(FUZZ_SAN),-fsanitize=fuzzer-no-link))
# The fast build: coverage instrumentation only, no sanitizers.  A parse of a
# short input costs about as much as ASan's bookkeeping around it, so most
# workers run this; the harness's own checks still catch every mismatch.
$(eval $(call fuzz_rules,$(FUZZ_BUILD)/fast,-O2,-fsanitize=fuzzer-no-link))
# Instrumented for source-based coverage instead; run over a corpus with
# -runs=0 it measures what the corpus reaches.
$(eval $(call fuzz_rules,$(FUZZ_BUILD)/cov,-fprofile-instr-generate -fcoverage-mapping,))

FUZZ_BINARIES = $(FUZZERS:%=$(FUZZ_BUILD)/%_fuzzer)
FUZZ_FAST_BINARIES = $(FUZZERS:%=$(FUZZ_BUILD)/fast/%_fuzzer)

FUZZ_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
           UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
FUZZ_OPTS = -dict=fuzz/header.dict -timeout=10 -rss_limit_mb=2048 -print_final_stats=1

.PHONY: fuzz-deps fuzz-build fuzz-fast-build fuzz fuzz-ci fuzz-corpus fuzz-merge fuzz-coverage fuzz-clean

fuzz-deps:
	@scripts/ensure-packages.sh --for "make $(or $(filter fuzz%,$(MAKECMDGOALS)),fuzz)" $(FUZZ_PACKAGES)
	@$(call clang_runtime_install,make $(or $(filter fuzz%,$(MAKECMDGOALS)),fuzz),$(FUZZ_CC))

# Make re-reads pkg-config's answer only after the packages are in, hence the
# recursive call.
fuzz-build: fuzz-deps
	@$(MAKE) --no-print-directory $(FUZZ_BINARIES)

fuzz-fast-build: fuzz-deps
	@$(MAKE) --no-print-directory $(FUZZ_BINARIES) $(FUZZ_FAST_BINARIES)

# $(call fuzz_run,name,seconds): one timed run, new inputs kept in the
# working corpus $(FUZZ_BUILD)/corpus/name, seeded from fuzz/corpus/name.
define fuzz_run
	@mkdir -p $(FUZZ_BUILD)/corpus/$(1) $(FUZZ_BUILD)/artifacts
	@echo "== $(1): $(2) s"
	$(FUZZ_ENV) $(FUZZ_BUILD)/$(1)_fuzzer $(FUZZ_OPTS) -max_total_time=$(2) \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(1)- \
	    $(FUZZ_BUILD)/corpus/$(1) fuzz/corpus/$(1)

endef

# Every committed input once, as a regression run.
define fuzz_corpus_run
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@echo "== $(1): committed corpus"
	$(FUZZ_ENV) $(FUZZ_BUILD)/$(1)_fuzzer $(FUZZ_OPTS) -runs=0 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(1)- fuzz/corpus/$(1)

endef

fuzz: fuzz-fast-build
	$(foreach f,$(FUZZERS),$(FUZZ_ENV) fuzz/run-workers.sh $(f) $(FUZZ_SECONDS) $(FUZZ_WORKERS) \
	    $(FUZZ_FAST_MAX_LEN) $(FUZZ_DEEP_MAX_LEN) $(FUZZ_BUILD) fuzz/corpus/$(f) $(FUZZ_OPTS) &&) true

fuzz-corpus: fuzz-build
	$(foreach f,$(FUZZERS),$(call fuzz_corpus_run,$(f)))

fuzz-ci: fuzz-build
	$(foreach f,$(FUZZERS),$(call fuzz_corpus_run,$(f)))
	$(foreach f,$(FUZZERS),$(call fuzz_run,$(f),$(FUZZ_CI_SECONDS)))

# Keeps the committed corpus small: only inputs that add coverage move in.
fuzz-merge: fuzz-build
	$(foreach f,$(FUZZERS),$(FUZZ_ENV) $(FUZZ_BUILD)/$(f)_fuzzer -merge=1 \
	    -dict=fuzz/header.dict fuzz/corpus/$(f) $(FUZZ_BUILD)/corpus/$(f);)

fuzz-coverage: fuzz-deps
	@$(MAKE) --no-print-directory $(FUZZERS:%=$(FUZZ_BUILD)/cov/%_fuzzer)
	@rm -f $(FUZZ_BUILD)/cov/*.profraw
	$(foreach f,$(FUZZERS),LLVM_PROFILE_FILE=$(FUZZ_BUILD)/cov/$(f).profraw \
	    $(FUZZ_BUILD)/cov/$(f)_fuzzer -runs=0 fuzz/corpus/$(f) \
	    $$(test -d $(FUZZ_BUILD)/corpus/$(f) && echo $(FUZZ_BUILD)/corpus/$(f)) \
	    >$(FUZZ_BUILD)/cov/$(f).log 2>&1;)
	llvm-profdata merge -sparse -o $(FUZZ_BUILD)/cov/fuzz.profdata $(FUZZ_BUILD)/cov/*.profraw
	llvm-cov report $(FUZZ_BUILD)/cov/$(firstword $(FUZZERS))_fuzzer \
	    $(patsubst %,-object=$(FUZZ_BUILD)/cov/%_fuzzer,$(wordlist 2,$(words $(FUZZERS)),$(FUZZERS))) \
	    -instr-profile=$(FUZZ_BUILD)/cov/fuzz.profdata $(FUZZ_LIB_SOURCES)

fuzz-clean:
	rm -rf $(FUZZ_BUILD)
