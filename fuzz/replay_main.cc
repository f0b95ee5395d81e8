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
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Optional in a harness, as under libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool is_regular(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool collect(const std::string &path, std::vector<std::string> *files) {
    if (is_regular(path)) {
        files->push_back(path);
        return true;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        std::perror(("replay: " + path).c_str());
        return false;
    }
    std::vector<std::string> found;
    // readdir() ends with NULL both at the end and on an error; only errno
    // tells them apart.
    errno = 0;
    while (const dirent *entry = readdir(dir)) {
        const std::string file = path + "/" + entry->d_name;
        if (is_regular(file))
            found.push_back(file);
        errno = 0;
    }
    const int read_error = errno;
    closedir(dir);
    if (read_error != 0) {
        errno = read_error;
        std::perror(("replay: reading " + path).c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

bool read_file(const std::string &path, std::string *bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 1;
    }
    std::vector<std::string> files;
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
    for (const std::string &file : files) {
        std::fprintf(stderr, "replay: %s\n", file.c_str());
        std::fflush(stderr);
        std::string bytes;
        if (!read_file(file, &bytes)) {
            std::perror(("replay: " + file).c_str());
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
