#include "content/mod_sync.h"

#include "content/file_server.h"
#include "platform/console.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/percent_encoding.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace lorvane::content
{
namespace fs = std::filesystem;

std::string mod_failed_line(const std::string& filename, const std::string& reason)
{
    return "지정 모드 (" + filename + ") 다운로드 예외 발생: " + reason;
}

std::vector<std::string> parse_mod_list(std::string_view text)
{
    std::vector<std::string> entries;
    for (const std::string& line : platform::split_lines(text)) {
        std::string entry = platform::trim_white_space(line);
        if (!entry.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::string mod_file_name(std::string_view entry)
{
    // The cut comes before the decoding: "files/My%20Mod.jar" gives "My Mod.jar", while a "%2F" in
    // the last part turns into "/" only afterwards. So the result still has to pass
    // is_plain_file_name.
    const size_t slash = entry.rfind('/');
    return platform::percent_decode(slash == std::string_view::npos ? entry : entry.substr(slash + 1));
}

bool is_plain_file_name(std::string_view name)
{
    return platform::is_portable_name(name, platform::NameCharacters::separators_and_colon) &&
           !platform::is_temp_name(platform::utf8_path(name));
}

void sync_mods(const fs::path& mc_dir, platform::StatusSink& status, const std::string& list_url,
               const platform::StreamLimits& mod_limits)
{
    const fs::path mods_dir = mc_dir / "mods";
    fs::create_directories(mods_dir);
    status.update_status(MOD_SYNC_STATUS);

    std::vector<std::string> mod_urls;
    try {
        const TextAnswer list = fetch_text(list_url, MOD_LIST_TIME_LIMIT, MOD_LIST_LIMITS);
        if (list.status != 200)
            throw std::runtime_error(MOD_LIST_STATUS_FAILED);
        mod_urls = parse_mod_list(list.text);
    } catch (const std::exception& e) {
        platform::console_line(std::string(MOD_LIST_FAILED_LINE) + platform::failure_reason(e));
        return;
    }

    for (const std::string& url : mod_urls) {
        const std::string filename = mod_file_name(url);
        if (!is_plain_file_name(filename))
            continue;
        const fs::path target_path = mods_dir / platform::utf8_path(filename);
        if (anything_at(target_path))
            continue;
        status.update_status(MOD_DOWNLOAD_STATUS + filename);
        try {
            // Any status but 200 stores nothing and is passed over in silence.
            download_file(url, MOD_FILE_TIME_LIMIT, mod_limits, target_path);
        } catch (const std::exception& e) {
            platform::console_line(mod_failed_line(filename, platform::failure_reason(e)));
        }
    }
}

} // namespace lorvane::content
