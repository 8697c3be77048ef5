#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::platform
{

// Starts argv[0] with the remaining elements as its arguments, without a shell. The child inherits
// the working directory, the environment (with `env_overrides` applied) and the standard streams.
// Returns once the process has started; nobody waits for it but a detached thread of ours, which
// reaps it (so that it leaves no zombie) and then calls `on_end`, if given. Should this process end
// first, `on_end` is never called. Throws std::runtime_error when it cannot be started.
void start_detached_process(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env_overrides = {},
                            std::function<void()> on_end = {});

// Runs a process to its end and collects what it printed (standard output and error together): the
// last `keep_bytes` of it, so that a child printing without end costs no more memory than that.
// With a time limit above zero, a process still running when it expires is killed together with
// the processes it started (its process group on POSIX, a job object on Windows), and the result
// says so. On Linux the process is killed when this process ends, however it ends.
inline constexpr std::size_t PROCESS_OUTPUT_KEPT = 64 * 1024;
struct ProcessResult
{
    int exit_code = -1; // the exit status, or 128 + signal number when a signal ended it
    std::string output;
    bool timed_out = false; // killed at the time limit
};
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env_overrides = {},
                          std::chrono::milliseconds time_limit = std::chrono::milliseconds::zero(),
                          std::size_t keep_bytes = PROCESS_OUTPUT_KEPT);

// Ends, with everything they started, the processes that run_process is running with a time limit
// (each leads a process group of its own), for a program that leaves while one may still run: on
// Linux each is also killed when this process ends in any way, but whatever it started only by
// this. On Windows their job objects end them when this process's handles close.
void end_started_processes() noexcept;

// Appends `piece` to `tail`, keeping only its last `keep_bytes`.
void append_keeping_last(std::string& tail, std::string_view piece, std::size_t keep_bytes);

// The locale override a child needs so that it can open paths beyond ASCII: when the effective
// character-type locale of `env` (LC_ALL, else LC_CTYPE, else LANG; unset means "C") is not a
// UTF-8 one, {"LC_ALL", "C.UTF-8"}; otherwise nothing. On Windows always nothing: paths go to and
// from its programs in UTF-16 whatever the locale, and its C runtime reads no LC_ALL.
std::map<std::string, std::string> utf8_locale_override(const std::map<std::string, std::string>& env);
std::map<std::string, std::string> current_environment();

// One Windows command line that the C runtime's argument splitting (CommandLineToArgvW and the
// MSVC startup code) turns back into exactly `argv`: each element quoted when it is empty or holds
// blanks, quotes, "*" or "?" (java.exe expands those in an unquoted argument as a file pattern),
// backslashes doubled only where they precede a quote.
std::string windows_command_line(const std::vector<std::string>& argv);

// The content of a Java argument file ("java @file") that the Java launcher reads back as exactly
// `args`, each one argument whatever it holds (blanks, quotes, backslashes, "#", "@", "*", "?",
// line breaks; none is expanded): each on a line of its own in double quotes, with backslash,
// quote, LF, CR, tab and form feed escaped. In the character set the launcher reads the file in:
// UTF-8, and on Windows the ANSI code page (as the runtime's own narrow command line); an argument
// with a character that code page lacks is refused with std::runtime_error.
std::string java_argument_file(const std::vector<std::string>& args);

#ifdef _WIN32
// The environment block CreateProcessW takes (UTF-16, each "name=value" ended by a NUL, one more
// NUL at the end): `env` with `overrides` applied.
std::wstring windows_environment_block(const std::map<std::string, std::string>& env,
                                       const std::map<std::string, std::string>& overrides);
#endif

// This program's arguments after its name, as UTF-8: on Windows read from the wide command line
// (GetCommandLineW), never from the ANSI `argv` that `main` receives; elsewhere `argv` itself.
std::vector<std::string> program_arguments(int argc, const char* const* argv);

} // namespace lorvane::platform
