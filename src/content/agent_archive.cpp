#include "content/agent_archive.h"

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
    if (anything_at(injector_path))
        return injector_path;

    status.update_status(AGENT_DOWNLOAD_STATUS);
    const std::string expected = normalised_digest(expected_sha256);
    download_file(url, stall_seconds, limits, injector_path, [&](const fs::path& temp_file) {
        // An empty expectation matches nothing: code that was not checked is never kept.
        if (expected.empty() || platform::file_hex_digest(temp_file, platform::HashKind::sha256) != expected)
            throw std::runtime_error(AGENT_DIGEST_MISMATCH);
    });
    return injector_path;
}

} // namespace lorvane::content
