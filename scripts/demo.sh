#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Serves the demo page (examples/demo) and the two example CGI programs with
# lighttpd on 127.0.0.1 (port 8080, or a free one if 8080 is taken), sends
# them a GET and a multipart upload with curl and shows both exchanges.  In a
# terminal it then keeps serving until Ctrl-C; otherwise it stops after the
# two requests.  The server is stopped whenever the script ends; Ctrl-C (or
# SIGTERM) is the ordinary way to end it and exits with status 0.
#
#   scripts/demo.sh BUILD_DIR     (BUILD_DIR holds examples/echo.cgi, upload.cgi)
#   scripts/demo.sh --serve BUILD_DIR
#
# With --serve it takes any free port, prints "serving http://127.0.0.1:PORT/"
# once the server answers, sends nothing and serves until it is terminated
# (the browser tests start it so).
set -eu

serve_only=false
if [ "${1:-}" = "--serve" ]; then
    serve_only=true
    shift
fi
build=${1:?usage: scripts/demo.sh [--serve] BUILD_DIR}
page=$(cd "$(dirname "$0")/../examples/demo" && pwd)
for program in echo upload; do
    if [ ! -x "$build/examples/$program.cgi" ]; then
        echo "demo: $build/examples/$program.cgi is missing; build the examples first" >&2
        exit 1
    fi
done

work=$(cd "$build" && pwd)/demo
rm -rf "$work"
mkdir -p "$work/root/cgi-bin" "$work/tmp" "$work/files" "$work/uploads"
cp "$build/examples/echo.cgi" "$build/examples/upload.cgi" "$work/root/cgi-bin/"
cp "$page/index.html" "$page/demo.js" "$page/demo.css" "$work/root/"

port=$(python3 -c '
import socket, sys
s = socket.socket()
try:
    if sys.argv[1] == "true":
        raise OSError
    s.bind(("127.0.0.1", 8080))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])' "$serve_only")
base="http://127.0.0.1:$port"

cat >"$work/lighttpd.conf" <<EOF
server.modules = ("mod_cgi", "mod_setenv", "mod_accesslog")
server.document-root = "$work/root"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/error.log"
accesslog.filename = "$work/access.log"
server.upload-dirs = ("$work/tmp")
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html; charset=utf-8",
                   ".js" => "text/javascript; charset=utf-8",
                   ".css" => "text/css; charset=utf-8")
cgi.assign = (".cgi" => "")
setenv.add-environment = ("UPLOAD_DIR" => "$work/uploads")
EOF

lighttpd -D -f "$work/lighttpd.conf" </dev/null >"$work/lighttpd.out" 2>&1 &
pid=$!
stop() {
    trap - EXIT INT TERM
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
finish() {
    stop
    echo
    echo "demo: server stopped."
    exit 0
}
trap stop EXIT
trap finish INT TERM

tries=0
until curl --silent --max-time 1 --output /dev/null "$base/"; do
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 50 ]; then
        echo "demo: lighttpd did not start; its output and log:" >&2
        cat "$work/lighttpd.out" "$work/error.log" >&2 2>/dev/null || true
        exit 1
    fi
    sleep 0.2
done
if $serve_only; then
    echo "serving $base/"
    wait "$pid" || true
    exit 0
fi
echo "lighttpd serves the demo page at $base/ and the examples at $base/cgi-bin/"
echo "(config: $work/lighttpd.conf; upload.cgi stores files in $work/uploads)"

# Shows one exchange: the request as curl sent it (from its ASCII trace, in
# which a row ends at a CR LF or after 64 bytes, and other unprintable bytes
# show as "."), then the response header block and body as received.
exchange() {
    title=$1
    shift
    rm -f "$work/trace" "$work/head" "$work/body"
    status=0
    curl --silent --show-error --max-time 20 --trace-ascii "$work/trace" \
        --dump-header "$work/head" --output "$work/body" "$@" || status=$?
    echo
    echo "==== $title"
    echo "---- request"
    awk '/^=> Send (header|data)/ { on = 1; next }
         /^(==|<=|=>) / { on = 0; next }
         on { sub(/^[0-9a-f]+: /, ""); printf "%s", $0; if (length($0) < 64) print "" }' \
        "$work/trace"
    echo "---- response"
    tr -d '\r' <"$work/head" 2>/dev/null || true
    cat "$work/body" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        echo "demo: curl failed with status $status" >&2
        exit 1
    fi
}

exchange "GET with a query, answered by echo.cgi" "$base/cgi-bin/echo.cgi?greeting=hello&lang=en"

printf 'Hello from the libvelto demo.' >"$work/files/hello.txt"
printf '\000\001\002\377 some bytes' >"$work/files/bytes.bin"
exchange "multipart/form-data upload of a field and two files, answered by upload.cgi" \
    -F "title=Demo upload" -F "file=@$work/files/hello.txt" \
    -F "data=@$work/files/bytes.bin;type=application/octet-stream" \
    "$base/cgi-bin/upload.cgi"

if [ -t 0 ] && [ -t 1 ]; then
    echo
    echo "Still serving: open $base/ in a browser for the demo page (parse a header"
    echo "value, upload files, see each answer's header block), or try for example"
    echo "  curl -i -X PUT -H 'Content-Type: application/json; charset=utf-8' -d '{\"a\": 1}' $base/cgi-bin/echo.cgi"
    echo "Press Ctrl-C to stop."
    # Ctrl-C runs finish.  A shell that started with SIGINT ignored (as a
    # background job of a non-interactive shell is) cannot trap it, but
    # lighttpd sets its own handler and ends on it: the same stop.
    status=0
    wait "$pid" || status=$?
    if [ "$status" -eq 0 ]; then
        finish
    fi
    echo "demo: lighttpd ended with status $status; its output and log:" >&2
    cat "$work/lighttpd.out" "$work/error.log" >&2 2>/dev/null || true
    exit 1
else
    echo
    echo "No terminal: stopping the server."
fi
