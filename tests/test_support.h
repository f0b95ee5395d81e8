// Helpers shared by the unit tests.
#ifndef VELTO_TEST_SUPPORT_H
#define VELTO_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velto.h"

namespace velto_test {

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters of a filled record, in order, read through n_params and
// checked against the NULL terminators the record promises.
inline Params params_of(const VeltoHeader &header) {
    Params params;
    for (guint i = 0; i < header.n_params; i++)
        params.emplace_back(header.param_names[i], header.param_values[i]);
    if (header.n_params > 0) {
        EXPECT_EQ(header.param_names[header.n_params], nullptr);
        EXPECT_EQ(header.param_values[header.n_params], nullptr);
    } else {
        EXPECT_EQ(header.param_names, nullptr);
        EXPECT_EQ(header.param_values, nullptr);
    }
    return params;
}

// Checks that error holds exactly one error of the library's domain with
// this code and message, then frees it.
inline void expect_error(GError *&error, int code, const std::string &message) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, g_quark_from_string("velto"));
    EXPECT_EQ(error->domain, VELTO_ERROR);
    EXPECT_EQ(error->code, code);
    EXPECT_EQ(std::string(error->message), message);
    g_clear_error(&error);
}

// Sets (or, with nullopt, unsets) an environment variable for the lifetime
// of the object and restores its earlier state afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace velto_test

#endif
