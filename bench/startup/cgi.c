/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* A minimal CGI program, built once per library: it prints the header block
 * of an answer with the library it is built for.  Running it measures what
 * linking and loading the library adds to every request.
 *
 * Build with exactly one of CGI_WITH_GLIB, CGI_WITH_FLOOR, CGI_WITH_VELTO,
 * CGI_WITH_SOUP or CGI_WITH_GMIME defined.  CGI_WITH_VELTO_REQUEST is the
 * whole of a typical request instead: CONTENT_TYPE read and parsed, the
 * boundary looked up, the header composed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>

#if defined(CGI_WITH_VELTO) || defined(CGI_WITH_VELTO_REQUEST)
#include "velto.h"
#elif defined(CGI_WITH_SOUP)
#include <libsoup/soup.h>
#elif defined(CGI_WITH_GMIME)
#include <gmime/gmime.h>
#elif defined(CGI_WITH_FLOOR)
gchar *floor_strdup(const gchar *text);
#endif

#define TYPE "text/html; charset=utf-8"

int main(void) {
#if defined(CGI_WITH_GLIB)
    gchar *block = g_strdup("Content-Type: " TYPE "\r\n\r\n");
#elif defined(CGI_WITH_FLOOR)
    gchar *block = floor_strdup("Content-Type: " TYPE "\r\n\r\n");
#elif defined(CGI_WITH_VELTO)
    gchar *block = velto_create_response_header(TYPE, NULL, 0);
#elif defined(CGI_WITH_VELTO_REQUEST)
    VeltoHeader header = {0};
    if (!velto_get_content_type(&header, NULL))
        return 1;
    if (velto_get_header_param_value(&header, "boundary") == NULL)
        return 1;
    velto_release_header(&header);
    gchar *block = velto_create_response_header(TYPE, NULL, 0);
#elif defined(CGI_WITH_SOUP)
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", TYPE);
    gchar *block = g_strdup_printf("Content-Type: %s\r\n\r\n",
                                   soup_message_headers_get_one(headers, "Content-Type"));
    soup_message_headers_unref(headers);
#elif defined(CGI_WITH_GMIME)
    g_mime_init();
    GMimeContentType *content_type = g_mime_content_type_parse(NULL, TYPE);
    gchar *type = g_mime_content_type_encode(content_type, NULL);
    gchar *block = g_strdup_printf("Content-Type: %s\r\n\r\n", g_strstrip(type));
    g_free(type);
    g_object_unref(content_type);
#else
#error "define one of CGI_WITH_GLIB, CGI_WITH_FLOOR, CGI_WITH_VELTO, CGI_WITH_SOUP, CGI_WITH_GMIME"
#endif
    if (block == NULL)
        return 1;
    fputs(block, stdout);
    g_free(block);
    return 0;
}
