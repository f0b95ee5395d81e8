// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
// The README's CGI program written with GNU cgicc, as its users write one: a
// cgicc::Cgicc reads the request, its environment gives the method, the
// length and the content type; the boundary is found as libvelto finds it
// (cgicc keeps its own to itself): the first parameter named "boundary" in
// any ASCII case, name and value trimmed and each stripped of one pair of
// surrounding double quotes, a quoted value running past ';' up to its
// closing quote.  The answer is the README's byte for byte (the benchmark
// checks that on a table of requests), so its header block is written by
// hand: cgicc's header classes end lines in LF alone.
#include <cgicc/CgiEnvironment.h>
#include <cgicc/Cgicc.h>

#include <iostream>
#include <string>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string trimmed(const std::string &text, bool unquote) {
    std::string::size_type start = 0, end = text.size();
    while (start < end && is_space(text[start]))
        ++start;
    while (end > start && is_space(text[end - 1]))
        --end;
    if (unquote && end - start >= 2 && text[start] == '"' && text[end - 1] == '"') {
        ++start;
        --end;
    }
    return text.substr(start, end - start);
}

bool is_boundary(const std::string &name) {
    static const char wanted[] = "boundary";
    if (name.size() != sizeof wanted - 1)
        return false;
    for (std::string::size_type i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != wanted[i])
            return false;
    }
    return true;
}

} // namespace

int main() {
    cgicc::Cgicc cgi;
    const cgicc::CgiEnvironment &env = cgi.getEnvironment();
    std::string body;
    const std::string method = env.getRequestMethod();
    if (!method.empty())
        body += "method: " + method + "\n";
    const unsigned long length = env.getContentLength();
    if (length > 0)
        body += "length: " + std::to_string(length) + "\n";
    const std::string type = env.getContentType();
    if (!type.empty()) {
        std::string::size_type end = type.find(';');
        std::string first = type.substr(0, end);
        std::string::size_type colon = first.find(':');
        std::string value =
            trimmed(colon == std::string::npos ? first : first.substr(colon + 1), false);
        std::string boundary = "(none)";
        bool found = false;
        while (end != std::string::npos && !found) {
            std::string::size_type name = end + 1;
            end = type.find(';', name);
            std::string::size_type eq = type.find('=', name);
            if (eq == std::string::npos || (end != std::string::npos && eq > end))
                continue;
            std::string::size_type v = eq + 1;
            while (v < type.size() && is_space(type[v]))
                ++v;
            if (v < type.size() && type[v] == '"') {
                std::string::size_type close = type.find('"', v + 1);
                if (close != std::string::npos)
                    end = type.find(';', close);
            }
            if (is_boundary(trimmed(type.substr(name, eq - name), true))) {
                boundary = trimmed(type.substr(eq + 1, end == std::string::npos ? std::string::npos
                                                                                : end - eq - 1),
                                   true);
                found = true;
            }
        }
        body += "type: " + value + "\nboundary: " + boundary + "\n";
    }
    std::cout << "Content-Type: text/plain\r\nContent-Length: " << body.size()
              << "\r\nCache-Control: no-store\r\n\r\n"
              << body;
    return 0;
}
