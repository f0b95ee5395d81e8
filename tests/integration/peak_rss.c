/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* peak_rss.c: runs the program that PEAK_RSS_PROGRAM names with this one's
 * arguments, standard streams and environment, and appends its peak
 * resident memory in KiB (getrusage's ru_maxrss, which is VmHWM) as a line
 * to the file PEAK_RSS_REPORT.  Installed as a CGI program, it measures
 * another one under a web server.  The child is forked from this small
 * program, so what it held before its exec adds nothing that counts, and
 * runs without address space randomisation, so that the figure is the same
 * from run to run. */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    const char *program = getenv("PEAK_RSS_PROGRAM");
    const char *report = getenv("PEAK_RSS_REPORT");
    (void)argc;
    if (program == NULL || report == NULL) {
        fputs("peak_rss: PEAK_RSS_PROGRAM and PEAK_RSS_REPORT must be set\n", stderr);
        return 111;
    }
    pid_t child = fork();
    if (child < 0)
        return 111;
    if (child == 0) {
        /* Without address space randomisation, the pages that the loader
         * and the first touches bring in are the same from run to run. */
        personality(ADDR_NO_RANDOMIZE);
        argv[0] = (char *)program;
        execv(program, argv);
        _exit(127);
    }
    /* lighttpd ends a CGI program with SIGTERM once it has its answer;
     * the report must still be written. */
    signal(SIGTERM, SIG_IGN);
    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 111;
    FILE *out = fopen(report, "a");
    if (out == NULL || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0)
        return 111;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
