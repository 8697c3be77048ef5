#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace lorvane::platform
{
namespace fs = std::filesystem;

namespace
{

std::string describe_errno(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

unsigned long process_id()
{
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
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
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string() + ": " + describe_errno(errno));
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    return data;
}

fs::path temp_path_beside(const fs::path& target)
{
    static std::atomic<unsigned long> counter{0};
    static thread_local std::mt19937_64 random(std::random_device{}() ^
                                               static_cast<unsigned long>(
                                                   std::chrono::steady_clock::now().time_since_epoch().count()));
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

void commit_file(const fs::path& temp, const fs::path& target)
{
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        remove_quietly(temp);
        throw std::runtime_error("cannot move " + temp.string() + " to " + target.string() + ": " + ec.message());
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
            throw std::runtime_error("cannot create " + path.parent_path().string() + ": " + ec.message());
    }
    const fs::path temp = temp_path_beside(path);
    std::FILE* file = std::fopen(temp.string().c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + temp.string() + ": " + describe_errno(errno));
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size() && flush_to_disk(file);
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        remove_quietly(temp);
        throw std::runtime_error("cannot write " + path.string() + ": " + describe_errno(write_errno));
    }
    commit_file(temp, path);
}

fs::path safe_join(const fs::path& base, std::string_view relative)
{
    const std::string text(relative);
    if (text.empty() || text.find('\0') != std::string::npos)
        throw std::runtime_error("refused path \"" + text + "\": empty or not a name");
    const fs::path rel = fs::path(text);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() || text.front() == '/' ||
        text.front() == '\\')
        throw std::runtime_error("refused path \"" + text + "\": not relative");
    for (const auto& part : rel) {
        const std::string segment = part.string();
        if (segment == ".." || segment.find('\\') != std::string::npos || segment.find(':') != std::string::npos)
            throw std::runtime_error("refused path \"" + text + "\": leaves its directory");
    }
    const fs::path joined = (base / rel).lexically_normal();
    const fs::path base_normal = (base / "").lexically_normal();
    const std::string joined_text = joined.string();
    const std::string base_text = base_normal.string();
    if (joined_text.size() <= base_text.size() || joined_text.compare(0, base_text.size(), base_text) != 0)
        throw std::runtime_error("refused path \"" + text + "\": leaves its directory");
    return joined;
}

} // namespace lorvane::platform
