#include "settings/config.h"

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/json_nesting.h"
#include "platform/utf8.h"
#include "settings/decode_pw.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace lorvane::settings
{
namespace fs = std::filesystem;

namespace
{

constexpr const char* LOAD_FAILED = "런처 구성 데이터 로드 실패: ";
constexpr const char* SAVE_FAILED = "런처 구성 데이터 저장 오류: ";
constexpr const char* STORE_READ_FAILED = "자격 증명 저장소에서 로그인 정보를 읽지 못함: ";
constexpr const char* STORE_WRITE_FAILED = "자격 증명 저장소에 로그인 정보를 저장하지 못함: ";
constexpr const char* STORE_REMOVE_FAILED = "자격 증명 저장소의 로그인 정보를 지우지 못함: ";

void append_u_escape(std::string& out, char32_t unit)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
    out += buffer;
}

// A JSON string literal that holds ASCII only.
std::string json_string(std::string_view text)
{
    // Invalid UTF-8 throws while format_config is still building the text, so save_config_file
    // never reaches its write and the existing file stays as it was.
    const auto code_points = platform::decode_utf8(text);
    if (!code_points)
        throw std::runtime_error("설정 값이 올바른 UTF-8 글이 아닙니다.");
    std::string out = "\"";
    for (const char32_t cp : *code_points) {
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\b':
            out += "\\b";
            break;
        case U'\f':
            out += "\\f";
            break;
        default:
            if (cp >= 0x20 && cp <= 0x7E) {
                out.push_back(static_cast<char>(cp));
            } else if (cp <= 0xFFFF) {
                append_u_escape(out, cp);
            } else {
                // JSON escapes are UTF-16 units, so a code point above 0xFFFF needs a surrogate
                // pair. For U+1F600, v is 0xF600; its top bits 0x3D give 0xD83D and its low ten
                // bits 0x200 give 0xDE00.
                const char32_t v = cp - 0x10000;
                append_u_escape(out, 0xD800 + (v >> 10));
                append_u_escape(out, 0xDC00 + (v & 0x3FF));
            }
        }
    }
    out += '"';
    return out;
}

// A reader's error in Korean with its position; every other failure is ours already. Never the
// piece of the file the reader quotes: an older file can hold the password.
std::string load_failure_text(const std::exception& e)
{
    if (dynamic_cast<const nlohmann::json::exception*>(&e))
        return platform::json_failure_text(e.what());
    return platform::json_error_without_input(platform::failure_reason(e));
}

nlohmann::json parse_config(const std::string& text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        throw std::runtime_error("설정 파일이 바이트 순서 표시(BOM)로 시작합니다.");
    // The parser would skip a byte-order mark on its own; it is refused above.
    nlohmann::json doc = nlohmann::json::parse(text);
    // Valid JSON such as `[]` or `5` parses but is refused here, so load_config_file looks up its
    // members in an object.
    if (!doc.is_object())
        throw std::runtime_error("설정 파일의 최상위 값이 JSON 객체가 아닙니다.");
    return doc;
}

} // namespace

std::string_view platform_newline()
{
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

std::string format_config(const ConfigValues& values, std::string_view newline)
{
    const std::string nl(newline);
    std::string out = "{" + nl;
    out += "    \"ram\": " + json_string(values.ram) + "," + nl;
    out += std::string("    \"remember_me\": ") + (values.remember_me ? "true" : "false") + "," + nl;
    out += "    \"email\": " + json_string(values.remember_me ? values.email : std::string()) + "," + nl;
    const bool keep_older_form = values.remember_me && values.leave_store;
    out += "    \"password\": " + json_string(keep_older_form ? values.older_form : std::string()) + nl;
    out += "}";
    return out;
}

bool is_truthy(const nlohmann::json& value)
{
    // The parser stores 1 as unsigned and -1 as a signed integer, hence separate cases. Strings
    // count by length alone, so "false" and "0" are both true.
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return false;
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::binary:
        return !value.empty();
    case nlohmann::json::value_t::discarded:
        return false;
    }
    return false;
}

LoadedConfig load_config_file(const fs::path& config_file)
{
    LoadedConfig loaded;
    nlohmann::json doc;
    try {
        std::error_code ec;
        if (!fs::exists(config_file, ec) && !ec)
            return loaded;
        doc = parse_config(platform::read_file(config_file));
    } catch (const std::exception& e) {
        // Without the piece of the file that the reader quotes: an older file can hold the password.
        platform::console_line(std::string(LOAD_FAILED) + load_failure_text(e));
        return loaded;
    }

    // A "ram" or "email" that is not a string is treated as absent.
    if (const auto ram = doc.find("ram"); ram != doc.end() && ram->is_string())
        loaded.ram = ram->get<std::string>();

    const auto remember = doc.find("remember_me");
    if (remember == doc.end() || !is_truthy(*remember))
        return loaded;
    loaded.remember_me = true;
    if (const auto email = doc.find("email"); email != doc.end() && email->is_string())
        loaded.email = email->get<std::string>();
    if (const auto pw = doc.find("password"); pw != doc.end() && pw->is_string() && !pw->empty()) {
        loaded.older_form = pw->get<std::string>();
        loaded.password = decode_pw(*pw);
    }
    return loaded;
}

StoreRead read_store(CredentialStore& store)
{
    // The failure travels as a value, so the read can run on one thread and apply_store_read on
    // another. With both members unset, the store answered and has no entry.
    StoreRead read;
    try {
        read.stored = store.read();
    } catch (const std::exception& e) {
        read.failure = e.what();
    } catch (...) {
        read.failure = "알 수 없는 오류";
    }
    return read;
}

void apply_store_read(LoadedConfig& loaded, const StoreRead& read)
{
    if (read.failure) {
        platform::console_line(std::string(STORE_READ_FAILED) + *read.failure);
        loaded.password_unreadable = true;
    }
    // A missing entry, an empty one or a failed read keeps the password from the file, so an older
    // file still works when the store does not.
    if (read.stored && !read.stored->empty())
        loaded.password = *read.stored;
}

LoadedConfig load_config(const fs::path& config_file, CredentialStore& store)
{
    LoadedConfig loaded = load_config_file(config_file);
    if (loaded.remember_me)
        apply_store_read(loaded, read_store(store));
    return loaded;
}

void save_config_file(const fs::path& game_dir, const fs::path& config_file, const ConfigValues& values)
{
    try {
        // The directory has to exist before the write, and the permissions come last because they
        // apply to the file the write has just put in place.
        platform::create_private_directory(game_dir);
        platform::write_file_atomic(config_file, format_config(values, platform_newline()));
        platform::make_file_private(config_file);
    } catch (const std::exception& e) {
        platform::console_line(std::string(SAVE_FAILED) + platform::failure_reason(e));
    }
}

StoreChange store_change_for(const ConfigValues& values)
{
    // The order matters. An unticked box removes the entry even when leave_store is set;
    // leave_store in turn keeps an empty field, left so by a failed read, from deleting an entry
    // that may still hold the password.
    if (!values.remember_me)
        return StoreChange::remove;
    if (values.leave_store)
        return StoreChange::leave;
    return values.password.empty() ? StoreChange::remove : StoreChange::write;
}

void apply_store_change(StoreChange change, const std::string& password, CredentialStore& store)
{
    if (change == StoreChange::leave)
        return;
    try {
        if (change == StoreChange::write)
            store.write(password);
        else
            store.remove();
    } catch (const std::exception& e) {
        platform::console_line(
            std::string(change == StoreChange::write ? STORE_WRITE_FAILED : STORE_REMOVE_FAILED) + e.what());
    }
}

void save_config(const fs::path& game_dir, const fs::path& config_file, const ConfigValues& values,
                 CredentialStore& store)
{
    save_config_file(game_dir, config_file, values);
    apply_store_change(store_change_for(values), values.password, store);
}

} // namespace lorvane::settings
