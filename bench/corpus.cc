// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
#include "corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {
namespace {

// Reads left to right and takes each backslash with the character after it, so an escaped
// backslash never starts a second escape: the three characters \\n become a backslash and an n,
// not a newline. A bad escape ends the program with status 2; where is the path:line prefix of
// that message.
std::string unescape(const std::string &text, const std::string &where) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the escape letter; the loop's own increment then passes it.
        if (++i == text.size()) {
            std::fprintf(stderr, "%s: backslash at the end of the line\n", where.c_str());
            std::exit(2);
        }
        switch (text[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            std::fprintf(stderr, "%s: unknown escape \\%c\n", where.c_str(), text[i]);
            std::exit(2);
        }
    }
    return out;
}

// Counts plain bytes, so a semicolon inside a quoted string counts too.
unsigned count_params(const std::string &text) {
    return static_cast<unsigned>(std::count(text.begin(), text.end(), ';'));
}

// "application/x-scale; p0000=v0000; p0001=v0001; ...": every parameter has
// the same length, so the cost per parameter is the same throughout.
std::string scaling_value(unsigned params) {
    std::string text = "application/x-scale";
    char buffer[32];
    for (unsigned i = 0; i < params; i++) {
        // Four digits keep each piece at 13 characters up to index 9999; a wider index would make
        // later parameters longer.
        std::snprintf(buffer, sizeof buffer, "; p%04u=v%04u", i, i);
        text += buffer;
    }
    return text;
}

} // namespace

std::vector<Value> load_corpus(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read the corpus %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<Value> values;
    std::string line;
    // Skipped lines are numbered too, so that messages give the real line of the file.
    for (unsigned number = 1; std::getline(in, line); number++) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number);
        const std::size_t tab = line.find('\t');
        // An empty label is refused, but an empty value is not. Only the first tab separates, so
        // later ones stay in the value.
        if (tab == std::string::npos || tab == 0) {
            std::fprintf(stderr, "%s: expected label<TAB>value\n", where.c_str());
            std::exit(2);
        }
        Value value;
        value.label = line.substr(0, tab);
        value.text = unescape(line.substr(tab + 1), where);
        value.params = count_params(value.text);
        values.push_back(std::move(value));
    }
    for (unsigned n : kScaleCounts) {
        Value value;
        value.label = "scale-" + std::to_string(n);
        value.text = scaling_value(n);
        // Makes run_callgrind cut the iterations: of 1000 asked for, 1 parameter gets 4000 / 5 =
        // 800, while 1024 parameters would get 3 and are raised to 4.
        value.scaling = true;
        value.params = n;
        values.push_back(std::move(value));
    }
    return values;
}

} // namespace bench
