/*
 * Builds the Korean sentences for failed file operations, failed transfers and JSON reader errors.
 * File failures meet in compose, which joins a reason clause chosen by the error's kind, a
 * sentence chosen by the action, and the path. Transfer failures take their wording from a switch,
 * or from a table where the host's name and a fixed text are enough. failure_reason is the way in
 * for a caught exception: it picks the matching builder by the exception's type or the start of
 * its text, and the order of its tests matters.
 */
#include "platform/failure_text.h"

#include "platform/json_nesting.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <array>

namespace lorvane::platform
{
namespace fs = std::filesystem;

namespace
{

// The reason for each kind but `other` as the first half of a sentence ("...해 파일을 쓸 수
// 없습니다"), and where starting a program needs other words, those.
struct ReasonClause
{
    OsFailure kind;
    const char* clause;
    const char* program_clause; // for FileAction::start_program; null: `clause`
};

// Each clause ends in a connective form, so that an action sentence can follow it directly. The
// size must equal the number of entries: a larger one would compile and add zeroed entries with a
// null clause.
constexpr std::array<ReasonClause, 9> REASON_CLAUSES = {{
    {OsFailure::no_space, "저장 공간이 부족해", nullptr},
    {OsFailure::access_denied, "접근 권한이 없어", "실행 권한이 없어"},
    {OsFailure::read_only, "읽기 전용 위치라", nullptr},
    {OsFailure::not_found, "해당 파일이나 폴더가 없어", "프로그램 파일이 없어"},
    {OsFailure::path_too_long, "경로가 너무 길어", nullptr},
    {OsFailure::in_use, "다른 프로그램이 사용하고 있어", nullptr},
    {OsFailure::not_executable, "이 시스템에서 실행할 수 있는 프로그램이 아니라", nullptr},
    {OsFailure::not_a_folder, "폴더가 있어야 할 자리에 파일이 있어", nullptr},
    {OsFailure::already_exists, "같은 이름의 파일이나 링크가 이미 있어", nullptr},
}};

// The reason clause for `kind` and `action`; empty for `other`.
std::string reason_clause(OsFailure kind, FileAction action)
{
    // The second wording is used only for starting a program and only where there is one:
    // access_denied gives "실행 권한이 없어" for start_program and "접근 권한이 없어" for a read, while no_space
    // reads the same for both.
    for (const ReasonClause& reason : REASON_CLAUSES)
        if (reason.kind == kind)
            return action == FileAction::start_program && reason.program_clause ? reason.program_clause
                                                                                : reason.clause;
    return {};
}

const char* action_sentence(FileAction action)
{
    // There is no default label, so a compiler can warn when a new FileAction has no sentence. The
    // return after the switch serves `other`.
    switch (action) {
    case FileAction::read:
        return "파일을 읽을 수 없습니다";
    case FileAction::write:
        return "파일을 쓸 수 없습니다";
    case FileAction::create_folder:
        return "폴더를 만들 수 없습니다";
    case FileAction::move:
        return "파일을 제자리로 옮길 수 없습니다";
    case FileAction::copy:
        return "파일을 복사할 수 없습니다";
    case FileAction::link:
        return "링크를 만들 수 없습니다";
    case FileAction::remove:
        return "파일을 지울 수 없습니다";
    case FileAction::start_program:
        return "프로그램을 실행할 수 없습니다";
    case FileAction::other:
        break;
    }
    return "파일 작업을 할 수 없습니다";
}

std::string compose(FileAction action, const std::string& where, std::error_code ec)
{
    const std::string clause = reason_clause(classify_os_error(ec), action);
    // A known kind replaces the system's description altogether. Only an error without a clause
    // goes on to the plain sentence with that description in parentheses, and a code that holds no
    // error gets no parentheses.
    if (!clause.empty())
        return clause + " " + action_sentence(action) + ": " + where;
    std::string text = std::string(action_sentence(action)) + ": " + where;
    if (ec)
        text += " (" + error_text(ec) + ")"; // the system's own description
    return text;
}

// The sentences that are the host's name followed by a text of their own, by kind.
struct HostSentence
{
    HttpFailure kind;
    const char* after_host;
};

// The entry for `other` has to stay last, because after_host falls back to back(). The size must
// match the entries too: a larger one would put a zeroed entry with a null text at the end.
constexpr std::array<HostSentence, 10> HOST_SENTENCES = {{
    {HttpFailure::name_not_found, " 서버의 주소를 찾을 수 없습니다. 인터넷 연결을 확인해 주세요."},
    {HttpFailure::connection_refused,
     " 서버에 연결할 수 없습니다. 서버가 꺼져 있거나 인터넷 연결이 끊겼을 수 있습니다."},
    {HttpFailure::certificate_untrusted, " 서버의 인증서를 신뢰할 수 없어 연결을 끊었습니다."},
    {HttpFailure::certificate_wrong_name, " 서버가 다른 주소용 인증서를 보내와 연결을 끊었습니다."},
    {HttpFailure::certificate_expired, " 서버의 인증서가 만료되었거나 아직 유효하지 않아 연결을 끊었습니다."},
    {HttpFailure::tls_failed, " 서버와 보안 연결(TLS)을 맺지 못했습니다."},
    {HttpFailure::broken_off, " 서버와의 연결이 전송 도중 끊겼습니다."},
    {HttpFailure::redirect_refused, " 서버가 허용되지 않는 주소로 요청을 넘겨 따라가지 않았습니다."},
    {HttpFailure::too_large, " 서버의 응답이 허용된 크기보다 커서 받기를 멈췄습니다."},
    {HttpFailure::other, " 서버와 통신하지 못했습니다."},
}};

// The text after the host's name for a kind in HOST_SENTENCES (`other`'s for any other kind).
const char* after_host(HttpFailure kind)
{
    for (const HostSentence& sentence : HOST_SENTENCES)
        if (sentence.kind == kind)
            return sentence.after_host;
    return HOST_SENTENCES.back().after_host;
}

} // namespace

std::string file_failure_text(FileAction action, const fs::path& path, std::error_code ec)
{
    return compose(action, path_utf8(path), ec);
}

std::string file_failure_text(FileAction action, const fs::path& from, const fs::path& to, std::error_code ec)
{
    return compose(action, path_utf8(from) + " → " + path_utf8(to), ec);
}

std::string url_host_for_display(std::string_view url)
{
    const UrlParts parts = split_url(url);
    // 443 is the default port of https and tells the reader nothing, so only a different one is
    // shown, as in "example.com:8443".
    if (parts.port.empty() || parts.port == "443")
        return parts.host;
    return parts.host + ":" + parts.port;
}

std::string http_failure_text(HttpFailure kind, std::string_view url, std::string_view detail,
                              int limit_seconds)
{
    const std::string host = url_host_for_display(url);
    std::string text;
    switch (kind) {
    case HttpFailure::timed_out:
        // A limit of 20 gives "20초 동안"; 0 or less means that no figure is known and gives the
        // general wording. The time_limit and too_slow texts choose in the same way.
        text =
            host + " 서버에서 " +
            (limit_seconds > 0 ? std::to_string(limit_seconds) + "초 동안" : std::string("제한 시간 안에")) +
            " 응답이 없어 연결을 끊었습니다. 잠시 후 다시 시도해 주세요.";
        break;
    // The braces are needed because later case labels may not jump past the initialisation of
    // `parts`. The address is put together again from its parts; without a scheme, "://" is left
    // out as well.
    case HttpFailure::scheme_refused: {
        const UrlParts parts = split_url(url);
        text = "보안 연결(https)이 아닌 주소라 접속하지 않았습니다: " +
               (parts.scheme.empty() ? std::string() : parts.scheme + "://") + host + parts.path;
        break;
    }
    case HttpFailure::time_limit:
        text = host + " 서버의 응답이 " +
               (limit_seconds > 0 ? std::to_string(limit_seconds) + "초" : std::string("제한 시간")) +
               " 안에 끝나지 않아 받기를 멈췄습니다. 잠시 후 다시 시도해 주세요.";
        break;
    case HttpFailure::too_slow:
        text = host + " 서버가 " +
               (limit_seconds > 0 ? std::to_string(limit_seconds) + "초 동안" : std::string("한동안")) +
               " 보낸 데이터가 너무 적어 받기를 멈췄습니다. 잠시 후 다시 시도해 주세요.";
        break;
    case HttpFailure::unsafe_client:
        // Found while the transfer is prepared, before it has an address.
        text = "이 시스템의 네트워크 라이브러리(libcurl)가 안전한 연결 설정을 지원하지 않아 " +
               (host.empty() ? std::string() : host + " ") + "서버에 요청하지 않았습니다.";
        break;
    case HttpFailure::not_a_url:
        text = "요청할 수 있는 URL이 아닙니다: " + std::string(url);
        break;
    // Kinds without a case of their own come from the table. One that is missing there too gets
    // the general sentence of `other`, so a new kind still yields a readable text.
    default:
        text = host + after_host(kind);
    }
    if (!detail.empty())
        text += " (" + std::string(detail) + ")";
    return text;
}

std::string failure_reason(const std::exception& failure)
{
    // Tested first, so that a message that happens to start like a JSON reader's error is not
    // translated. Only bytes that are not UTF-8 are changed.
    if (dynamic_cast<const VerbatimReason*>(&failure))
        return repair_utf8(failure.what());
    // filesystem_error derives from system_error, so it must be tested before it; the later branch
    // would drop the paths. The second path is filled in for operations on two paths, such as a
    // rename.
    if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&failure)) {
        if (!fs_error->path2().empty())
            return file_failure_text(FileAction::other, fs_error->path1(), fs_error->path2(),
                                     fs_error->code());
        return file_failure_text(FileAction::other, fs_error->path1(), fs_error->code());
    }
    const std::string_view text = failure.what();
    // JSON errors are recognised by the start of their text and not by type, so an exception of
    // another type that carries the reader's text unchanged is translated as well.
    if (text.starts_with("[json.exception."))
        return json_failure_text(text);
    // Uses only the code: the words that what() adds in front of the description are not shown.
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        return "시스템 작업이 실패했습니다 (" + error_text(system->code()) + ")";
    }
    return repair_utf8(text);
}

std::string with_particle(std::string_view word, Particle particle)
{
    const char* closed = particle == Particle::object ? "을" : particle == Particle::subject ? "이" : "은";
    const char* open_form = particle == Particle::object ? "를" : particle == Particle::subject ? "가" : "는";
    std::string out(word);
    // Three states: -1 not known, 0 ends in a vowel, 1 ends in a consonant.
    int ends_closed = -1; // unknown
    if (!word.empty()) {
        const unsigned char last = static_cast<unsigned char>(word.back());
        // A digit is judged by how its Korean name ends: 영, 일, 삼, 육, 칠 and 팔 close with a
        // consonant, while 이, 사, 오 and 구 do not. "SHA-1" therefore takes "을" and "1.20.4" takes
        // "를".
        if (last >= '0' && last <= '9') {
            // 영 일 이 삼 사 오 육 칠 팔 구
            ends_closed =
                (last == '0' || last == '1' || last == '3' || last == '6' || last == '7' || last == '8');
        } else if (word.size() >= 3 && (static_cast<unsigned char>(word[word.size() - 3]) & 0xF0) == 0xE0) {
            // Hangul syllables take three bytes in UTF-8, and the lead byte 1110xxxx was checked
            // above. The masks keep 4, 6 and 6 payload bits: EB A1 9D becomes U+B85D, "록".
            const char32_t cp = (static_cast<char32_t>(word[word.size() - 3] & 0x0F) << 12) |
                                (static_cast<char32_t>(word[word.size() - 2] & 0x3F) << 6) |
                                static_cast<char32_t>(word[word.size() - 1] & 0x3F);
            // Unicode orders the syllables in blocks of 28 that differ only in the final
            // consonant, with index 0 for none. "록" is 3165 places after U+AC00, and 3165 % 28 =
            // 1, so it is closed; "가" is at 0 and open. Other three-byte characters stay unknown.
            if (cp >= 0xAC00 && cp <= 0xD7A3)
                ends_closed = (cp - 0xAC00) % 28 != 0;
        }
    }
    // The ending of a Latin word cannot be told from its letters, so "URL" becomes "URL을(를)". An
    // empty word yields just the pair of particles.
    if (ends_closed < 0)
        return out + closed + "(" + open_form + ")";
    return out + (ends_closed ? closed : open_form);
}

// Works by searching for fixed English phrases, so it depends on the wording of the JSON library;
// a changed phrase leads to a more general sentence. Every search and every quoted part uses the
// copy made by json_error_without_input, not the argument, and must keep doing so, or input could
// reach the player.
std::string json_failure_text(std::string_view reader_description)
{
    // nlohmann's texts: "[json.exception.parse_error.101] parse error at line 3, column 7: syntax
    // error while parsing value - unexpected end of input; ...", "... parse error at byte 5: ...",
    // "[json.exception.type_error.302] type must be string, but is number",
    // "[json.exception.out_of_range.403] key 'id' not found".
    const std::string text = json_error_without_input(reader_description);
    auto number_after = [&](std::string_view marker) -> std::string {
        const size_t at = text.find(marker);
        if (at == std::string::npos)
            return {};
        size_t end = at + marker.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        return text.substr(at + marker.size(), end - at - marker.size());
    };
    if (text.find("parse_error") != std::string::npos || text.find("parse error") != std::string::npos) {
        std::string where;
        const std::string line = number_after("at line ");
        const std::string column = number_after(", column ");
        const std::string byte = number_after("at byte ");
        // A line counts only together with its column; otherwise the byte position is used, and
        // with neither the sentence has no parentheses.
        if (!line.empty() && !column.empty())
            where = line + "번째 줄 " + column + "번째 글자";
        else if (!byte.empty())
            where = byte + "번째 바이트";
        // A missing closing quote means that the input ended inside a string, so it is told as a
        // cut-off document, like an unexpected end. This reason wins over the UTF-8 one when both
        // phrases occur.
        const bool cut_short = text.find("unexpected end of input") != std::string::npos ||
                               text.find("missing closing quote") != std::string::npos;
        const bool bad_utf8 = text.find("UTF-8") != std::string::npos;
        std::string sentence = cut_short ? "JSON 문서가 중간에 끊겨 있습니다"
                               : bad_utf8 ? "JSON 문서에 올바른 UTF-8이 아닌 바이트가 있습니다"
                                          : "JSON 형식이 올바르지 않습니다";
        if (!where.empty())
            sentence += " (" + where + ")";
        return sentence + ".";
    }
    if (text.find("type_error") != std::string::npos) {
        auto kind_name = [](std::string_view word) -> std::string {
            // The argument runs on to the end of the message, as in "string, but is number", so
            // only its beginning is compared.
            if (word.starts_with("string"))
                return "문자열";
            if (word.starts_with("number"))
                return "숫자";
            if (word.starts_with("boolean"))
                return "참/거짓 값";
            if (word.starts_with("object"))
                return "객체";
            if (word.starts_with("array"))
                return "배열";
            if (word.starts_with("null"))
                return "null";
            return {};
        };
        const size_t must = text.find("type must be ");
        const size_t but = text.find(", but is ");
        if (must != std::string::npos && but != std::string::npos) {
            // 13 and 9 are the lengths of the two markers. "type must be string, but is number"
            // gives 문자열 as the wanted kind and 숫자 as the found one; if either word is unknown, the
            // sentence without details is returned.
            const std::string wanted = kind_name(std::string_view(text).substr(must + 13));
            const std::string found = kind_name(std::string_view(text).substr(but + 9));
            if (!wanted.empty() && !found.empty())
                return "JSON 값의 종류가 맞지 않습니다 (" + wanted + "이어야 하는 곳에 " + found + ").";
        }
        return "JSON 값의 종류가 맞지 않습니다.";
    }
    if (text.find("out_of_range") != std::string::npos) {
        const size_t key = text.find("key '");
        if (key != std::string::npos) {
            // 5 is the length of "key '", so the search starts at the name itself: "key 'id' not
            // found" yields "id". Range errors that name no key, such as one about an index, get
            // the general sentence.
            const size_t end = text.find('\'', key + 5);
            if (end != std::string::npos)
                return "JSON 문서에 필요한 항목이 없습니다: '" + text.substr(key + 5, end - key - 5) + "'";
        }
        return "JSON 문서에 필요한 항목이 없습니다.";
    }
    return "JSON 문서를 읽을 수 없습니다.";
}

} // namespace lorvane::platform
