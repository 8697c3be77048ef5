#pragma once

#include "platform/http.h"
#include "platform/transfer_limits.h"

#include <filesystem>
#include <functional>
#include <string>

namespace lorvane::content
{

// The launcher's resources on the file server, each appended to its origin.
inline constexpr const char* NOTICE_PATH = "/1/minecraft/modserver/update.txt";
inline constexpr const char* MOD_LIST_PATH = "/1/minecraft/modserver/mods.txt";
inline constexpr const char* AGENT_ARCHIVE_PATH = "/1/vettra/authlib-injector.jar";

// Time limits in seconds. Each bounds the time without progress (connecting, waiting for the
// answer, or between pieces of the body), not the whole exchange: a large file on a slow line
// still arrives.
inline constexpr int NOTICE_TIME_LIMIT = 5;
inline constexpr int MOD_LIST_TIME_LIMIT = 10;
inline constexpr int MOD_FILE_TIME_LIMIT = 15;
inline constexpr int AGENT_ARCHIVE_TIME_LIMIT = 30;

// Bounds of the files streamed to disk: their caps and the floor under their rate
// (platform/transfer_limits.h).
inline constexpr platform::StreamLimits MOD_FILE_LIMITS{platform::MOD_FILE_MAX_BYTES,
                                                        platform::DOWNLOAD_RATE_FLOOR};
inline constexpr platform::StreamLimits AGENT_ARCHIVE_LIMITS{platform::AGENT_ARCHIVE_MAX_BYTES,
                                                             platform::DOWNLOAD_RATE_FLOOR};

// Bounds of the texts read whole: a notice and a list of URLs are a few kilobytes; a server that
// sends more, or trickles, is cut off rather than filling memory or holding a launch.
inline constexpr platform::HttpLimits NOTICE_LIMITS{256 * 1024, 30};
inline constexpr platform::HttpLimits MOD_LIST_LIMITS{1024 * 1024, 60};

// The build's file server origin followed by `path`.
std::string file_server_url(const std::string& path);

// The status that a redirect the client does not follow (to an address that is not https, or one
// too many) counts as: one of the redirect class, so other than 200 like any answer not taken.
inline constexpr long REDIRECT_NOT_FOLLOWED = 300;

struct TextAnswer
{
    long status = 0;
    std::string text; // only for status 200: the body decoded by its declared character set
};

// GET of a text resource, body read whole. Throws on transport failure or an unreadable body; a
// redirect that is not followed is an answer with status REDIRECT_NOT_FOLLOWED.
TextAnswer fetch_text(const std::string& url, int stall_seconds, const platform::HttpLimits& limits);

// Called with the finished temporary file before it is moved into place; throwing refuses it.
using DownloadCheck = std::function<void(const std::filesystem::path& temp_file)>;

// Streamed download of `url` to `target`, within `limits`. The body goes piece by piece to a
// temporary file beside the target, created only when the status is 200, and is moved to `target`
// once the whole body is on disk and `check` accepted it. Returns the status (REDIRECT_NOT_FOLLOWED
// for a redirect that is not followed); for any status but 200 nothing is written. On every failure
// (a body over its cap, too slow, or cut off) the temporary file is removed and nothing appears
// under `target`. Temporary files that an interrupted earlier download of the same target left
// behind are removed first.
long download_file(const std::string& url, int stall_seconds, const platform::StreamLimits& limits,
                   const std::filesystem::path& target, const DownloadCheck& check = {});

// Whether anything is at `path` (a file, a folder, a link, also one that leads nowhere), without
// following a link. A download's target with anything there is left alone.
bool anything_at(const std::filesystem::path& path);

} // namespace lorvane::content
