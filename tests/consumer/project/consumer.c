/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* A program as a user of the installed library writes it: only velto.h and
 * the flags that pkg-config or CMake's package config hand out. */
#include <stdio.h>

#include <velto.h>

int main(void) {
    VeltoHeader type = {0};
    GError *error = NULL;

    if (!velto_parse_header("multipart/form-data; boundary=AaB03x", &type, &error)) {
        fprintf(stderr, "parse failed: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    printf("value: %s\n", type.value);
    printf("boundary: %s\n", velto_get_header_param_value(&type, "Boundary"));
    velto_release_header(&type);

    if (velto_parse_header("text/html; charset", &type, &error)) {
        fprintf(stderr, "a parameter without '=' was accepted\n");
        return 1;
    }
    printf("error: %s %d %s: %s\n", g_quark_to_string(error->domain), error->code,
           g_error_matches(error, VELTO_ERROR, VELTO_ERROR_MALFORMED_PARAM) ? "matches" : "differs",
           error->message);
    g_clear_error(&error);

    gchar *head = velto_create_response_header("text/plain", NULL, 2);
    gchar *shown = g_strescape(head, NULL);
    printf("response: %s\n", shown);
    g_free(shown);
    g_free(head);
    return 0;
}
