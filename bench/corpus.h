// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The values that the benchmarks parse: the realistic ones of corpus.txt and
// a generated scaling series.
#ifndef VELTO_BENCH_CORPUS_H
#define VELTO_BENCH_CORPUS_H

#include <string>
#include <vector>

namespace bench {

struct Value {
    std::string label;
    std::string text;
    bool scaling = false; // part of the generated series, not a realistic value
    unsigned params = 0;  // number of ";" in the text
};

// Reads path (see the comment at the top of corpus.txt) and appends the
// scaling series.  Exits with a message when the file cannot be read.
std::vector<Value> load_corpus(const std::string &path);

// The parameter counts of the scaling series.
inline constexpr unsigned kScaleCounts[] = {1, 4, 16, 64, 256, 1024};

} // namespace bench

#endif
