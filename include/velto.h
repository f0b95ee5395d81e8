/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* velto.h: CGI request and header-value helpers on GLib.
 *
 * Conventions used throughout this header:
 *
 * - Every string the library hands over comes from GLib's allocator.  A
 *   "(transfer full)" result belongs to the caller, who frees it with g_free().
 *   A "(transfer none)" result is lent from a record and stays valid until
 *   that record is released or refilled; never free or modify it.
 * - A VeltoHeader is allocated by the caller (usually a zero-initialised
 *   local, `VeltoHeader h = { 0 };`).  A successful parse fills it with strings
 *   and arrays that the record owns; velto_release_header() frees them and
 *   empties the record.  A failed parse leaves the record exactly as it was.
 *   Filling does not release earlier contents: release before reusing.
 * - An operation that can fail takes a trailing `GError **error`, which may be
 *   NULL.  On failure it sets the error once, in the VELTO_ERROR domain with a
 *   VeltoError code and a fixed English message, and returns FALSE, 0 or NULL.
 *   On success the error is left untouched.
 * - Nothing is decoded: header values are byte strings; white-space trimming
 *   and case-insensitive comparison are ASCII only.
 * - The library keeps no state between calls except its cached error domain,
 *   which is safe under concurrent first use.  The environment readers must
 *   not race with code that changes the process environment.
 */
#ifndef VELTO_H
#define VELTO_H

#include <glib.h>

G_BEGIN_DECLS

/**
 * VELTO_ERROR:
 *
 * The error domain of every GError raised by the library: GLib's quark of the
 * string "velto".
 */
#define VELTO_ERROR (g_quark_from_static_string("velto"))

/**
 * VeltoError:
 * @VELTO_ERROR_NULL_HEADER: the record pointer is NULL.
 * @VELTO_ERROR_INVALID_STRING: the header text is NULL or empty.
 * @VELTO_ERROR_MALFORMED_HEADER: nothing is left of the header text once a
 *   trailing CR LF is dropped; the message quotes the text as passed.
 * @VELTO_ERROR_MALFORMED_FIELD: the main value could not be taken from the
 *   first segment (reserved; no input raises it).
 * @VELTO_ERROR_MALFORMED_PARAM: a parameter segment holds no "="; the message
 *   quotes the segment untrimmed.
 * @VELTO_ERROR_NO_REQUEST_METHOD: "REQUEST_METHOD" is not set.
 * @VELTO_ERROR_NO_CONTENT_LENGTH: "CONTENT_LENGTH" is unset or empty.
 * @VELTO_ERROR_INVALID_CONTENT_LENGTH: "CONTENT_LENGTH" is zero, negative,
 *   not a number or out of range.
 * @VELTO_ERROR_NO_CONTENT_TYPE: "CONTENT_TYPE" is unset or empty.
 *
 * Codes of the VELTO_ERROR domain.  0 is not a code of this domain.
 */
typedef enum {
    VELTO_ERROR_NULL_HEADER = 1,
    VELTO_ERROR_INVALID_STRING = 2,
    VELTO_ERROR_MALFORMED_HEADER = 3,
    VELTO_ERROR_MALFORMED_FIELD = 4,
    VELTO_ERROR_MALFORMED_PARAM = 5,
    VELTO_ERROR_NO_REQUEST_METHOD = 6,
    VELTO_ERROR_NO_CONTENT_LENGTH = 7,
    VELTO_ERROR_INVALID_CONTENT_LENGTH = 8,
    VELTO_ERROR_NO_CONTENT_TYPE = 9
} VeltoError;

/**
 * VeltoHeader:
 * @value: the main value, trimmed, without any leading "Field-Name:".
 * @n_params: the number of parameters.
 * @param_names: (array length=n_params) (nullable): NULL-terminated parameter
 *   names, in the order of the text; NULL when there are none.
 * @param_values: (array length=n_params) (nullable): NULL-terminated parameter
 *   values, unquoted; `param_values[i]` belongs to `param_names[i]`.
 *
 * A parsed header value.  The layout is part of the ABI.  The empty record
 * has every field zero or NULL.  Names may repeat; nothing is merged.
 */
typedef struct {
    gchar *value;
    guint n_params;
    gchar **param_names;
    gchar **param_values;
} VeltoHeader;

/**
 * velto_parse_header:
 * @header_string: the text to parse, such as
 *   "multipart/form-data; boundary=AaB03x"; not modified.
 * @header: the caller's record, expected empty; filled on success, untouched
 *   on failure.
 * @error: (nullable): return location for a #GError.
 *
 * Parses a header value of the form `[Name:] value *( ";" name "=" value )`
 * with an optional final CR LF.  Everything up to the first ":" of the first
 * segment is dropped; the main value is trimmed.  The main value ends at the
 * first ";", quotes or not; each parameter then ends at the next ";", except
 * that a value opening with a double quote runs on past any ";" to its
 * closing quote (so `filename="a;b.txt"` stays whole).  Each parameter name
 * and value is trimmed and then loses one pair of surrounding double quotes;
 * backslashes are ordinary bytes.  One malformed parameter fails the whole
 * parse.
 *
 * Errors: %VELTO_ERROR_NULL_HEADER when @header is NULL (tested first);
 * %VELTO_ERROR_INVALID_STRING when @header_string is NULL or empty;
 * %VELTO_ERROR_MALFORMED_HEADER when it is exactly CR LF;
 * %VELTO_ERROR_MALFORMED_PARAM when a parameter segment holds no "=".
 *
 * Returns: TRUE on success, FALSE on failure.
 */
gboolean velto_parse_header(const gchar *header_string, VeltoHeader *header, GError **error);

/**
 * velto_get_header_param_value:
 * @header: (nullable): a filled record.
 * @name: (nullable): the parameter name, compared without regard to ASCII case.
 *
 * Looks up the first parameter called @name.
 *
 * Returns: (transfer none) (nullable): the record's own value string, or NULL
 *   when @header or @name is NULL, @name is empty, the record has no
 *   parameters or none matches.
 */
const gchar *velto_get_header_param_value(const VeltoHeader *header, const gchar *name);

/**
 * velto_release_header:
 * @header: (nullable): a record, filled or empty.
 *
 * Frees the strings and arrays that @header owns and leaves every field zero
 * or NULL.  The record itself is not freed.  Does nothing for NULL; releasing
 * an empty record is harmless.
 */
void velto_release_header(VeltoHeader *header);

/**
 * velto_get_request_method:
 * @error: (nullable): return location for a #GError.
 *
 * Reads "REQUEST_METHOD" from the environment at the moment of the call.  The
 * method is neither validated nor changed in case; an empty value is returned
 * as an empty string.
 *
 * Errors: %VELTO_ERROR_NO_REQUEST_METHOD when the variable is unset.
 *
 * Returns: (transfer full) (nullable): a new string, or NULL on failure.
 */
gchar *velto_get_request_method(GError **error);

/**
 * velto_get_content_length:
 * @error: (nullable): return location for a #GError.
 *
 * Reads "CONTENT_LENGTH" from the environment and converts it as strtoul()
 * does in base 10: leading white space and a "+" are accepted, conversion
 * stops at the first byte that is not a digit.  The range is that of #gulong,
 * which is 32 bits wide on 32-bit machines.
 *
 * Errors: %VELTO_ERROR_NO_CONTENT_LENGTH when the variable is unset or empty;
 * %VELTO_ERROR_INVALID_CONTENT_LENGTH when the value is 0, negative, has no
 * digits, or reaches the largest #gulong (overflow).  The message names the
 * cause: strerror(ERANGE) on overflow, strerror(EINVAL) otherwise.  A zero-length
 * body is therefore reported as an error: tell it from a missing variable by
 * the code.
 *
 * Returns: the body length in bytes, or 0 on failure.
 */
gulong velto_get_content_length(GError **error);

/**
 * velto_get_content_type:
 * @header: the caller's record, expected empty; filled on success, untouched
 *   on failure.
 * @error: (nullable): return location for a #GError.
 *
 * Reads "CONTENT_TYPE" from the environment and parses it into @header with
 * velto_parse_header(), whose errors reach the caller unchanged.
 *
 * Errors: %VELTO_ERROR_NULL_HEADER when @header is NULL (the environment is
 * then not read); %VELTO_ERROR_NO_CONTENT_TYPE when the variable is unset or
 * empty; %VELTO_ERROR_MALFORMED_HEADER or %VELTO_ERROR_MALFORMED_PARAM from
 * the parser.
 *
 * Returns: TRUE on success, FALSE on failure.
 */
gboolean velto_get_content_type(VeltoHeader *header, GError **error);

/**
 * velto_create_response_header:
 * @content_type: the Content-Type value; required.
 * @cache_control: (nullable): the Cache-Control value, or NULL to leave the
 *   line out; an empty text still gives the line.
 * @content_length: the body length, or 0 to leave the Content-Length line out.
 *
 * Composes the header block that begins a CGI response: the Content-Type,
 * Content-Length and Cache-Control lines in that order and the empty line,
 * each ended by CR LF.  Values are inserted byte for byte.  A value carrying a
 * CR or LF byte would end its line early and let the rest pass as further
 * headers or as the body, so such input is refused.
 *
 * Returns: (transfer full) (nullable): the block, or NULL when @content_type
 *   is NULL or either text contains a CR or LF byte.
 */
gchar *velto_create_response_header(const gchar *content_type, const gchar *cache_control,
                                    guint content_length);

G_END_DECLS

#endif /* VELTO_H */
