#include "platform/files.h"

#include "platform/failure_text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace lorvane::platform
{
namespace fs = std::filesystem;

namespace
{

unsigned long process_id()
{
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

bool process_running(unsigned long pid)
{
    if (pid == process_id())
        return true;
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The process id in a name from temp_path_beside (".<target>.<pid>-<n>-<r>.part"); 0 when the name
// is not of that form.
unsigned long temp_name_owner(const std::string& name)
{
    if (!is_temp_name(name))
        return 0;
    const std::string stem = name.substr(0, name.size() - 5);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return 0;
    const std::string tail = stem.substr(dot + 1);
    const size_t dash = tail.find('-');
    const std::string pid = tail.substr(0, dash);
    if (dash == std::string::npos || pid.empty() || pid.size() > 9 ||
        pid.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoul(pid);
}

bool flush_to_disk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

} // namespace

std::string read_file(const fs::path& path)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(file_failure_text(FileAction::read, path, errno_code(errno)));
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error(file_failure_text(FileAction::read, path, errno_code(errno)));
    return data;
}

fs::path temp_path_beside(const fs::path& target)
{
    static std::atomic<unsigned long> counter{0};
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::string name = "." + target.filename().string() + "." + std::to_string(process_id()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() % 1000000) +
                             ".part";
    return target.parent_path() / name;
}

bool is_temp_name(const fs::path& name)
{
    const std::string text = name.filename().string();
    return text.size() > 6 && text.front() == '.' && text.ends_with(".part");
}

void remove_abandoned_temp_files(const fs::path& dir, bool recursive)
{
    std::vector<fs::path> abandoned;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& entry) {
        const unsigned long owner = temp_name_owner(entry.path().filename().string());
        if (owner != 0 && !process_running(owner))
            abandoned.push_back(entry.path());
        return owner != 0;
    };
    if (recursive) {
        fs::recursive_directory_iterator it(dir, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (consider(*it))
                it.disable_recursion_pending(); // a temporary folder goes as a whole
    } else {
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            consider(*it);
    }
    for (const auto& path : abandoned)
        fs::remove_all(path, ec);
}

void commit_file(const fs::path& temp, const fs::path& target)
{
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        remove_quietly(temp);
        throw std::runtime_error(file_failure_text(FileAction::move, temp, target, ec));
    }
}

void remove_quietly(const fs::path& path) noexcept
{
    std::error_code ec;
    fs::remove(path, ec);
}

void write_file_atomic(const fs::path& path, std::string_view data)
{
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            throw std::runtime_error(file_failure_text(FileAction::create_folder, path.parent_path(), ec));
    }
    const fs::path temp = temp_path_beside(path);
    std::FILE* file = std::fopen(temp.string().c_str(), "wb");
    if (!file)
        throw std::runtime_error(file_failure_text(FileAction::write, temp, errno_code(errno)));
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size() && flush_to_disk(file);
    int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && !closed)
        write_errno = errno;
    if (!written || !closed) {
        remove_quietly(temp);
        throw std::runtime_error(file_failure_text(FileAction::write, path, errno_code(write_errno)));
    }
    commit_file(temp, path);
}

fs::path safe_join(const fs::path& base, std::string_view relative)
{
    const std::string text(relative);
    if (text.empty() || text.find('\0') != std::string::npos)
        throw std::runtime_error("받아들일 수 없는 경로입니다 (비어 있거나 이름이 아닙니다): \"" + text +
                                 "\"");
    const fs::path rel = fs::path(text);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() || text.front() == '/' ||
        text.front() == '\\')
        throw std::runtime_error("받아들일 수 없는 경로입니다 (상대 경로가 아닙니다): \"" + text + "\"");
    for (const auto& part : rel) {
        const std::string segment = part.string();
        if (segment == ".." || segment.find('\\') != std::string::npos ||
            segment.find(':') != std::string::npos)
            throw std::runtime_error("받아들일 수 없는 경로입니다 (폴더 밖을 가리킵니다): \"" + text + "\"");
    }
    const fs::path joined = (base / rel).lexically_normal();
    const fs::path base_normal = (base / "").lexically_normal();
    const std::string joined_text = joined.string();
    const std::string base_text = base_normal.string();
    if (joined_text.size() <= base_text.size() || joined_text.compare(0, base_text.size(), base_text) != 0)
        throw std::runtime_error("받아들일 수 없는 경로입니다 (폴더 밖을 가리킵니다): \"" + text + "\"");
    return joined;
}

} // namespace lorvane::platform
