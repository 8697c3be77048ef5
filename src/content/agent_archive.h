#pragma once

#include "content/file_server.h"
#include "platform/status.h"

#include <filesystem>
#include <string>

namespace lorvane::content
{

inline constexpr const char* AGENT_ARCHIVE_NAME = "authlib-injector.jar";
inline constexpr const char* AGENT_DOWNLOAD_STATUS = "Authlib Injector 구성 요소 다운로드 중...";
inline constexpr const char* AGENT_DIGEST_MISMATCH =
    "Authlib Injector 구성 요소의 무결성 검증에 실패했습니다. 받은 파일을 삭제했습니다.";

// The Java runtime reads "-javaagent:<archive>=<argument>" up to the first "=" as the archive's path:
// a working directory whose path holds "=" would load another file than ours. Refused, with this
// reason naming the folder.
std::string agent_folder_refusal(const std::filesystem::path& folder);
// Throws std::runtime_error(agent_folder_refusal(...)) when `injector_path` holds "=".
void check_agent_path(const std::filesystem::path& injector_path);

// Makes sure the agent archive is in `directory` and returns its absolute path. A path that holds "="
// is refused first (check_agent_path), before anything is looked at or fetched. A file already there
// under the archive's name is kept when its SHA-256 is `expected_sha256` (checked on every call);
// anything else there (another file, a link) is removed and the archive fetched again, as when it is
// missing, from `url` (a folder is left alone, and the fetch cannot put the archive in its place); a
// download whose SHA-256 differs from `expected_sha256` (hex, either case) is discarded and fails
// with AGENT_DIGEST_MISMATCH. An answer other than 200 stores nothing and is no failure. Transport
// and file errors, and a body outside `limits`, pass to the caller.
std::filesystem::path ensure_agent_archive(const std::filesystem::path& directory,
                                           const std::string& expected_sha256, const std::string& url,
                                           platform::StatusSink& status,
                                           int stall_seconds = AGENT_ARCHIVE_TIME_LIMIT,
                                           const platform::StreamLimits& limits = AGENT_ARCHIVE_LIMITS);

} // namespace lorvane::content
