#include "platform/process.h"

#include "platform/error_text.h"
#include "platform/failure_text.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <mutex>
#include <set>
extern char** environ;
#endif

namespace lorvane::platform
{
namespace
{

// The program's path is UTF-8 text already (argv holds UTF-8 on every system).
std::string start_failure(const std::string& program, std::error_code ec)
{
    return file_failure_text(FileAction::start_program, utf8_path(program), ec);
}

const char* const NO_PROGRAM = "실행할 프로그램이 지정되지 않았습니다.";

#ifdef _WIN32
// A program that started but whose end or exit code cannot be known: never taken for a success.
std::string unknown_end(const std::string& program, unsigned long error)
{
    return "프로그램이 끝나기를 기다릴 수 없어 결과를 알 수 없습니다: " + program + " (" +
           windows_error_text(error) + ")";
}
#endif

#ifndef _WIN32
// A file descriptor of ours, closed when its owner goes.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    // Closes the descriptor now (nothing when there is none).
    void reset() noexcept
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// posix_spawn's file actions or attributes, made with `Init` and destroyed with `Destroy` when their
// owner goes.
template <class T, int (*Init)(T*), int (*Destroy)(T*)> struct SpawnObject
{
    T value;
    SpawnObject() { Init(&value); }
    ~SpawnObject() { Destroy(&value); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
};
using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Environment strings of the current process with the overrides applied.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> env = current_environment();
    for (const auto& [key, value] : overrides)
        env[key] = value;
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [key, value] : env)
        out.push_back(key + "=" + value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A program's arguments and environment (this process's with the overrides applied) as posix_spawn
// and execve take them: made before the child exists.
struct ProgramStrings
{
    ProgramStrings(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env_overrides)
        : args(argv), env(merged_environment(env_overrides)), arg_ptrs(pointers(args)),
          env_ptrs(pointers(env))
    {
        if (argv.empty())
            throw std::runtime_error(NO_PROGRAM);
    }
    ProgramStrings(const ProgramStrings&) = delete;
    ProgramStrings& operator=(const ProgramStrings&) = delete;

    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> arg_ptrs;
    std::vector<char*> env_ptrs;
};

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_overrides,
            posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes = nullptr)
{
    ProgramStrings program(argv, env_overrides);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, argv[0].c_str(), actions, attributes, program.arg_ptrs.data(),
                                program.env_ptrs.data());
    if (err != 0)
        throw std::runtime_error(start_failure(argv[0], errno_code(err)));
    return pid;
}

// The exit code that a wait status stands for: the exit status, or 128 + the signal that ended it.
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int wait_exit_code(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return exit_code_of(status);
}

// The process groups of the processes run_process runs now, ended by end_started_processes.
std::mutex& running_groups_mutex()
{
    static std::mutex mutex;
    return mutex;
}
std::set<pid_t>& running_groups()
{
    static std::set<pid_t>& groups = *new std::set<pid_t>; // never destroyed: used up to the very end
    return groups;
}

// A running process's group, known to end_started_processes from its start until its end is
// seen (before it is reaped, so that its id is never taken for another's).
class RunningGroup
{
public:
    explicit RunningGroup(bool own_group) : own_group_(own_group) {}
    ~RunningGroup() { ending(pid_); }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

    void started(pid_t pid) const
    {
        pid_ = pid;
        if (!own_group_)
            return;
        std::lock_guard lock(running_groups_mutex());
        running_groups().insert(pid);
    }
    void ending(pid_t pid) const noexcept
    {
        if (!own_group_ || pid <= 0)
            return;
        std::lock_guard lock(running_groups_mutex());
        running_groups().erase(pid);
    }

private:
    bool own_group_;
    mutable pid_t pid_ = -1;
};

#ifdef __linux__
// Starts argv[0] with standard output and error going to `output_fd` and standard input from
// /dev/null, leading a process group of its own when `own_group` is set. The child is killed when
// the thread that starts it ends (PR_SET_PDEATHSIG), which for run_process, whose thread waits for
// the child to its end, is when this process ends: killed or not, it leaves no processor running.
// posix_spawn cannot ask for that, so the child is forked and does only what is safe after a fork
// in a process with threads (system calls on memory prepared before it) up to execve.
pid_t spawn_with_output(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env_overrides, int output_fd,
                        bool own_group)
{
    ProgramStrings program(argv, env_overrides);
    // The child tells why execve failed through this pipe; its closing on execve says it started.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(start_failure(argv[0], errno_code(errno)));
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);
    const pid_t parent = getpid();
    // No signal handler of ours may run in the child before execve; the child restores the mask.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) {
        if (own_group)
            setpgid(0, 0);
        // A parent that died before this was asked for is no longer there to be waited for.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(output_fd, STDOUT_FILENO) < 0 ||
            dup2(output_fd, STDERR_FILENO) < 0) {
            const int error = errno;
            (void)!write(report_write.get(), &error, sizeof error);
            _exit(127);
        }
        for (int signal_number = 1; signal_number < NSIG; ++signal_number)
            signal(signal_number, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        execve(program.arg_ptrs[0], program.arg_ptrs.data(), program.env_ptrs.data());
        const int error = errno;
        (void)!write(report_write.get(), &error, sizeof error);
        _exit(127);
    }
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throw std::runtime_error(start_failure(argv[0], errno_code(fork_error)));
    report_write.reset();
    int error = 0;
    ssize_t got = 0;
    do
        got = read(report_read.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        wait_exit_code(pid);
        throw std::runtime_error(start_failure(argv[0], errno_code(error)));
    }
    return pid;
}
#else
// Starts argv[0] with standard output and error going to `output_fd` and standard input from
// /dev/null, leading a process group of its own when `own_group` is set.
pid_t spawn_with_output(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env_overrides, int output_fd,
                        bool own_group)
{
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.value, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, output_fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    SpawnAttributes attributes;
    if (own_group) {
        posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes.value, 0);
    }
    return spawn(argv, env_overrides, &actions.value, &attributes.value);
}
#endif
#endif

} // namespace

std::map<std::string, std::string> current_environment()
{
    std::map<std::string, std::string> env;
#ifdef _WIN32
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
        const std::wstring entry(p);
        const size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos)
            continue;
        env[wide_to_utf8(entry.substr(0, eq))] = wide_to_utf8(entry.substr(eq + 1));
    }
    if (block)
        FreeEnvironmentStringsW(block);
#else
    for (char** p = environ; p && *p; ++p) {
        const std::string entry(*p);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
#endif
    return env;
}

std::map<std::string, std::string> utf8_locale_override(const std::map<std::string, std::string>& env)
{
#ifdef _WIN32
    // Paths go to and from Windows in UTF-16 whatever the locale, and its C runtime reads no LC_ALL.
    (void)env;
    return {};
#else
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const auto it = env.find(name);
        if (it != env.end() && !it->second.empty()) {
            locale = it->second;
            break;
        }
    }
    const std::string l = lower_ascii(locale);
    if (l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos)
        return {};
    return {{"LC_ALL", "C.UTF-8"}};
#endif
}

std::string windows_command_line(const std::vector<std::string>& argv)
{
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (i > 0)
            line.push_back(' ');
        // "*" and "?" too: java.exe expands an unquoted argument that holds them as a file pattern.
        const bool needs_quotes = arg.empty() || arg.find_first_of(" \t\n\v\"*?") != std::string::npos;
        if (!needs_quotes) {
            line += arg;
            continue;
        }
        line.push_back('"');
        size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                line.append(backslashes * 2 + 1, '\\');
            } else {
                line.append(backslashes, '\\');
            }
            backslashes = 0;
            line.push_back(c);
        }
        line.append(backslashes * 2, '\\');
        line.push_back('"');
    }
    return line;
}

#ifndef _WIN32

void start_detached_process(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env_overrides,
                            std::function<void()> on_end)
{
    const pid_t pid = spawn(argv, env_overrides, nullptr);
    // Reap it whenever it ends, so a finished game leaves no zombie behind while we run.
    std::thread([pid, on_end = std::move(on_end)] {
        wait_exit_code(pid);
        if (on_end)
            on_end();
    }).detach();
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env_overrides,
                          std::chrono::milliseconds time_limit, std::size_t keep_bytes)
{
    const bool limited = time_limit.count() > 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(start_failure(argv.empty() ? "" : argv[0], errno_code(errno)));
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    // A process with a time limit leads a process group of its own, so that whatever it starts is
    // killed with it and nothing keeps the pipe open after the limit.
    const RunningGroup group(limited);
    const pid_t pid = spawn_with_output(argv, env_overrides, write_end.get(), limited);
    group.started(pid);
    write_end.reset(); // the child holds the only writer now: its end closes the pipe
    const int fd = read_end.get();
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    char buffer[8192];
    for (;;) {
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timed_out = true;
                kill(-pid, SIGKILL);
                break;
            }
            pollfd watched{fd, POLLIN, 0};
            const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            append_keeping_last(result.output, std::string_view(buffer, static_cast<size_t>(n)), keep_bytes);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    read_end.reset();
    if (limited && !result.timed_out) {
        // The pipe closed; the process may still be running with its output closed.
        for (;;) {
            int status = 0;
            siginfo_t info{};
            // Looked at without reaping it, so that its group is forgotten before its id is free.
            const int looked = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (looked < 0 && errno != EINTR)
                return result; // reaped by someone else: its end is not ours to know
            if (looked == 0 && info.si_pid == pid)
                group.ending(pid);
            const pid_t done = info.si_pid == pid ? waitpid(pid, &status, WNOHANG) : 0;
            if (done == pid) {
                result.exit_code = exit_code_of(status);
                return result;
            }
            if (done < 0 && errno != EINTR)
                return result;
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timed_out = true;
                kill(-pid, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    group.ending(pid);
    result.exit_code = wait_exit_code(pid);
    return result;
}

void end_started_processes() noexcept
{
    std::lock_guard lock(running_groups_mutex());
    for (const pid_t group : running_groups())
        kill(-group, SIGKILL);
}

#else

namespace
{
// A Windows handle of ours, closed when its owner goes.
class UniqueHandle
{
public:
    explicit UniqueHandle(HANDLE handle = nullptr) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Closes the handle now (nothing when there is none) and takes `handle` instead.
    void reset(HANDLE handle = nullptr) noexcept
    {
        if (handle_)
            CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// The child's environment block (UTF-16, each "name=value" ended by a NUL, one more NUL at the end):
// this process's environment with `overrides` applied. Empty when there are none, so that the child
// inherits ours unchanged.
std::wstring environment_block(const std::map<std::string, std::string>& overrides)
{
    if (overrides.empty())
        return {};
    return windows_environment_block(current_environment(), overrides);
}
} // namespace

namespace
{
// Names as Windows compares them: without regard to letter case, each code unit as its upper case.
struct WindowsNameOrder
{
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        const int order = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                               static_cast<int>(b.size()), TRUE);
        return order == CSTR_LESS_THAN;
    }
};
} // namespace

std::wstring windows_environment_block(const std::map<std::string, std::string>& env,
                                       const std::map<std::string, std::string>& overrides)
{
    // Windows wants the block sorted by name in this order; a name given again in other letters is
    // the same variable, and the override's spelling wins.
    std::map<std::wstring, std::wstring, WindowsNameOrder> sorted;
    for (const auto* from : {&env, &overrides})
        for (const auto& [name, value] : *from) {
            const std::wstring wide = utf8_to_wide(name);
            sorted.erase(wide);
            sorted.emplace(wide, utf8_to_wide(value));
        }
    std::wstring block;
    for (const auto& [name, value] : sorted)
        block += name + L'=' + value + L'\0';
    block += L'\0';
    return block;
}

void start_detached_process(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env_overrides,
                            std::function<void()> on_end)
{
    if (argv.empty())
        throw std::runtime_error(NO_PROGRAM);
    std::wstring command_line = utf8_to_wide(windows_command_line(argv));
    std::wstring env_block = environment_block(env_overrides);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const std::wstring program = utf8_to_wide(argv[0]);
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, env_block.empty() ? nullptr : env_block.data(), nullptr,
                        &startup, &info)) {
        const DWORD error = GetLastError();
        throw std::runtime_error(start_failure(argv[0], windows_error_code(error)));
    }
    CloseHandle(info.hThread);
    if (!info.hProcess || !on_end) {
        if (info.hProcess)
            CloseHandle(info.hProcess); // nobody waits for it
        return;
    }
    std::thread([process = info.hProcess, on_end = std::move(on_end)] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        on_end();
    }).detach();
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env_overrides,
                          std::chrono::milliseconds time_limit, std::size_t keep_bytes)
{
    if (argv.empty())
        throw std::runtime_error(NO_PROGRAM);
    const bool limited = time_limit.count() > 0;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE pipe_read = nullptr, pipe_write = nullptr;
    if (!CreatePipe(&pipe_read, &pipe_write, &sa, 0)) {
        const DWORD error = GetLastError();
        throw std::runtime_error(start_failure(argv[0], windows_error_code(error)));
    }
    const UniqueHandle read_end(pipe_read);
    UniqueHandle write_end(pipe_write);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    // A process with a time limit runs in a job object of its own, so that the processes it starts
    // are ended with it and none keeps the pipe open. It starts suspended and runs only once it is
    // in the job.
    UniqueHandle job;
    if (limited) {
        job.reset(CreateJobObjectW(nullptr, nullptr));
        if (!job) {
            const DWORD error = GetLastError();
            throw std::runtime_error(start_failure(argv[0], windows_error_code(error)));
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    std::wstring command_line = utf8_to_wide(windows_command_line(argv));
    std::wstring env_block = environment_block(env_overrides);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION info{};
    const std::wstring program = utf8_to_wide(argv[0]);
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | (limited ? CREATE_SUSPENDED : 0);
    const BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                   env_block.empty() ? nullptr : env_block.data(), nullptr, &startup, &info);
    const DWORD start_error = ok ? 0 : GetLastError();
    write_end.reset(); // the child holds the only writer now: its end closes the pipe
    if (!ok)
        throw std::runtime_error(start_failure(argv[0], windows_error_code(start_error)));
    const UniqueHandle thread(info.hThread);
    const UniqueHandle process(info.hProcess);
    if (!process) {
        // Started, but with no handle to wait on (Wine does this for a program of its host system):
        // neither its end nor its exit code could be known, and a failure would pass for a success.
        throw std::runtime_error(unknown_end(argv[0], ERROR_INVALID_HANDLE));
    }
    if (limited) {
        if (!AssignProcessToJobObject(job.get(), process.get())) {
            const DWORD error = GetLastError();
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), INFINITE);
            throw std::runtime_error(start_failure(argv[0], windows_error_code(error)));
        }
        ResumeThread(thread.get());
    }
    ProcessResult result;
    // The output is read on a thread of its own, so that the wait below can end at the limit while
    // a read is still pending; ending the job closes the pipe's last writer and the read returns.
    std::thread reader([&result, from = read_end.get(), keep_bytes] {
        char buffer[8192];
        DWORD n = 0;
        while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0)
            append_keeping_last(result.output, std::string_view(buffer, n), keep_bytes);
    });
    DWORD wait_ms = INFINITE;
    if (limited)
        wait_ms = static_cast<DWORD>(std::min<long long>(time_limit.count(), 0x7fffffffLL));
    DWORD waited = WaitForSingleObject(process.get(), wait_ms);
    if (waited == WAIT_TIMEOUT) {
        result.timed_out = true;
        TerminateJobObject(job.get(), 1);
        waited = WaitForSingleObject(process.get(), INFINITE);
    }
    const DWORD wait_error = waited == WAIT_OBJECT_0 ? 0 : GetLastError();
    if (wait_error)
        TerminateProcess(process.get(), 1); // its end is unknown: it is not left running
    if (limited && !result.timed_out)
        TerminateJobObject(job.get(), 1); // what it left running would otherwise keep the pipe open
    reader.join();
    DWORD code = 0;
    const bool known = !wait_error && GetExitCodeProcess(process.get(), &code);
    const DWORD code_error = wait_error ? wait_error : known ? 0 : GetLastError();
    if (!known)
        throw std::runtime_error(unknown_end(argv[0], code_error));
    result.exit_code = static_cast<int>(code);
    return result;
}

void end_started_processes() noexcept
{}

#endif

void append_keeping_last(std::string& tail, std::string_view piece, std::size_t keep_bytes)
{
    if (piece.size() >= keep_bytes) {
        tail.assign(piece.substr(piece.size() - keep_bytes));
        return;
    }
    const std::size_t room = keep_bytes - piece.size();
    if (tail.size() > room)
        tail.erase(0, tail.size() - room);
    tail.append(piece);
}

std::string java_argument_file(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args) {
        text.push_back('"');
        for (const char c : arg) {
            switch (c) {
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\f':
                text += "\\f";
                break;
            default:
                text.push_back(c);
            }
        }
        text += "\"\n";
    }
#ifdef _WIN32
    // The runtime's launcher reads the file's bytes as its narrow command line: in the ANSI code page.
    if (GetACP() == CP_UTF8)
        return text;
    const std::wstring wide = utf8_to_wide(text);
    if (wide.empty())
        return {};
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                            narrow.data(), n, nullptr, &lossy);
    if (n <= 0 || lossy)
        throw std::runtime_error("게임 실행 인수에 이 Windows의 문자 집합(코드 페이지 " +
                                 std::to_string(GetACP()) +
                                 ")으로 나타낼 수 없는 문자가 있어 게임을 시작할 수 없습니다.");
    return narrow;
#else
    return text;
#endif
}

std::vector<std::string> program_arguments(int argc, const char* const* argv)
{
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        throw std::runtime_error("명령줄을 읽을 수 없습니다 (" + windows_error_text(GetLastError()) + ")");
    for (int i = 1; i < count; ++i)
        args.push_back(wide_to_utf8(wide[i]));
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
#endif
    return args;
}

} // namespace lorvane::platform
