#pragma once

#include "settings/credential_store.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::settings
{

// The window's values that the settings file and the credential store remember.
struct ConfigValues
{
    std::string ram = "4 GB"; // text of the RAM choice
    bool remember_me = false; // the "로그인 정보 저장" box
    std::string email;
    std::string password; // the real text of the password field
};

// What a load found. The window applies `ram` when set, and when `remember_me` is true it ticks the box
// and puts `email` and `password` into the login fields; otherwise it leaves them alone.
struct LoadedConfig
{
    std::optional<std::string> ram;
    bool remember_me = false;
    std::string email;
    std::string password;
};

// Reads `config_file` and, when the login is remembered, the credential store. Never throws: a missing
// file gives an empty result silently; an unreadable or malformed file gives an empty result and the
// console line "런처 구성 데이터 로드 실패: <reason>"; an unavailable store counts as holding nothing
// (the older password form in the file is then used) and is reported on the console.
LoadedConfig load_config(const std::filesystem::path& config_file, CredentialStore& store);

// Creates `game_dir`, replaces `config_file` atomically with `values` (the password is never written
// there) and then, whatever became of the file, stores or removes the password in `store`. Never
// throws: failures become console lines ("런처 구성 데이터 저장 오류: <reason>" for the file).
void save_config(const std::filesystem::path& game_dir, const std::filesystem::path& config_file,
                 const ConfigValues& values, CredentialStore& store);

// The exact bytes of the settings file for `values`: four members in fixed order, four-space indent,
// ASCII only, `newline` between lines and none after the closing brace. "password" is always "".
// Throws std::runtime_error when a text is not valid UTF-8.
std::string format_config(const ConfigValues& values, std::string_view newline);

// This platform's line ending: "\r\n" on Windows, "\n" elsewhere.
std::string_view platform_newline();

// JSON truthiness as the settings file uses it: false, null, numeric zero, "", [] and {} are false.
bool is_truthy(const nlohmann::json& value);

// Reads the older stored form of the password (Base64 of its UTF-8 bytes). Characters outside the
// Base64 alphabet are skipped; an incomplete group, a value that is not a string or bytes that are
// not valid UTF-8 give "". Never throws.
std::string decode_pw(const nlohmann::json& pw_encoded);

} // namespace lorvane::settings
