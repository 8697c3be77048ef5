/*
 * Starts programs with posix_spawnp, waits for them and turns their end into times, exit codes and
 * memory figures. The Child constructor sets up the three standard streams, the working directory
 * and the environment; read_line then serves lines from the stdout pipe, and wait() reaps the
 * process and keeps the result, so that stop(), the destructor and later calls know the process is
 * gone. run_child puts these steps together for programs that simply run to their end. The
 * remaining functions read figures from /proc or from a report file.
 */
#include "child.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane::bench
{

namespace
{

// Builds the child's environment as KEY=value strings from the harness's own, going through a map
// so that each name occurs once.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Everything here talks to loopback servers: no proxy may stand in between.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        env.erase(proxy);
    // Overrides come after the proxy names are erased, so a caller can still set a proxy on
    // purpose. An empty value removes the variable instead of setting it to nothing.
    for (const auto& [key, value] : overrides) {
        if (value.empty())
            env.erase(key);
        else
            env[key] = value;
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : env)
        out.push_back(key + "=" + value);
    return out;
}

double seconds(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

} // namespace

std::vector<std::string> peak_wrapped(const std::filesystem::path& bin, const std::filesystem::path& report,
                                      const std::vector<std::string>& argv)
{
    std::vector<std::string> wrapped = {(bin / "lorvane-bench-peak").string(), report.string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

long peak_report_kb(const std::filesystem::path& report)
{
    std::ifstream in(report);
    std::string line;
    if (std::getline(in, line) && line.rfind("max_rss_kb=", 0) == 0)
        return std::strtol(line.c_str() + 11, nullptr, 10);
    throw std::runtime_error("no peak memory report in " + report.string());
}

long process_status_kb(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon keeps a field name from matching a longer one that starts the same way. strtol
    // then skips the blanks before the number and stops at the unit.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

double process_cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or a closing
    // parenthesis, so counting fields starts after the last one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("cannot read the CPU time of process " + std::to_string(pid));
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    // The kernel counts in clock ticks: at 100 ticks a second, utime 200 and stime 50 give 2.5
    // seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options)
    : watch_(options.watch_peak_memory)
{
    if (argv.empty())
        throw std::invalid_argument("no program to start");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string output =
        options.output_file.empty() ? std::string("/dev/null") : options.output_file.string();
    int pipe_fds[2] = {-1, -1};
    // O_CLOEXEC closes both original pipe ends when the program starts. The copy that dup2 makes
    // on stdout does not carry the flag, so it is the one end the child keeps.
    if (options.capture_stdout) {
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    if (!options.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    // The pointer arrays only borrow the text of argv and env_text, which therefore have to live
    // until posix_spawnp returns. Both arrays end in a null pointer, as exec requires.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> env_text = child_environment(options.env);
    std::vector<char*> env;
    for (const auto& e : env_text)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    // Taken before the spawn, so wall_seconds and the first-paint time include the cost of
    // starting the process.
    started_ = Clock::now();
    const int rc = posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The harness must give up its copy of the write end, or read_line would not see the end of
    // the output after the child exits.
    if (pipe_fds[1] >= 0)
        close(pipe_fds[1]);
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        if (pipe_fds[0] >= 0)
            close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    stdout_fd_ = pipe_fds[0];
}

Child::~Child()
{
    // A child not yet waited for is killed and reaped here, so an exception in the harness leaves
    // neither a running program nor a zombie.
    if (!done_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_fd_ >= 0)
        close(stdout_fd_);
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        if (stdout_fd_ < 0)
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd fd{stdout_fd_, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the top, where the deadline decides
        // whether to wait again.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(stdout_fd_);
            stdout_fd_ = -1;
            // Output that ends without a newline still counts as a last line; the next call finds
            // no descriptor and returns nullopt.
            if (!pending_.empty()) {
                std::string line = std::move(pending_);
                pending_.clear();
                return line;
            }
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

ChildResult Child::wait()
{
    if (done_)
        return result_;
    std::atomic<bool> running{true};
    std::atomic<long> peak{0};
    std::thread sampler;
    // VmHWM can no longer be read once the process is gone, so a thread samples it every 5 ms
    // while wait4 blocks. A failed reading is -1 and does not replace the peak.
    if (watch_)
        sampler = std::thread([&] {
            while (running) {
                const long hwm = process_status_kb(pid_, "VmHWM");
                if (hwm > peak)
                    peak = hwm;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    int status = 0;
    rusage usage{};
    pid_t got;
    do
        got = wait4(pid_, &status, 0, &usage);
    while (got < 0 && errno == EINTR);
    const auto ended = Clock::now();
    // The sampler uses locals of this function by reference, so it has to be joined before the
    // function returns.
    running = false;
    if (sampler.joinable())
        sampler.join();
    done_ = true;
    result_.wall_seconds = std::chrono::duration<double>(ended - started_).count();
    // A process ended by SIGKILL, signal 9, is reported as 137.
    result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result_.max_rss_kb = usage.ru_maxrss;
    result_.own_peak_kb = peak;
    result_.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return result_;
}

ChildResult Child::stop()
{
    // After reaping, the process number may belong to another process, so no signal is sent once
    // done_ is set.
    if (!done_)
        kill(pid_, SIGTERM);
    return wait();
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options, bool must_succeed)
{
    Child child(argv, options);
    const ChildResult result = child.wait();
    if (must_succeed && result.exit_code != 0) {
        std::string text = "failed (exit " + std::to_string(result.exit_code) + "):";
        for (const auto& a : argv)
            text += " " + a;
        if (!options.output_file.empty())
            text += " (its output: " + options.output_file.string() + ")";
        throw std::runtime_error(text);
    }
    return result;
}

} // namespace lorvane::bench
