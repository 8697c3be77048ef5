/*
 * Starts programs for the tests, watches and kills them, and turns folders into maps that can be
 * compared. A child's exit status can be collected from the system only once, so the methods that
 * collect it set `reaped_` and later calls answer from the stored status. Output is read by
 * reopening the files the child writes, which works while it runs and after it has ended.
 */
#include "reliability_support.h"

#include "platform/files.h"
#include "platform/hashing.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace lorvane::test
{
namespace fs = std::filesystem;

StandinCopy::StandinCopy()
{
    fs::copy(LORVANE_STANDIN_DATA, data, fs::copy_options::recursive);
    standin::ServeOptions options;
    // Port 0 lets the system pick free ports, so several copies can serve at the same time.
    options.files_port = options.accounts_port = options.upstream_port = 0;
    servers = std::make_unique<standin::Standin>(data, options);
    servers->start();
}

Child::Child(const std::vector<std::string>& argv, const fs::path& output_dir,
             const std::vector<std::string>& extra_env)
    : out_(output_dir / "child-out.txt"), err_(output_dir / "child-err.txt")
{
    fs::create_directories(output_dir);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new group numbered like its own process id. That is what lets
    // kill_group() signal -pid_ without hitting the test itself.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    // The pointers are taken only once `env_text` is complete, since adding to it could move the
    // strings. They must stay valid until posix_spawn returns.
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);

    // args[0] is used as a path, with no search through PATH. The error comes back as the return
    // value.
    const int error = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child()
{
    // Killing before waiting keeps the destructor from blocking on a live program. Once collected,
    // the id may belong to another process and is not signalled.
    if (!reaped_) {
        kill_group();
        waitpid(pid_, &status_, 0);
    }
}

void Child::kill_group()
{
    ::kill(-pid_, SIGKILL);
}

void Child::kill_program()
{
    ::kill(pid_, SIGKILL);
}

bool Child::running()
{
    if (reaped_)
        return false;
    // With WNOHANG the call returns 0 while the program still runs and its id once it has ended.
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

bool Child::wait_killed()
{
    if (!reaped_) {
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    // True after either kill method; a crash through another signal gives false.
    return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
}

int Child::wait_exit()
{
    if (!reaped_) {
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string Child::out() const
{
    return platform::read_file(out_);
}

std::string Child::err() const
{
    return platform::read_file(err_);
}

bool Child::printed(const std::string& text) const
{
    // Reads the file afresh on each call. With "step 1\nstep 2" written so far, "step 1" is found
    // but "step 2" is not until its newline arrives.
    const std::string output = out();
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            break; // a line still being written does not count
        if (output.compare(start, text.size(), text) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool Child::wait_for_line(const std::string& text, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (printed(text))
            return true;
        // The program may have written the line and ended after the check above, so the output is
        // looked at once more.
        if (!running())
            return printed(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::map<std::string, std::string> tree_digests(const fs::path& dir)
{
    std::map<std::string, std::string> digests;
    if (!fs::exists(dir))
        return digests;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            digests[entry.path().lexically_relative(dir).generic_string()] =
                platform::file_hex_digest(entry.path(), platform::HashKind::sha1);
    }
    return digests;
}

std::vector<std::string> temp_files_under(const fs::path& dir)
{
    std::vector<std::string> found;
    if (!fs::exists(dir))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (platform::is_temp_name(entry.path().filename()))
            found.push_back(entry.path().lexically_relative(dir).generic_string());
    return found;
}

std::map<std::string, std::string> served_digests(const fs::path& root)
{
    std::map<std::string, std::string> digests;
    // "mods/x.jar" becomes "/mods/x.jar".
    for (const auto& [path, sha1] : tree_digests(root))
        digests["/" + path] = sha1;
    return digests;
}

void run_together(size_t count, const std::function<void(size_t)>& body)
{
    std::vector<std::thread> threads;
    // An exception leaving `body` on its thread would end the whole process.
    for (size_t i = 0; i < count; ++i)
        threads.emplace_back(body, i);
    for (auto& t : threads)
        t.join();
}

} // namespace lorvane::test
