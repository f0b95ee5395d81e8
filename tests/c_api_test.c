/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* The public header and the library, used from C as a C caller would. */
/* Strict C99 declares no POSIX function; setenv() is POSIX.1-2008's. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velto.h>

/* Shared by all the tests; main() turns it into the exit status. */
static int failures;

/* A failed check is reported and counted but does not end the test, so the checks after it still
   run. cond is evaluated once and may therefore be the call under test itself. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            failures++;                                                                            \
        }                                                                                          \
    } while (0)

static void test_parse_and_lookup(void) {
    VeltoHeader header = {0};
    GError *error = NULL;

    CHECK(velto_parse_header("multipart/form-data; boundary=AaB03x", &header, &error));
    CHECK(error == NULL);
    CHECK(strcmp(header.value, "multipart/form-data") == 0);
    CHECK(header.n_params == 1);
    CHECK(strcmp(header.param_names[0], "boundary") == 0);
    /* The array ends in NULL, which g_strfreev() relies on when the header is released. */
    CHECK(header.param_names[1] == NULL);
    /* The lookup ignores ASCII case, so BOUNDARY finds the parameter stored as boundary. */
    CHECK(strcmp(velto_get_header_param_value(&header, "BOUNDARY"), "AaB03x") == 0);
    velto_release_header(&header);
    CHECK(header.value == NULL && header.n_params == 0 && header.param_names == NULL &&
          header.param_values == NULL);
}

static void test_errors(void) {
    VeltoHeader header = {0};
    GError *error = NULL;

    /* The parameter b has no "=", which makes it malformed. */
    CHECK(!velto_parse_header("a; b", &header, &error));
    CHECK(g_error_matches(error, VELTO_ERROR, VELTO_ERROR_MALFORMED_PARAM));
    /* A quark stands for one string, so this pins the domain's name as well as its macro. */
    CHECK(error != NULL && error->domain == g_quark_from_string("velto"));
    CHECK(error != NULL &&
          strcmp(error->message, "Header parameter is incorrectly formatted:  b") == 0);
    /* Also resets error to NULL, as GLib expects before the variable is passed to another call. */
    g_clear_error(&error);
    CHECK(header.value == NULL);

    /* Without a place for the error, the return value alone reports the failure. */
    CHECK(!velto_parse_header(NULL, NULL, NULL));
}

static void test_request(void) {
    VeltoHeader header = {0};
    GError *error = NULL;
    gchar *method;
    gchar *block;

    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_LENGTH", "17", 1);
    setenv("CONTENT_TYPE", "application/json; charset=utf-8", 1);

    method = velto_get_request_method(&error);
    CHECK(method != NULL && strcmp(method, "POST") == 0);
    g_free(method);
    CHECK(velto_get_content_length(&error) == 17);
    CHECK(velto_get_content_type(&header, &error));
    /* One check covers the three calls above, since they share error. */
    CHECK(error == NULL);
    CHECK(strcmp(velto_get_header_param_value(&header, "charset"), "utf-8") == 0);
    velto_release_header(&header);

    /* strtoul() by itself would accept "-5" and wrap it to a huge number; the library has to
       refuse it. */
    setenv("CONTENT_LENGTH", "-5", 1);
    errno = 0;
    CHECK(velto_get_content_length(&error) == 0);
    CHECK(g_error_matches(error, VELTO_ERROR, VELTO_ERROR_INVALID_CONTENT_LENGTH));
    g_clear_error(&error);

    block = velto_create_response_header("text/html", NULL, 5);
    CHECK(block != NULL &&
          strcmp(block, "Content-Type: text/html\r\nContent-Length: 5\r\n\r\n") == 0);
    g_free(block);
    /* The CR would end the Content-Type line early, so the value is refused before a block is
       allocated and there is nothing to free. */
    CHECK(velto_create_response_header("text/html\r\nX: y", NULL, 0) == NULL);
}

int main(void) {
    test_parse_and_lookup();
    test_errors();
    test_request();
    if (failures != 0)
        fprintf(stderr, "%d checks failed\n", failures);
    /* The count itself is not returned: an exit status keeps only 8 bits on POSIX, so 256 failures
       would read as success. */
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
