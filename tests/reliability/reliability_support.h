#pragma once
// Helpers of the reliability tests: the stand-in's data (generated once at build time, copied per
// test because serving it writes into it), child processes that can be killed with everything they
// started, and digests of whole folders.

#include "platform/status.h"
#include "standin/servers.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// A private copy of the generated stand-in data, and the stand-in servers on free ports.
struct StandinCopy
{
    StandinCopy();

    TempDir dir{"lorvane-reliability"};
    std::filesystem::path data = dir / "standin";
    std::unique_ptr<standin::Standin> servers;
};

// A program started in a process group of its own, its output going to files.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& output_dir,
          const std::vector<std::string>& extra_env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // SIGKILL to the whole group: the program and anything it started (a processor's JVM).
    void kill_group();
    // SIGKILL to the program alone, as when it is killed from outside by its process id.
    void kill_program();
    // Waits for the program to end. True when it ended by the SIGKILL of kill_group.
    bool wait_killed();
    // Waits for the program to end; its exit code, -1 when a signal ended it.
    int wait_exit();
    // Whether a line of standard output so far equals or starts with `text`.
    bool printed(const std::string& text) const;
    // Polls until printed(text) or the program ends; false when it ended first.
    bool wait_for_line(const std::string& text, std::chrono::milliseconds limit);
    bool running();
    std::string out() const;
    std::string err() const;

private:
    int pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Relative path ('/' separated) to SHA-1 of every regular file under `dir`, temporary files
// included; symbolic links are not followed.
std::map<std::string, std::string> tree_digests(const std::filesystem::path& dir);

// Every file or folder under `dir` with one of our temporary names.
std::vector<std::string> temp_files_under(const std::filesystem::path& dir);

// Request path ("/x/y") to SHA-1 of every file a folder server serves from `root`.
std::map<std::string, std::string> served_digests(const std::filesystem::path& root);

// Runs `body` on `count` threads at once (each gets its index) and waits for all of them.
void run_together(size_t count, const std::function<void(size_t)>& body);

} // namespace lorvane::test
