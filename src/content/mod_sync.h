#pragma once

#include "content/file_server.h"
#include "platform/status.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::content
{

inline constexpr const char* MOD_SYNC_STATUS = "원격 서버 모드 파일 동기화 체크 중...";
inline constexpr const char* MOD_DOWNLOAD_STATUS = "신규 필수 모드 다운로드 중: "; // followed by the name
inline constexpr const char* MOD_LIST_STATUS_FAILED = "원격 모드 체크 파일 응답 실패";
inline constexpr const char* MOD_LIST_FAILED_LINE = "모드 리스트 동기화 실패 무시 처리: "; // then the reason

// Console line for a mod whose download failed.
std::string mod_failed_line(const std::string& filename, const std::string& reason);

// The entries of a mod list: its lines, trimmed of white space, empty ones dropped, in order,
// duplicates kept.
std::vector<std::string> parse_mod_list(std::string_view text);

// The file name an entry is stored under: everything after its last "/" (query and fragment
// included; the whole entry when it has no "/"), percent-decoded.
std::string mod_file_name(std::string_view entry);

// Whether a name may be used as a file in the mods folder on every platform: not empty, not "." or
// "..", no "/", "\", ":" or NUL, no trailing dot or space, not a Windows device name (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without extension), and not the name of one of our
// own temporary download files.
bool is_plain_file_name(std::string_view name);

// Brings `mc_dir`/mods up to the list at `list_url`: downloads, one after another in list order,
// every listed file that is not there yet, each within `mod_limits`. Only a mods folder that cannot
// be created is thrown; a failed list or mod is reported on the console and skipped.
void sync_mods(const std::filesystem::path& mc_dir, platform::StatusSink& status, const std::string& list_url,
               const platform::StreamLimits& mod_limits = MOD_FILE_LIMITS);

} // namespace lorvane::content
