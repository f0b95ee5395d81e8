// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// A main for a libFuzzer harness without libFuzzer: runs each input file
// once through LLVMFuzzerTestOneInput, with the harness's own checks, so
// that a corpus replays as an ordinary test with any compiler.
//
// usage: NAME_replay FILE_OR_DIRECTORY...
//
// Directories are read one level deep, in name order.  Each file's path goes
// to standard error before it runs: a failed check aborts and a sanitizer
// ends the process, and the last path printed is the input to blame.
// Exits 0 when every input passed, 1 when an argument is unreadable or no
// input was found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Optional in a harness, as under libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path &path, std::vector<fs::path> *files) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        files->push_back(path);
        return true;
    }
    if (!fs::is_directory(path, ec)) {
        std::fprintf(stderr, "replay: %s: not a file or directory\n", path.c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(path, ec)) {
        if (entry.is_regular_file(ec))
            found.push_back(entry.path());
    }
    if (ec) {
        std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 1;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < argc; i++) {
        if (!collect(argv[i], &files))
            return 1;
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }

    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path &file : files) {
        std::fprintf(stderr, "replay: %s\n", file.c_str());
        std::fflush(stderr);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (in.bad()) {
            std::fprintf(stderr, "replay: %s: read error\n", file.c_str());
            return 1;
        }
        // A block of exactly the input's size, as libFuzzer passes, so that
        // a read past the end is a read past the allocation; never NULL, even
        // for an empty input.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "replay: passed, %zu inputs\n", files.size());
    return 0;
}
