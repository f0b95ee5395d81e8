/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* The least a shared object on GLib can be: one exported function that wraps
 * g_strdup.  Its start-up cost is the floor for any such library. */
#include <glib.h>

__attribute__((visibility("default"))) gchar *floor_strdup(const gchar *text);

gchar *floor_strdup(const gchar *text) {
    return g_strdup(text);
}
