/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* Wall time of two programs in interleaved pairs: each pair runs both, one
 * after the other, the first of the pair alternating from pair to pair, so
 * that whatever the machine does meanwhile weighs on both alike.  Each run is
 * exec to exit, with standard input read from INPUT, standard output thrown
 * away and this program's environment.
 *
 * usage: pairs N INPUT A B
 *
 * Prints N lines "nsA nsB", and fails when a run does not exit with 0. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long run_once(const char *program, const posix_spawn_file_actions_t *actions) {
    char *argv[] = {(char *)program, NULL};
    pid_t pid;
    int status;
    long long started = now_ns();
    if (posix_spawn(&pid, program, actions, NULL, argv, environ) != 0) {
        fprintf(stderr, "pairs: cannot run %s\n", program);
        exit(2);
    }
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "pairs: %s failed\n", program);
        exit(2);
    }
    return now_ns() - started;
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: pairs N INPUT A B\n");
        return 2;
    }
    long n = strtol(argv[1], NULL, 10);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, argv[2], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (long i = 0; i < n; i++) {
        long long a, b;
        if (i % 2 == 0) {
            a = run_once(argv[3], &actions);
            b = run_once(argv[4], &actions);
        } else {
            b = run_once(argv[4], &actions);
            a = run_once(argv[3], &actions);
        }
        printf("%lld %lld\n", a, b);
    }
    posix_spawn_file_actions_destroy(&actions);
    return 0;
}
