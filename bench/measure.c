/* Runs a command and appends one line about it to a file:
 *   wall_s user_s sys_s maxrss_kib wchar_bytes write_calls exit_code
 * wchar and write_calls come from the ended process's /proc/<pid>/io, read while it is a
 * zombie, so they count every byte it handed to write(2) and its kin.
 *
 *   measure OUT_FILE COMMAND [ARG...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: measure OUT_FILE COMMAND [ARG...]\n");
        return 2;
    }
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    siginfo_t info;
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            perror("waitid");
            return 2;
        }
    }
    const double wall = Now() - start;
    unsigned long long wchar = 0, syscw = 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
    FILE* io = fopen(path, "r");
    if (io != NULL) {
        char line[128];
        while (fgets(line, sizeof line, io) != NULL) {
            sscanf(line, "wchar: %llu", &wchar);
            sscanf(line, "syscw: %llu", &syscw);
        }
        fclose(io);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) {
        perror("wait4");
        return 2;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = fopen(argv[1], "a");
    if (out == NULL) {
        perror(argv[1]);
        return 2;
    }
    fprintf(out, "%.6f %.6f %.6f %ld %llu %llu %d\n", wall,
            (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6,
            (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss,
            wchar, syscw, code);
    fclose(out);
    return code;
}
