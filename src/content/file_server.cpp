#include "content/file_server.h"

#include "lorvane/build_config.h"
#include "platform/charset.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/text.h"

#include <memory>
#include <optional>
#include <system_error>

namespace lorvane::content
{
namespace fs = std::filesystem;

namespace
{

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

TextAnswer fetch_text(const std::string& url, int stall_seconds, const platform::HttpLimits& limits)
{
    platform::HttpResponse response;
    try {
        response = platform::http_get(url, stall_seconds, limits);
    } catch (const platform::HttpError& e) {
        if (e.kind() != platform::HttpFailure::redirect_refused)
            throw;
        return TextAnswer{REDIRECT_NOT_FOLLOWED, {}};
    }
    TextAnswer answer;
    answer.status = response.status;
    if (response.status == 200)
        answer.text = platform::decode_text(response.body, response.content_type);
    return answer;
}

long download_file(const std::string& url, int stall_seconds, const platform::StreamLimits& limits,
                   const fs::path& target, const DownloadCheck& check)
{
    remove_stale_parts(target);
    std::optional<platform::PartFile> part;
    long status = 0;
    try {
        status = platform::http_get_stream(
            url, stall_seconds, limits,
            [&](long answer_status, const std::string&) {
                if (answer_status != 200)
                    return false;
                part.emplace(target);
                return true;
            },
            [&](std::string_view piece) {
                if (!piece.empty())
                    part->write(piece);
            });
    } catch (const platform::HttpError& e) {
        // Refused before any body was taken: nothing was written.
        if (e.kind() != platform::HttpFailure::redirect_refused || part)
            throw;
        return REDIRECT_NOT_FOLLOWED;
    }
    if (status != 200 || !part)
        return status;
    part->finish(platform::PartFile::Sync::to_disk);
    if (check)
        check(part->path());
    part->commit();
    return status;
}

bool anything_at(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return fs::status_known(st) && st.type() != fs::file_type::not_found;
}

} // namespace lorvane::content
