/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* library_answer.c: what the library makes of a header text, for the browser
 * tests to hold the page's rendering against.
 *
 *   library_answer TEXT [NAME]
 *
 * Parses TEXT with velto_parse_header() and prints one JSON object:
 *   {"value": "...", "params": [["name", "value"], ...], "lookup": "..."|null}
 * where "lookup" is velto_get_header_param_value() of NAME (null without
 * NAME), or, when TEXT does not parse,
 *   {"error": {"domain": "velto", "code": 5, "message": "..."}}
 */
#include <stdio.h>

#include <glib.h>
#include <velto.h>

static void print_string(const char *text) {
    if (text == NULL) {
        fputs("null", stdout);
        return;
    }
    putchar('"');
    for (const unsigned char *c = (const unsigned char *)text; *c != '\0'; c++) {
        if (*c == '"' || *c == '\\')
            printf("\\%c", *c);
        else if (*c < 0x20 || *c == 0x7f)
            printf("\\u%04x", *c);
        else
            putchar(*c);
    }
    putchar('"');
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fputs("usage: library_answer TEXT [NAME]\n", stderr);
        return 2;
    }
    VeltoHeader record = {0};
    GError *error = NULL;
    if (!velto_parse_header(argv[1], &record, &error)) {
        fputs("{\"error\": {\"domain\": ", stdout);
        print_string(g_quark_to_string(error->domain));
        printf(", \"code\": %d, \"message\": ", error->code);
        print_string(error->message);
        fputs("}}\n", stdout);
        g_error_free(error);
        return 0;
    }
    fputs("{\"value\": ", stdout);
    print_string(record.value);
    fputs(", \"params\": [", stdout);
    for (guint i = 0; i < record.n_params; i++) {
        fputs(i == 0 ? "[" : ", [", stdout);
        print_string(record.param_names[i]);
        fputs(", ", stdout);
        print_string(record.param_values[i]);
        putchar(']');
    }
    fputs("], \"lookup\": ", stdout);
    print_string(argc == 3 ? velto_get_header_param_value(&record, argv[2]) : NULL);
    fputs("}\n", stdout);
    velto_release_header(&record);
    return 0;
}
