// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Operations on a filled VeltoHeader: parameter lookup and release.
#include "internal.h"

const gchar *velto_get_header_param_value(const VeltoHeader *header, const gchar *name) {
    if (header == nullptr || name == nullptr || name[0] == '\0' || header->n_params == 0)
        return nullptr;
    // The count, not the terminator, bounds the scan.
    for (guint i = 0; i < header->n_params; i++) {
        if (g_ascii_strcasecmp(header->param_names[i], name) == 0)
            return header->param_values[i];
    }
    return nullptr;
}

void velto_release_header(VeltoHeader *header) {
    if (header == nullptr)
        return;
    header->n_params = 0;
    g_clear_pointer(&header->value, g_free);
    g_clear_pointer(&header->param_names, g_strfreev);
    g_clear_pointer(&header->param_values, g_strfreev);
}
