// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// What changes between a 64-bit host and a 32-bit target: the range of the
// content length (a gulong) and the layout of the public record.  Every case
// states the answer for both widths and checks the one of the machine it
// runs on, so the cross build and the native build run the same tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "velto.h"

namespace {

constexpr bool kIs64Bit = sizeof(void *) == 8;

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "only 32- and 64-bit machines");

// Sets one environment variable for the lifetime of the object and puts the
// previous state (value or absence) back afterwards.
class ScopedVariable {
  public:
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

  private:
    const char *name_;
    std::optional<std::string> old_;
};

// The outcome of velto_get_content_length: a length, or code 8 with the
// strerror() text of `cause`.
struct Outcome {
    guint64 length; // 0 when the call fails
    int cause;      // 0 on success, else EINVAL or ERANGE
};

constexpr Outcome Length(guint64 length) {
    return {length, 0};
}
constexpr Outcome Invalid(int cause) {
    return {0, cause};
}

struct LengthCase {
    const char *text;
    Outcome on_32_bit;
    Outcome on_64_bit;
};

// The boundaries of both widths.  strtoul returns the largest value both for
// exactly that value (errno untouched) and on overflow (ERANGE); either is
// refused, and the message says which.
const LengthCase kLengthCases[] = {
    {"4294967294", Length(4294967294u), Length(4294967294u)},
    {"4294967295", Invalid(EINVAL), Length(4294967295u)},
    {" +4294967295", Invalid(EINVAL), Length(4294967295u)},
    {"4294967296", Invalid(ERANGE), Length(4294967296u)},
    {"4294967296abc", Invalid(ERANGE), Length(4294967296u)},
    {"99999999999", Invalid(ERANGE), Length(99999999999u)},
    {"18446744073709551614", Invalid(ERANGE), Length(18446744073709551614u)},
    {"18446744073709551615", Invalid(ERANGE), Invalid(EINVAL)},
    {"18446744073709551616", Invalid(ERANGE), Invalid(ERANGE)},
    {"000000000000000000000004294967296", Invalid(ERANGE), Length(4294967296u)},
};

// Names the case by its text when a parameterised test reports.
void PrintTo(const LengthCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class ContentLengthWidth : public testing::TestWithParam<LengthCase> {};

TEST_P(ContentLengthWidth, GivesThisMachinesAnswer) {
    const LengthCase &c = GetParam();
    const Outcome &expected = kIs64Bit ? c.on_64_bit : c.on_32_bit;
    ScopedVariable variable("CONTENT_LENGTH", c.text);

    GError *error = nullptr;
    // Whatever an earlier call left in errno must not decide the message.
    errno = 0;
    const gulong length = velto_get_content_length(&error);

    EXPECT_EQ(static_cast<guint64>(length), expected.length);
    if (expected.cause == 0) {
        EXPECT_EQ(error, nullptr) << error->message;
    } else {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, VELTO_ERROR);
        EXPECT_EQ(error->code, VELTO_ERROR_INVALID_CONTENT_LENGTH);
        EXPECT_STREQ(error->message, (std::string("Unable to parse Content-Length: ") +
                                      std::strerror(expected.cause))
                                         .c_str());
    }
    g_clear_error(&error);
}

// "4294967296abc" becomes "text_4294967296abc", " +4294967295" "text___4294967295".
std::string CaseName(const testing::TestParamInfo<LengthCase> &info) {
    std::string name = "text_";
    for (const char *p = info.param.text; *p != '\0'; p++)
        name += g_ascii_isalnum(*p) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ContentLengthWidth, testing::ValuesIn(kLengthCases), CaseName);

// The result type's largest value is the one that is refused: a reader built
// for one width and a library built for another would disagree here.
TEST(ContentLengthWidth, LargestAcceptedValueIsOneBelowGulongMax) {
    const std::string below_max = std::to_string(G_MAXULONG - 1);
    ScopedVariable variable("CONTENT_LENGTH", below_max.c_str());
    GError *error = nullptr;
    EXPECT_EQ(velto_get_content_length(&error), G_MAXULONG - 1);
    EXPECT_EQ(error, nullptr);
    g_clear_error(&error);
}

TEST(TypeWidths, MatchThePointerWidth) {
    EXPECT_EQ(sizeof(gulong), sizeof(void *));
    EXPECT_EQ(GLIB_SIZEOF_LONG, sizeof(void *));
    EXPECT_EQ(GLIB_SIZEOF_VOID_P, sizeof(void *));
    EXPECT_EQ(sizeof(guint), 4u);
    EXPECT_EQ(static_cast<guint64>(G_MAXULONG), kIs64Bit ? G_MAXUINT64 : G_MAXUINT32);
}

// Callers declare the record and read its fields, so the offsets are ABI:
// four pointer-sized slots, n_params padded to a pointer on 64-bit machines.
TEST(HeaderRecordLayout, FieldOffsetsForThisWidth) {
    const std::size_t slot = kIs64Bit ? 8 : 4;
    EXPECT_EQ(offsetof(VeltoHeader, value), 0 * slot);
    EXPECT_EQ(offsetof(VeltoHeader, n_params), 1 * slot);
    EXPECT_EQ(offsetof(VeltoHeader, param_names), 2 * slot);
    EXPECT_EQ(offsetof(VeltoHeader, param_values), 3 * slot);
    EXPECT_EQ(sizeof(VeltoHeader), 4 * slot);
    EXPECT_EQ(alignof(VeltoHeader), slot);
}

// The library writes through the same layout: a parse fills each field where
// this program reads it.
TEST(HeaderRecordLayout, LibraryFillsTheFieldsWhereCallersReadThem) {
    VeltoHeader header = {};
    GError *error = nullptr;
    ASSERT_TRUE(velto_parse_header("text/plain; charset=utf-8; format=flowed", &header, &error));
    EXPECT_STREQ(header.value, "text/plain");
    ASSERT_EQ(header.n_params, 2u);
    EXPECT_STREQ(header.param_names[0], "charset");
    EXPECT_STREQ(header.param_names[1], "format");
    EXPECT_EQ(header.param_names[2], nullptr);
    EXPECT_STREQ(header.param_values[0], "utf-8");
    EXPECT_STREQ(header.param_values[1], "flowed");
    EXPECT_EQ(header.param_values[2], nullptr);
    velto_release_header(&header);
    g_clear_error(&error);
}

} // namespace
