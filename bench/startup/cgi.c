/* A minimal CGI program, built once per library: it reads CONTENT_TYPE,
 * takes its main value with the library it is built for and prints the
 * header block of an answer of that type.  Running it measures what linking
 * and loading the library adds to every request.
 *
 * Build with exactly one of CGI_WITH_GLIB, CGI_WITH_FLOOR, CGI_WITH_VELTO,
 * CGI_WITH_SOUP or CGI_WITH_GMIME defined. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>

#if defined(CGI_WITH_VELTO)
#include "velto.h"
#elif defined(CGI_WITH_SOUP)
#include <libsoup/soup.h>
#elif defined(CGI_WITH_GMIME)
#include <gmime/gmime.h>
#elif defined(CGI_WITH_FLOOR)
gchar *floor_strdup(const gchar *text);
#endif

int main(void) {
    const char *type = getenv("CONTENT_TYPE");
    if (type == NULL || type[0] == '\0')
        type = "text/plain; charset=utf-8";

#if defined(CGI_WITH_VELTO)
    VeltoHeader header = {0};
    if (!velto_parse_header(type, &header, NULL))
        return 1;
    gchar *block = velto_create_response_header(header.value, NULL, 0);
    velto_release_header(&header);
    if (block == NULL)
        return 1;
    fputs(block, stdout);
    g_free(block);
#else
#if defined(CGI_WITH_GLIB)
    gchar *value = g_strndup(type, strcspn(type, ";"));
#elif defined(CGI_WITH_FLOOR)
    gchar *value = floor_strdup(type);
    value[strcspn(value, ";")] = '\0';
#elif defined(CGI_WITH_SOUP)
    const char *semi = strchr(type, ';');
    GHashTable *params = soup_header_parse_semi_param_list(semi != NULL ? semi + 1 : "");
    soup_header_free_param_list(params);
    gchar *value = g_strndup(type, strcspn(type, ";"));
#elif defined(CGI_WITH_GMIME)
    g_mime_init();
    GMimeContentType *content_type = g_mime_content_type_parse(NULL, type);
    gchar *value = g_mime_content_type_get_mime_type(content_type);
    g_object_unref(content_type);
#else
#error "define one of CGI_WITH_GLIB, CGI_WITH_FLOOR, CGI_WITH_VELTO, CGI_WITH_SOUP, CGI_WITH_GMIME"
#endif
    printf("Content-Type: %s\r\n\r\n", value);
    g_free(value);
#endif
    return 0;
}
