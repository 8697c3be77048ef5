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
    // The store's entry is left as it is: its read failed (or has not answered yet) and the player has
    // neither edited the password field nor unticked the box, so the entry may well hold the password.
    bool leave_store = false;
    // The settings file's older form of the password, as it was read. While the store is left alone
    // it is written back unchanged: until the password is known to be in the store, the file keeps it.
    std::string older_form = {};
};

// What a load found. The window applies `ram` when set, and when `remember_me` is true it ticks the box
// and puts `email` and `password` into the login fields; otherwise it leaves them alone.
struct LoadedConfig
{
    std::optional<std::string> ram;
    bool remember_me = false;
    std::string email;
    std::string password;
    bool password_unreadable = false; // the store failed its read: its entry is unknown, not absent
    std::string older_form;           // the file's "password" member as it stands, when remembered
};

// What the credential store answered to a read: the entry, or why it could not be read.
struct StoreRead
{
    std::optional<std::string> stored;
    std::optional<std::string> failure;
};

// What a save does to the store's entry.
enum class StoreChange
{
    leave,
    write,
    remove,
};

// Reads `config_file` and, when the login is remembered, the credential store. Never throws: a missing
// file gives an empty result silently; an unreadable or malformed file gives an empty result and the
// console line "런처 구성 데이터 로드 실패: <reason>"; an unavailable store counts as holding nothing
// (the older password form in the file is then used) and is reported on the console.
LoadedConfig load_config(const std::filesystem::path& config_file, CredentialStore& store);

// The two halves of load_config, for a caller that asks the store elsewhere (the window, off its
// thread): the file alone (`password` is the file's older form, if any), then the store's answer.
LoadedConfig load_config_file(const std::filesystem::path& config_file);
StoreRead read_store(CredentialStore& store); // never throws
// Takes the stored password when there is one; a failed read marks the password unreadable and
// gives the console line "자격 증명 저장소에서 로그인 정보를 읽지 못함: <reason>".
void apply_store_read(LoadedConfig& loaded, const StoreRead& read);

// Creates `game_dir`, replaces `config_file` atomically with `values` (the password is never written
// there, only an older form kept while the store is left alone) and then, whatever became of the file, stores
// or removes the password in `store`. Never throws: failures become console lines ("런처 구성 데이터 저장
// 오류: <reason>" for the file).
void save_config(const std::filesystem::path& game_dir, const std::filesystem::path& config_file,
                 const ConfigValues& values, CredentialStore& store);

// The two halves of save_config: the file, and the change to the store (a console line on failure).
void save_config_file(const std::filesystem::path& game_dir, const std::filesystem::path& config_file,
                      const ConfigValues& values);
StoreChange store_change_for(const ConfigValues& values);
void apply_store_change(StoreChange change, const std::string& password, CredentialStore& store);

// The exact bytes of the settings file for `values`: four members in fixed order, four-space indent,
// ASCII only, `newline` between lines and none after the closing brace. "password" is "" unless the
// login is remembered and the store left alone, when it is `older_form`.
// Throws std::runtime_error when a text is not valid UTF-8.
std::string format_config(const ConfigValues& values, std::string_view newline);

// This platform's line ending: "\r\n" on Windows, "\n" elsewhere.
std::string_view platform_newline();

// JSON truthiness as the settings file uses it: false, null, numeric zero, "", [] and {} are false.
bool is_truthy(const nlohmann::json& value);

} // namespace lorvane::settings
