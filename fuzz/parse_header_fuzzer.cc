// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Differential fuzzer for velto_parse_header: every result is compared with
// the reference model in tests/reference, and any difference aborts with a
// description of both sides.
//
// The input bytes are the header text.  A C string ends at its first NUL, so
// the text is the input up to its first NUL byte (or all of it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "header_model.h"
#include "show_bytes.h"
#include "velto.h"

namespace {

std::string describe(const velto_model::ParseResult &r) {
    if (!r.ok)
        return "error " + std::to_string(r.code) + " " + show(r.message);
    std::string out = "ok value=" + show(r.value) + " params=[";
    for (const auto &[name, value] : r.params)
        out += " " + show(name) + "=" + show(value);
    return out + " ]";
}

[[noreturn]] void fail(const char *input, const std::string &what, const std::string &expected,
                       const std::string &actual) {
    std::fprintf(stderr,
                 "\n*** velto_parse_header disagrees with the reference model\n"
                 "input:    %s\n"
                 "check:    %s\n"
                 "expected: %s\n"
                 "actual:   %s\n",
                 show(input).c_str(), what.c_str(), expected.c_str(), actual.c_str());
    std::abort();
}

// The library's result in the model's terms.  Also checks the record's
// shape: a value, n_params entries in each array, the NULL terminators, and
// NULL arrays when there are no parameters.
velto_model::ParseResult observed(const char *input, gboolean ok, const VeltoHeader &record,
                                  const GError *error) {
    velto_model::ParseResult r;
    r.ok = ok;
    if (!ok) {
        if (error == nullptr)
            fail(input, "an error is set on failure", "a GError", "NULL");
        if (error->domain != g_quark_from_string("velto"))
            fail(input, "error domain", "velto", g_quark_to_string(error->domain));
        r.code = error->code;
        r.message = error->message;
        return r;
    }
    if (error != nullptr)
        fail(input, "no error on success", "NULL", show(error->message));
    if (record.value == nullptr)
        fail(input, "main value present on success", "a string", "NULL");
    r.value = record.value;
    if (record.n_params == 0) {
        if (record.param_names != nullptr || record.param_values != nullptr)
            fail(input, "arrays without parameters", "NULL and NULL", "non-NULL array");
        return r;
    }
    if (record.param_names == nullptr || record.param_values == nullptr)
        fail(input, "arrays with parameters", "two arrays", "NULL array");
    for (guint i = 0; i < record.n_params; i++) {
        if (record.param_names[i] == nullptr || record.param_values[i] == nullptr)
            fail(input, "parameter " + std::to_string(i) + " present", "two strings", "NULL");
        r.params.emplace_back(record.param_names[i], record.param_values[i]);
    }
    if (record.param_names[record.n_params] != nullptr ||
        record.param_values[record.n_params] != nullptr)
        fail(input, "arrays NULL-terminated after n_params", "NULL", "non-NULL");
    return r;
}

void check_same(const char *input, const char *what, const velto_model::ParseResult &expected,
                const velto_model::ParseResult &actual) {
    if (expected.ok != actual.ok || expected.value != actual.value ||
        expected.params != actual.params || expected.code != actual.code ||
        expected.message != actual.message)
        fail(input, what, describe(expected), describe(actual));
}

// Flips the case of every ASCII letter, so that lookup has to ignore case.
std::string swap_case(std::string s) {
    for (char &c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// At most this many names are looked up per input: the lookup is a linear
// scan, so querying every name of a long input would make the harness
// quadratic in the parameter count, and a few dozen names already reach
// every branch of the scan.
constexpr std::size_t kMaxLookedUpNames = 24;

// The lowercase form under which names that lookup treats as one are kept.
std::string ascii_lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Lookup of a stored name (as stored, with its case swapped, and with a '*'
// added, which may or may not be stored too) must lend the record's own value
// string of the first parameter with an equal name, or give NULL.  Each name
// is checked once, however often it is stored in whatever case: the first
// kMaxLookedUpNames - 1 distinct names and the last parameter's name, so that
// the end of the arrays is reached however long the input.
void check_lookup(const char *input, const VeltoHeader &record, const velto_model::Params &params) {
    std::unordered_set<std::string> checked;
    auto check_name = [&](const std::string &name) {
        if (!checked.insert(ascii_lower(name)).second)
            return;
        for (const std::string &query : {name, swap_case(name), name + "*"}) {
            const auto index = velto_model::lookup(params, query);
            const gchar *expected = index ? record.param_values[*index] : nullptr;
            const gchar *actual = velto_get_header_param_value(&record, query.c_str());
            if (actual != expected)
                fail(input, "lookup of " + show(query),
                     index ? "param_values[" + std::to_string(*index) + "] " + show(expected)
                           : "NULL",
                     actual == nullptr ? "NULL" : show(actual));
        }
    };
    for (const auto &param : params) {
        if (checked.size() >= kMaxLookedUpNames - 1)
            break;
        check_name(param.first);
    }
    if (!params.empty())
        check_name(params.back().first);
    if (velto_get_header_param_value(&record, "") != nullptr ||
        velto_get_header_param_value(&record, nullptr) != nullptr)
        fail(input, "lookup of an empty or NULL name", "NULL", "a value");
}

// A record filled from a fixed text, with copies of everything it points at,
// to see that a failed parse leaves it alone.
constexpr char kPrefillText[] = "multipart/form-data; boundary=AaB03x; charset=utf-8";

struct Snapshot {
    VeltoHeader fields;
    std::string value;
    velto_model::Params params;

    explicit Snapshot(const VeltoHeader &record) : fields(record), value(record.value) {
        for (guint i = 0; i < record.n_params; i++)
            params.emplace_back(record.param_names[i], record.param_values[i]);
    }

    bool unchanged(const VeltoHeader &record) const {
        if (record.value != fields.value || record.n_params != fields.n_params ||
            record.param_names != fields.param_names ||
            record.param_values != fields.param_values || value != record.value)
            return false;
        for (guint i = 0; i < record.n_params; i++) {
            if (params[i].first != record.param_names[i] ||
                params[i].second != record.param_values[i])
                return false;
        }
        return record.param_names[record.n_params] == nullptr &&
               record.param_values[record.n_params] == nullptr;
    }
};

void check_failure_leaves_record(const char *input, const velto_model::ParseResult &expected) {
    VeltoHeader record = {};
    if (!velto_parse_header(kPrefillText, &record, nullptr))
        fail(kPrefillText, "the prefill text parses", "TRUE", "FALSE");
    const Snapshot before(record);

    GError *error = nullptr;
    const gboolean ok = velto_parse_header(input, &record, &error);
    if (!before.unchanged(record))
        fail(input, "a failed parse leaves a filled record untouched", "the prefilled record",
             "changed fields");
    check_same(input, "failure into a filled record", expected,
               observed(input, ok, VeltoHeader{}, error));
    g_clear_error(&error);

    // Without an error location the call must fail the same way.
    if (velto_parse_header(input, &record, nullptr) || !before.unchanged(record))
        fail(input, "failure with a NULL error location", "FALSE, record untouched",
             "TRUE or a changed record");
    velto_release_header(&record);
}

} // namespace

// The one input that bytes cannot express: a NULL text.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    VeltoHeader record = {};
    GError *error = nullptr;
    const gboolean ok = velto_parse_header(nullptr, &record, &error);
    check_same("(NULL)", "NULL text", velto_model::parse_header(nullptr),
               observed("(NULL)", ok, record, error));
    g_clear_error(&error);

    // The NULL arguments of the record operations.
    velto_release_header(nullptr);
    if (velto_get_header_param_value(nullptr, "charset") != nullptr)
        fail("(NULL)", "lookup in a NULL record", "NULL", "a value");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string buffer(reinterpret_cast<const char *>(data), size);
    const char *input = buffer.c_str(); // ends at the first NUL byte

    const velto_model::ParseResult expected = velto_model::parse_header(input);

    VeltoHeader record = {};
    GError *error = nullptr;
    const gboolean ok = velto_parse_header(input, &record, &error);
    const velto_model::ParseResult actual = observed(input, ok, record, error);
    check_same(input, "result", expected, actual);
    g_clear_error(&error);

    if (ok) {
        check_lookup(input, record, actual.params);
        velto_release_header(&record);
        if (record.value != nullptr || record.n_params != 0 || record.param_names != nullptr ||
            record.param_values != nullptr)
            fail(input, "release empties the record", "all fields zero", "a field left set");
    } else {
        if (record.value != nullptr || record.n_params != 0 || record.param_names != nullptr ||
            record.param_values != nullptr)
            fail(input, "a failed parse leaves an empty record empty", "all fields zero",
                 "a field set");
        check_failure_leaves_record(input, expected);
    }

    // The record is tested before the text.
    const gboolean null_ok = velto_parse_header(input, nullptr, &error);
    check_same(input, "NULL record", velto_model::parse_header(input, false),
               observed(input, null_ok, VeltoHeader{}, error));
    g_clear_error(&error);
    return 0;
}
