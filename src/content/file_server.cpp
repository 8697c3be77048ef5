#include "content/file_server.h"

#include "lorvane/build_config.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lorvane::content
{
namespace fs = std::filesystem;

namespace
{

// The file a download is written to; closed (and on failure removed) on every path.
class PartFile
{
public:
    explicit PartFile(fs::path path) : path_(std::move(path))
    {
#ifdef _WIN32
        file_ = _wfopen(path_.c_str(), L"wb");
#else
        file_ = std::fopen(path_.c_str(), "wb");
#endif
        if (!file_)
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::write, path_, platform::errno_code(errno)));
    }
    ~PartFile()
    {
        if (file_)
            std::fclose(file_);
        if (!kept_)
            platform::remove_quietly(path_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(std::string_view piece)
    {
        if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size())
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::write, path_, platform::errno_code(errno)));
    }

    // Flushes to disk and closes, so that a file moved into place is whole even after a power cut.
    void finish()
    {
        bool ok = std::fflush(file_) == 0;
#ifdef _WIN32
        ok = ok && _commit(_fileno(file_)) == 0;
#else
        ok = ok && fsync(fileno(file_)) == 0;
#endif
        const int err = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok || !closed)
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::write, path_, platform::errno_code(err)));
    }

    // Leaves the file to the caller (it has been moved away).
    void keep()
    {
        kept_ = true;
    }
    const fs::path& path() const
    {
        return path_;
    }

private:
    fs::path path_;
    std::FILE* file_ = nullptr;
    bool kept_ = false;
};

// Removes what interrupted downloads of `target` left beside it (a process that ended mid-transfer
// cannot clean up after itself).
void remove_stale_parts(const fs::path& target)
{
    const std::string prefix = "." + platform::path_utf8(target.filename()) + ".";
    std::error_code ec;
    fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (platform::is_temp_name(name) && platform::path_utf8(name).starts_with(prefix))
            platform::remove_quietly(it->path());
    }
}

} // namespace

std::string file_server_url(const std::string& path)
{
    return std::string(build_config::FILE_SERVER_ORIGIN) + path;
}

TextAnswer fetch_text(const std::string& url, int stall_seconds)
{
    const platform::HttpResponse response = platform::http_get(url, stall_seconds);
    TextAnswer answer;
    answer.status = response.status;
    if (response.status == 200)
        answer.text = platform::decode_text(response.body, response.content_type);
    return answer;
}

long download_file(const std::string& url, int stall_seconds, const fs::path& target,
                   const DownloadCheck& check)
{
    remove_stale_parts(target);
    std::unique_ptr<PartFile> part;
    const long status = platform::http_get_stream(
        url, stall_seconds,
        [&](long answer_status, const std::string&) {
            if (answer_status != 200)
                return false;
            part = std::make_unique<PartFile>(platform::temp_path_beside(target));
            return true;
        },
        [&](std::string_view piece) {
            if (!piece.empty())
                part->write(piece);
        });
    if (status != 200 || !part)
        return status;
    part->finish();
    if (check)
        check(part->path());
    platform::commit_file(part->path(), target);
    part->keep();
    return status;
}

} // namespace lorvane::content
