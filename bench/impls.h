// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The header-value parsers under measurement, each as "parse this text and
// free what the parse produced", so that one call is one request's work.
#ifndef VELTO_BENCH_IMPLS_H
#define VELTO_BENCH_IMPLS_H

namespace bench {

struct Impl {
    const char *name;  // used on the command line and in benchmark names
    const char *title; // used in the report
    bool peer;         // a library compared with libvelto; the floor is not one
    void (*init)();
    // Parses text and frees the result; returns false when the parser
    // rejected the text.
    bool (*parse)(const char *text);
};

// libvelto, the reference floor, libsoup 3 and GMime 3, in that order.
const Impl *impls(unsigned *count);
const Impl *find_impl(const char *name);

} // namespace bench

#endif
