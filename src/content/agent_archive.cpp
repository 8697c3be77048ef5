#include "content/agent_archive.h"

#include "platform/failure_text.h"
#include "platform/hashing.h"
#include "platform/text.h"

#include <stdexcept>
#include <system_error>

namespace lorvane::content
{
namespace fs = std::filesystem;

namespace
{

std::string normalised_digest(const std::string& hex)
{
    return platform::lower_ascii(platform::trim_white_space(hex));
}

// The SHA-256 of the file at `path`; empty when it cannot be read (then it is not the archive).
std::string present_digest(const fs::path& path)
{
    try {
        return platform::file_hex_digest(path, platform::HashKind::sha256);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::string agent_folder_refusal(const fs::path& folder)
{
    return "런처 작업 폴더의 경로에 '=' 문자가 있어 인증 에이전트를 불러올 수 없습니다: " +
           platform::path_utf8(folder) +
           " (Java는 '=' 앞까지만 에이전트 파일의 경로로 읽습니다). '='가 없는 폴더에서 런처를 실행해 "
           "주세요.";
}

void check_agent_path(const fs::path& injector_path)
{
    if (platform::path_utf8(injector_path).find('=') != std::string::npos)
        throw std::runtime_error(agent_folder_refusal(injector_path.parent_path()));
}

fs::path ensure_agent_archive(const fs::path& directory, const std::string& expected_sha256,
                              const std::string& url, platform::StatusSink& status, int stall_seconds,
                              const platform::StreamLimits& limits)
{
    const fs::path injector_path = fs::absolute(directory / AGENT_ARCHIVE_NAME);
    check_agent_path(injector_path);
    // An empty expectation matches nothing: code that was not checked is never kept.
    const std::string expected = normalised_digest(expected_sha256);
    if (anything_at(injector_path)) {
        // Only the archive this build names runs in the game, whoever put a file there (a working
        // directory may be a shared folder). A link is not followed: its target may change.
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(injector_path, ec)) && !expected.empty() &&
            present_digest(injector_path) == expected)
            return injector_path;
        // Anything else goes before the fetch, so that an answer without the archive leaves nothing
        // for the game to load. A folder stays; the archive cannot take its place.
        if (!fs::is_directory(fs::symlink_status(injector_path, ec)) && !fs::remove(injector_path, ec) && ec)
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::remove, injector_path, ec));
    }

    status.update_status(AGENT_DOWNLOAD_STATUS);
    download_file(url, stall_seconds, limits, injector_path, [&](const fs::path& temp_file) {
        if (expected.empty() || platform::file_hex_digest(temp_file, platform::HashKind::sha256) != expected)
            throw std::runtime_error(AGENT_DIGEST_MISMATCH);
    });
    return injector_path;
}

} // namespace lorvane::content
