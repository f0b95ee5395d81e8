// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The error domain of the library.
#include "internal.h"

#include <atomic>

namespace {

// 0 is never a valid quark, so it marks "not looked up yet".  Constant
// initialisation keeps this out of the static-initialiser list, and an atomic
// word makes concurrent first calls safe: each may ask GLib, whose quark table
// is locked and hands every caller the same value, and each stores that value.
constinit std::atomic<GQuark> cached_domain{0};

} // namespace

GQuark velto_error_quark() noexcept {
    GQuark quark = cached_domain.load(std::memory_order_relaxed);
    if (G_UNLIKELY(quark == 0)) {
        quark = g_quark_from_static_string("velto");
        cached_domain.store(quark, std::memory_order_relaxed);
    }
    return quark;
}

void velto_set_error(GError **error, VeltoError code, const gchar *message) noexcept {
    if (error == nullptr)
        return;
    // "%s" rather than g_set_error_literal: the same message, and one GLib
    // symbol less for the loader to look up in every process.
    g_set_error(error, velto_error_quark(), code, "%s", message);
}

void velto_set_error_quoting(GError **error, VeltoError code, const gchar *prefix,
                             std::string_view text) noexcept {
    if (error == nullptr)
        return;
    // "%.*s" copies exactly the bytes of the view; its precision is an int,
    // so a longer text (only possible past 2 GiB) goes through a copy.
    if (text.size() <= G_MAXINT) {
        g_set_error(error, velto_error_quark(), code, "%s%.*s", prefix,
                    static_cast<int>(text.size()), text.data());
        return;
    }
    gchar *copy = velto_copy_view(text);
    g_set_error(error, velto_error_quark(), code, "%s%s", prefix, copy);
    g_free(copy);
}
