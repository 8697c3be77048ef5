#pragma once

// Runs a command-line program through the POSIX shell and keeps what it wrote (POSIX only: the
// Windows tests start their programs through CreateProcessW).

#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace lorvane::test
{

// What a command-line program left: its exit status (-1 when it did not exit normally) and what it
// wrote to standard output and standard error.
struct CliRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// `arg` as one word for the POSIX shell: in single quotes, each single quote of its own as '\''.
inline std::string shell_quoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `program` with `args`, its standard input from /dev/null, and returns its exit status and
// output; the output passes through out.txt and err.txt in `scratch`, which are overwritten.
inline CliRun run_cli(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch)
{
    std::string line = shell_quoted(program);
    for (const auto& a : args)
        line += " " + shell_quoted(a);
    const std::filesystem::path out = scratch / "out.txt";
    const std::filesystem::path err = scratch / "err.txt";
    line += " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string()) + " </dev/null";
    CliRun r;
    const int raw = std::system(line.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = platform::read_file(out);
    r.err = platform::read_file(err);
    return r;
}

} // namespace lorvane::test
