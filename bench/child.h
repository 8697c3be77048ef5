#pragma once
// Child processes for the benchmarks: started without a shell, timed on the steady clock, their
// peak resident memory and CPU time read from the kernel.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lorvane::bench
{

using Clock = std::chrono::steady_clock;

struct ChildOptions
{
    std::map<std::string, std::string> env; // set (or, with an empty value, removed) in the child
    std::filesystem::path cwd;              // empty: the harness's own
    std::filesystem::path output_file;      // stdout and stderr go here; empty: /dev/null
    bool capture_stdout = false;            // stdout to a pipe read with read_line (stderr: output_file)
    bool watch_peak_memory = false;         // sample VmHWM while it runs (its own, not its children's)
};

struct ChildResult
{
    int exit_code = -1;      // 128 + signal when killed
    double wall_seconds = 0; // start to reaped
    long max_rss_kb = 0;     // the kernel's figure at exit: carries the harness's own peak (see peak_wrapped)
    long own_peak_kb = 0;    // VmHWM of the process itself, sampled (watch_peak_memory)
    double cpu_seconds = 0;  // user + system
};

class Child
{
public:
    Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    // The next line of its stdout (capture_stdout), or nullopt at end or after `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Waits until it ends.
    ChildResult wait();
    // SIGTERM, then waits.
    ChildResult stop();

private:
    pid_t pid_ = -1;
    Clock::time_point started_;
    int stdout_fd_ = -1;
    std::string pending_;
    bool watch_ = false;
    bool done_ = false;
    ChildResult result_;
};

// Runs to the end and returns the result; throws when it exits non-zero and `must_succeed`.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {},
                      bool must_succeed = true);

// `argv` run through lorvane-bench-peak (in `bin`), which writes the program's own peak resident
// memory to `report`: what wait4 tells of a program the harness starts directly includes the
// harness's high-water mark, which the kernel carries across exec.
std::vector<std::string> peak_wrapped(const std::filesystem::path& bin, const std::filesystem::path& report,
                                      const std::vector<std::string>& argv);
// The figure lorvane-bench-peak wrote, in kB; throws when there is none.
long peak_report_kb(const std::filesystem::path& report);

// CPU seconds (user + system) a running process has used so far, from /proc/<pid>/stat.
double process_cpu_seconds(pid_t pid);
// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when unreadable.
long process_status_kb(pid_t pid, const char* field);

} // namespace lorvane::bench
