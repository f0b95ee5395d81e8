# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""upload.cgi's memory: its peak for uploads of 10 bytes, 1 MiB and
256 MiB under a web server, measured by the peak_rss program (native
builds), and a 64 MiB upload under QEMU with a guest address space that a
program holding the body cannot keep to (a cross build for mipsel)."""

import hashlib
import http.client
import json
import os
import time

import exchange
from exchange import (CD, GNU_TIME, MIB, Failure, describe, direct_env, expect, file_part,
                      multipart, run_direct, run_program)

# The guest's address space for the memory-limit upload (QEMU's -R), half
# the body.  It bounds everything the guest maps, its code, stack and heap,
# and nothing of QEMU's own.  QEMU itself is left without a limit: its own
# address space changes from one run to the next (glibc gives QEMU's RCU
# thread a malloc arena, reserving 128 MiB to align 64, before or after the
# main thread maps its 128 MiB translation buffer; the peak of this upload
# was 255, 286 or 318 MiB in 20 runs), so a ulimit -v of 293 MiB on the
# whole emulator failed now and then, before the guest ran.
GUEST_MEMORY = "32M"
QEMU_MEMORY_GROWTH_KIB = 512
# upload.cgi's memory on top of what a 10-byte upload needs: the rest of its
# buffers, for any size of upload (its manual lists them), and
# the pages of the shared libraries that the longer run touches, which the
# kernel maps in 64 KiB at a time, more or fewer of them as the page cache
# stands (up to 140 KiB over the buffers seen on a loaded machine).  Holding
# even the 1 MiB body would be 1024 KiB more.
UPLOAD_MEMORY_BOUND_KIB = 384
# In a sanitized build, ASan's fake stacks (detect_stack_use_after_return)
# give each call the next frame of a ring of up to 1 MiB per frame size, so
# the pages touched grow with the number of reads until the rings are used
# up, and the number of reads depends on how the server hands the body on
# (1312 KiB seen on a loaded machine).  Holding the 256 MiB body would still
# be far over this.
SANITIZED_MEMORY_BOUND_KIB = 16 * 1024


def upload_stream(server, path, size):
    """Uploads one file part of size bytes, made on the fly, and returns the
    answer, the expected SHA-256 and the seconds it took."""
    boundary = b"velto-large-upload"
    head = (b"--" + boundary + b"\r\n" + CD % b"image" + b'; filename="image.bin"\r\n'
            b"Content-Type: application/octet-stream\r\n\r\n")
    tail = b"\r\n--" + boundary + b"--\r\n"
    block = bytes(range(256)) * 4096  # 1 MiB
    digest = hashlib.sha256()
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    started = time.monotonic()
    connection.putrequest("POST", path)
    connection.putheader("Content-Type", "multipart/form-data; boundary=" + boundary.decode())
    connection.putheader("Content-Length", str(len(head) + size + len(tail)))
    connection.endheaders()
    connection.send(head)
    left, number = size, 0
    while left > 0:
        # Each MiB different, so that a lost or repeated one shows.
        chunk = (b"%08d" % number + block[8:])[:left]
        digest.update(chunk)
        connection.send(chunk)
        left -= len(chunk)
        number += 1
    connection.send(tail)
    response = connection.getresponse()
    body = response.read()
    seconds = time.monotonic() - started
    connection.close()
    return response.status, body, digest.hexdigest(), seconds


def run_memory_cases(run, server, bound):
    """upload.cgi's peak memory for a file of 10 bytes, and for uploads of
    1 MiB and 256 MiB: the larger ones may need no more than the bound on
    top of the first."""
    baseline = []
    for size in (10, MIB, 256 * MIB):
        with run.case("memory: upload.cgi's peak for a %s upload" % (
                "10-byte" if size < MIB else "%d MiB" % (size // MIB))):
            if size >= MIB and not baseline:
                raise Failure("no peak of the 10-byte upload to compare with")
            memory_case(server, size, bound, baseline)


def memory_case(server, size, bound, baseline):
    runs = len(server.peaks())
    exchange.record("POST /cgi-bin/upload-peak.cgi, a file part of %d bytes" % size, "see below")
    status, body, digest, seconds = upload_stream(server, "/cgi-bin/upload-peak.cgi", size)
    exchange.TRANSCRIPT[-1][1] = "%d: %s" % (status, exchange.shown(body))
    expect("status", status, 200)
    answer = json.loads(body)
    expect("parts", answer["parts"],
           [{"name": "image", "filename": "image.bin",
             "content_type": "application/octet-stream", "content_type_params": [],
             "size": size, "sha256": digest, "stored_as": "image.bin"}])
    expect("stored size", os.path.getsize(os.path.join(server.uploads, "image.bin")), size)
    server.clear_uploads()
    peak = server.next_peak(runs)
    if not baseline:
        baseline.append(peak)
        return
    print("%s: %d MiB upload in %.2f s (%.0f MiB/s); upload.cgi's peak memory %d KiB, "
          "%d KiB over a 10-byte upload's %d KiB"
          % (type(server).__name__.lower(), size // MIB, seconds, size / MIB / seconds,
             peak, peak - baseline[0], baseline[0]))
    if peak - baseline[0] > bound:
        raise Failure("upload.cgi's peak memory for %d MiB is %d KiB, %d KiB over a "
                      "10-byte upload's, more than the bound of %d KiB"
                      % (size // MIB, peak, peak - baseline[0], bound))


def run_memory_limit_case(run, upload, hold_body, server, default_limit):
    with run.case("memory: a 64 MiB upload under QEMU with %s of guest address space"
                  % GUEST_MEMORY):
        memory_limit_case(upload, hold_body, server, default_limit)


def memory_limit_case(upload, hold_body, server, default_limit):
    """A 64 MiB firmware image to upload.cgi under QEMU, whose guest has
    32 MiB of address space: upload.cgi stores it; a program that holds the
    body cannot even start reading it."""
    boundary = exchange.DIRECT_BOUNDARY
    image = hashlib.sha256(b"firmware").digest() * (2 * MIB)  # 64 MiB
    body = multipart(boundary, [file_part(b"image", b"firmware.bin", image)])
    env = {"CONTENT_LENGTH": str(len(body)), "UPLOAD_DIR": server.uploads}
    # The default limit (upload.c's DEFAULT_MAX_BODY) is made for such an
    # image; where it is set lower, the limit is raised to the image.
    if len(body) > default_limit:
        env["UPLOAD_MAX_BODY"] = str(len(body))
    emulator = server.emulator[:1] + ["-R", GUEST_MEMORY] + server.emulator[1:]
    # QEMU's peak memory, for a 10-byte upload and for this one, through
    # GNU time, which forks nothing larger than itself (Debian package time).
    measure = os.path.exists(GNU_TIME)
    peaks = []
    if measure:
        small = multipart(boundary, [file_part(b"image", b"small.bin", b"0123456789")])
        status, text, result = run_direct(upload, emulator, dict(env, CONTENT_LENGTH=str(
            len(small))), small, peaks)
        expect("10 bytes under a memory limit", status, 200)
        server.clear_uploads()
    started = time.monotonic()
    status, text, result = run_direct(upload, emulator, env, body, peaks if measure else None)
    seconds = time.monotonic() - started
    if status != 200:
        raise Failure("64 MiB under a memory limit: %d %r %r" % (status, text, result.stderr))
    stored = json.loads(text)["parts"][0]
    expect("64 MiB under a memory limit", (stored["size"], stored["sha256"], stored["stored_as"]),
           (len(image), hashlib.sha256(image).hexdigest(), "firmware.bin"))
    with open(os.path.join(server.uploads, "firmware.bin"), "rb") as f:
        expect("stored image", hashlib.sha256(f.read()).hexdigest(),
               hashlib.sha256(image).hexdigest())
    server.clear_uploads()
    # It must fail at its allocation, under the same emulator: a QEMU that
    # could not start would fail too, and prove nothing.
    held = run_program(emulator + [hold_body], direct_env(env), body)
    refused = "hold_body: cannot allocate %d bytes" % len(body)
    if held.returncode != 1 or refused not in held.stderr.decode("utf-8", "replace"):
        raise Failure("a program holding the body: expected exit status 1 and %r, %s"
                      % (refused, describe(held)))
    print("64 MiB upload under QEMU with %s of guest address space: stored in %.2f s; "
          "a program holding the body fails (%s)"
          % (GUEST_MEMORY, seconds, held.stderr.decode().strip()))
    if measure:
        print("QEMU's peak memory running upload.cgi: %d KiB for 10 bytes, %d KiB for 64 MiB "
              "(%d KiB more)" % (peaks[0], peaks[1], peaks[1] - peaks[0]))
        # QEMU translates more of the program for the larger upload, so the
        # bound here is looser than the native one; holding the body would
        # be 64 MiB more.
        if peaks[1] - peaks[0] > QEMU_MEMORY_GROWTH_KIB:
            raise Failure("QEMU's peak memory grew by %d KiB for 64 MiB, more than %d KiB"
                          % (peaks[1] - peaks[0], QEMU_MEMORY_GROWTH_KIB))
    else:
        print("QEMU's peak memory not measured: %s not installed (Debian package time)"
              % GNU_TIME)


