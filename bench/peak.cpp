// lorvane-bench-peak REPORT PROGRAM [ARG]...: runs PROGRAM and writes its peak resident memory to
// REPORT ("max_rss_kb=N"), exiting as PROGRAM did (128 + the signal when killed).
//
// The kernel carries a process's high-water mark across exec: a program the harness starts directly
// (posix_spawn shares the harness's memory until the exec) reports the harness's peak when that is the
// larger. This small program forks a new process, whose count starts from nothing, so the figure
// wait4 gives is the program's own (and that of children it waited for).

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: lorvane-bench-peak REPORT PROGRAM [ARG]...\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("lorvane-bench-peak: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "lorvane-bench-peak: cannot start %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t got;
    do
        got = wait4(pid, &status, 0, &usage);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        std::perror("lorvane-bench-peak: wait4");
        return 2;
    }
    if (FILE* report = std::fopen(argv[1], "w")) {
        std::fprintf(report, "max_rss_kb=%ld\n", usage.ru_maxrss);
        std::fclose(report);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
