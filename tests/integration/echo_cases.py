# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""echo.cgi through a web server: what the library makes of a request's
method, query, content type and body, as echo.cgi answers it in JSON.
Each row: (name, URL, curl's arguments, the check of the answer)."""

import urllib.parse

from exchange import body_bytes, check_echo, check_headers, check_refusal, expect, multipart

ECHO = "/cgi-bin/echo.cgi"
BINARY = bytes(range(256)) * 64  # every byte value, CR LF and "--" included
TEXT = "Grüße\r\nfrom the test\n".encode("utf-8")
QUOTED = b"velto=boundary 1:2 (quoted)"
QUOTED_TYPE = 'text/html; Charset="a;b"; q=1; charset=second'
MALFORMED = {"code": 5, "name": "VELTO_ERROR_MALFORMED_PARAM",
             "message": "Header parameter is incorrectly formatted:  charset"}


class Samples:
    """The files that the echo and upload cases send, written once."""

    def __init__(self, client):
        self.text = client.file("greeting.txt", TEXT)
        self.binary = client.file("blob", BINARY)
        self.empty = client.file("empty.txt", b"")
        self.raw_bytes = b"raw \x00\x01\xff\xfe bytes\r\n"
        self.raw = client.file("raw.bin", self.raw_bytes)
        # curl's own multipart form of a field and three files.
        self.fields = ["-F", "note=plain field", "-F", "greeting=@" + self.text,
                       "-F", "blob=@%s;type=application/x-velto-test" % self.binary,
                       "-F", "empty=@%s;filename=nothing.txt" % self.empty]
        # A quoted boundary holding characters that need the quotes.
        self.quoted_body = multipart(QUOTED, [
            ([b'Content-Disposition: form-data; name="title"'], b"A title"),
            ([b'content-disposition: form-data; name="doc"; filename="r\xc3\xa9sum\xc3\xa9.bin"',
              b"Content-Type: application/octet-stream"], BINARY),
        ])
        self.quoted_type = 'multipart/form-data; boundary="%s"' % QUOTED.decode()
        self.quoted = client.file("quoted.multipart", self.quoted_body)


def check_put(server, doc):
    def check(r):
        if server.refuses_put:
            # BusyBox httpd 1.38: the server's answer; echo.cgi never ran.
            server.check_refused_put(r)
        elif type(server).__name__ == "Busybox":
            # BusyBox httpd (1.35 to 1.37) sets CONTENT_LENGTH for a POST
            # only; for other methods it passes HTTP_CONTENT_LENGTH, so a
            # CGI program sees no body.
            check_echo(r, "PUT", b"", "application/json", [("charset", "UTF-8")])
        else:
            check_echo(r, "PUT", doc, "application/json", [("charset", "UTF-8")])
    return check


def check_lookup(name, value, query):
    def check(r):
        answer = check_echo(r, "POST", b"x", "text/html",
                            [("Charset", "a;b"), ("q", "1"), ("charset", "second")], query)
        expect("echo lookup " + name, answer["lookup"], {"name": name, "value": value})
    return check


def check_header_text(header_text, want, query):
    def check(r):
        answer = check_echo(r, "GET", b"", query=query)
        expect("echo header", answer["header"], dict(want, text=header_text))
        # The name is looked up in that text alone: one "lookup" in the answer.
        expect("echo lookup beside header", "lookup" in answer, False)
    return check


def check_malformed(r):
    check_headers(r, 400, "application/json")
    answer = r.json()
    answer.pop("query")  # unset or empty, as the server passes it
    expect("echo refusal", answer, {"method": "POST", "content_type_text": "text/plain; charset",
                                    "error": MALFORMED})


def check_curl_form(r):
    """The boundary that curl chose, as the library found it, opens and
    closes the body."""
    check_headers(r, 200, "application/json")
    answer = r.json()
    boundary = answer["boundary"]
    expect("echo params", answer["params"], [{"name": "boundary", "value": boundary}])
    expect("echo content_type", answer["content_type"], "multipart/form-data")
    sent = body_bytes(answer)
    expect("echo length", answer["length"], len(sent))
    expect("multipart body start", sent[: len(boundary) + 4], b"--%s\r\n" % boundary.encode())
    expect("multipart body end", sent[-len(boundary) - 6:], b"--%s--\r\n" % boundary.encode())


def rows(client, server, samples, limit):
    """The table; limit is echo.cgi's MAX_BODY."""
    form = b"a=1&b=two+words&c=%26%3D"
    doc = '{"name": "Zoë", "values": [1, 2.5, null], "quote": "\\"\\\\"}'.encode("utf-8")
    at_limit = client.file("limit.bin", b"x" * limit)
    over = client.file("over.bin", b"x" * (limit + 1))
    octets = ["--header", "Content-Type: application/octet-stream"]
    table = [
        ("echo: GET with a query string", ECHO + "?name=velto&list=a%2Cb&empty=", ["--get"],
         lambda r: check_echo(r, "GET", b"", query="name=velto&list=a%2Cb&empty=")),
        ("echo: a urlencoded POST", ECHO, ["--data-binary", form],
         lambda r: check_echo(r, "POST", form, "application/x-www-form-urlencoded")),
        ("echo: an empty POST (Content-Length: 0)", ECHO, ["--data-binary", ""],
         lambda r: check_echo(r, "POST", b"", "application/x-www-form-urlencoded")),
        ("echo: a PUT of JSON with a charset", ECHO,
         ["--request", "PUT", "--data-binary", doc,
          "--header", "Content-Type: application/json; charset=UTF-8"], check_put(server, doc)),
    ]
    # The lookup by a name from the query, regardless of ASCII case, finds
    # the first parameter of that name; a quoted ";" stays in its value.
    for name, value in [("CHARSET", "a;b"), ("q", "1"), ("Q", "1"), ("absent", None),
                        ("a b", None)]:
        query = "lookup=" + name.replace(" ", "+")
        table.append(("echo: the lookup of %r in a content type" % name, ECHO + "?" + query,
                      ["--data-binary", "x", "--header", "Content-Type: " + QUOTED_TYPE],
                      check_lookup(name, value, query)))
    table.append(("echo: no lookup asked", ECHO,
                  ["--data-binary", "x", "--header", "Content-Type: " + QUOTED_TYPE],
                  lambda r: expect("echo lookup unasked", r.json()["lookup"], None)))
    # A header text from the query, parsed on its own, or its error.
    for what, header_text, lookup, want in [
        ("a header text from the query", 'multipart/form-data; Boundary="x;y"', "boundary",
         {"value": "multipart/form-data", "params": [{"name": "Boundary", "value": "x;y"}],
          "lookup": {"name": "boundary", "value": "x;y"}}),
        ("a header text from the query that does not parse", "text/plain; charset", "charset",
         {"error": MALFORMED}),
    ]:
        query = urllib.parse.urlencode({"header": header_text, "lookup": lookup})
        table.append(("echo: " + what, ECHO + "?" + query, ["--get"],
                      check_header_text(header_text, want, query)))
    table += [
        ("echo: a content type that does not parse (400, the library's error)", ECHO,
         ["--data-binary", "x", "--header", "Content-Type: text/plain; charset"],
         check_malformed),
        ("echo: bytes that are not UTF-8, without a content type", ECHO,
         ["--data-binary", "@" + samples.raw, "--header", "Content-Type:"],
         lambda r: expect("echo body_encoding",
                          check_echo(r, "POST", samples.raw_bytes)["body_encoding"], "latin1")),
        ("echo: a multipart form as curl writes it", ECHO, samples.fields, check_curl_form),
        ("echo: a form with a quoted boundary", ECHO,
         ["--data-binary", "@" + samples.quoted,
          "--header", "Content-Type: " + samples.quoted_type],
         lambda r: check_echo(r, "POST", samples.quoted_body, "multipart/form-data",
                              [("boundary", QUOTED.decode())])),
        # The size limit: exactly MAX_BODY is taken, one byte more is refused.
        ("echo: a body of MAX_BODY (%d) bytes, its limit" % limit, ECHO,
         ["--data-binary", "@" + at_limit] + octets,
         lambda r: check_echo(r, "POST", b"x" * limit, "application/octet-stream")),
        ("echo: a body of MAX_BODY + 1 bytes", ECHO, ["--data-binary", "@" + over] + octets,
         lambda r: check_refusal(r, 413, str(limit + 1))),
    ]
    return table


def run_cases(run, client, server, samples, limit):
    run.cases(rows(client, server, samples, limit),
              lambda row: row[3](client.request(row[1], *row[2])))
