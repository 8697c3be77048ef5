// The Korean descriptions of operating-system, HTTPS and JSON failures, kind by kind. The failures
// themselves are provoked for real in tests/gamekit/korean_failures_test.cpp; here every kind is
// covered, also those a test machine cannot cause (a read-only file system, an unknown host).

#include "platform/error_text.h"
#include "platform/failure_text.h"

#include "support/korean_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <set>
#include <tuple>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace lorvane;
using platform::FileAction;
using platform::HttpFailure;
using platform::OsFailure;

namespace
{

// Each row is checked twice, once for the kind an error code is sorted into and once for the
// sentence built from kind, action and path, so a failure shows which of the two steps went wrong.
TEST(FailureText, OsErrorsByKindNameTheReasonTheActionAndThePath)
{
    // An error number and the attempted action, followed by the kind and full sentence expected
    // for them.
    struct Case
    {
        int err;
        FileAction action;
        OsFailure kind;
        std::string text;
    };
    const std::string path = "/home/player/.minecraft/versions/1.20.1/1.20.1.jar";
    // The action can change the reason as well as the ending. ENOENT is "해당 파일이나 폴더가 없어" when
    // reading but "프로그램 파일이 없어" when starting a program, and EACCES turns from missing access into
    // missing permission to execute. Several codes may share one kind: ENOSPC and EFBIG both give
    // no_space and the same sentence.
    const Case cases[] = {
        {ENOSPC, FileAction::write, OsFailure::no_space, "저장 공간이 부족해 파일을 쓸 수 없습니다: " + path},
#ifdef EDQUOT // (not on Windows)
        {EDQUOT, FileAction::write, OsFailure::no_space, "저장 공간이 부족해 파일을 쓸 수 없습니다: " + path},
#endif
        {EFBIG, FileAction::write, OsFailure::no_space, "저장 공간이 부족해 파일을 쓸 수 없습니다: " + path},
        {EACCES, FileAction::create_folder, OsFailure::access_denied,
         "접근 권한이 없어 폴더를 만들 수 없습니다: " + path},
        {EPERM, FileAction::move, OsFailure::access_denied,
         "접근 권한이 없어 파일을 제자리로 옮길 수 없습니다: " + path},
        {EROFS, FileAction::write, OsFailure::read_only, "읽기 전용 위치라 파일을 쓸 수 없습니다: " + path},
        {ENOENT, FileAction::read, OsFailure::not_found,
         "해당 파일이나 폴더가 없어 파일을 읽을 수 없습니다: " + path},
        {ENAMETOOLONG, FileAction::write, OsFailure::path_too_long,
         "경로가 너무 길어 파일을 쓸 수 없습니다: " + path},
        {ETXTBSY, FileAction::write, OsFailure::in_use,
         "다른 프로그램이 사용하고 있어 파일을 쓸 수 없습니다: " + path},
        {ENOENT, FileAction::start_program, OsFailure::not_found,
         "프로그램 파일이 없어 프로그램을 실행할 수 없습니다: " + path},
        {EACCES, FileAction::start_program, OsFailure::access_denied,
         "실행 권한이 없어 프로그램을 실행할 수 없습니다: " + path},
        {ENOEXEC, FileAction::start_program, OsFailure::not_executable,
         "이 시스템에서 실행할 수 있는 프로그램이 아니라 프로그램을 실행할 수 없습니다: " + path},
        {ENOTDIR, FileAction::create_folder, OsFailure::not_a_folder,
         "폴더가 있어야 할 자리에 파일이 있어 폴더를 만들 수 없습니다: " + path},
        {EEXIST, FileAction::link, OsFailure::already_exists,
         "같은 이름의 파일이나 링크가 이미 있어 링크를 만들 수 없습니다: " + path},
        // Others: the system's own description follows, in parentheses.
        {EIO, FileAction::read, OsFailure::other,
         "파일을 읽을 수 없습니다: " + path + " (" + std::error_code(EIO, std::generic_category()).message() +
             ")"},
    };
    for (const auto& c : cases) {
        // Names the row in each failure below, since the loop runs the same expectations for all
        // of them.
        SCOPED_TRACE(c.text);
        const std::error_code ec = platform::errno_code(c.err);
        // The kind depends on the error number alone; the action matters only for the sentence on
        // the next line.
        EXPECT_EQ(platform::classify_os_error(ec), c.kind);
        EXPECT_EQ(platform::file_failure_text(c.action, path, ec), c.text);
#ifndef _WIN32
        // The same error as the system reports it (std::filesystem uses this category on POSIX; on
        // Windows the system category holds Windows error codes, below).
        EXPECT_EQ(platform::classify_os_error(std::error_code(c.err, std::system_category())), c.kind);
#endif
    }
#ifdef _WIN32
    // Windows reports its own codes (GetLastError) in the system category.
    const std::pair<unsigned long, OsFailure> windows_cases[] = {
        {ERROR_DISK_FULL, OsFailure::no_space},
        {ERROR_HANDLE_DISK_FULL, OsFailure::no_space},
        {ERROR_ACCESS_DENIED, OsFailure::access_denied},
        {ERROR_WRITE_PROTECT, OsFailure::read_only},
        {ERROR_FILE_NOT_FOUND, OsFailure::not_found},
        {ERROR_PATH_NOT_FOUND, OsFailure::not_found},
        {ERROR_FILENAME_EXCED_RANGE, OsFailure::path_too_long},
        {ERROR_SHARING_VIOLATION, OsFailure::in_use},
        {ERROR_BAD_EXE_FORMAT, OsFailure::not_executable},
        {ERROR_DIRECTORY, OsFailure::not_a_folder},
        {ERROR_ALREADY_EXISTS, OsFailure::already_exists},
        {ERROR_FILE_EXISTS, OsFailure::already_exists},
        {ERROR_INVALID_FUNCTION, OsFailure::other},
    };
    // These numbers belong to another numbering than errno, so they go through windows_error_code.
    // ERROR_INVALID_FUNCTION has no kind of its own here and shows the fallback to other.
    for (const auto& [code, kind] : windows_cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(platform::classify_os_error(platform::windows_error_code(code)), kind);
    }
    // A Windows code must end in the same sentence as ENOSPC does above, so the wording does not
    // depend on where the error came from.
    EXPECT_EQ(
        platform::file_failure_text(FileAction::write, path, platform::windows_error_code(ERROR_DISK_FULL)),
        "저장 공간이 부족해 파일을 쓸 수 없습니다: " + path);
#endif
    // With two paths the sentence names source and target, joined by an arrow, so the reader can
    // see which copy failed.
    EXPECT_EQ(
        platform::file_failure_text(FileAction::copy, "/a/b.jar", "/c/d.jar", platform::errno_code(ENOSPC)),
        "저장 공간이 부족해 파일을 복사할 수 없습니다: /a/b.jar → /c/d.jar");
    // The portable std::errc form is recognised too, not just codes made by the project's own
    // helpers.
    EXPECT_EQ(platform::classify_os_error(std::make_error_code(std::errc::no_space_on_device)),
              OsFailure::no_space);
}

// Runs the kinds that concern a server through one URL and checks the properties their texts
// share. not_a_url is left out of the list because its text has no host to name; it has its own
// check at the end.
TEST(FailureText, EveryHttpKindNamesTheHostAndReadsAsKorean)
{
    const HttpFailure kinds[] = {
        HttpFailure::name_not_found,
        HttpFailure::connection_refused,
        HttpFailure::timed_out,
        HttpFailure::certificate_untrusted,
        HttpFailure::certificate_wrong_name,
        HttpFailure::certificate_expired,
        HttpFailure::tls_failed,
        HttpFailure::broken_off,
        HttpFailure::redirect_refused,
        HttpFailure::scheme_refused,
        HttpFailure::too_large,
        HttpFailure::too_slow,
        HttpFailure::other,
    };
    // Collects the texts so far. insert reports false for one already present, which reveals two
    // kinds with the same wording.
    std::set<std::string> seen;
    for (const HttpFailure kind : kinds) {
        // The URL has a port other than 443, a path and a query, so the checks can tell what is
        // kept from what is dropped.
        const std::string text = platform::http_failure_text(
            kind, "https://files.example.org:8443/1/mods.txt?t=secret", "curl 오류 6");
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("files.example.org:8443"), std::string::npos);
        EXPECT_EQ(text.find("secret"), std::string::npos) << "the query is not shown";
        // The detail passed as third argument goes at the end, in parentheses, whatever the kind.
        EXPECT_TRUE(text.ends_with(" (curl 오류 6)"));
        EXPECT_TRUE(test::reads_as_korean(text));
        EXPECT_TRUE(seen.insert(text).second) << "two kinds share a text";
    }
    // Without a detail no parentheses are added, and without a port in the URL just the name is
    // shown.
    EXPECT_EQ(platform::http_failure_text(HttpFailure::name_not_found, "https://files.example.org/x"),
              "files.example.org 서버의 주소를 찾을 수 없습니다. 인터넷 연결을 확인해 주세요.");
    // A trickle names the window of the floor it fell below, as a stall names its limit.
    EXPECT_EQ(
        platform::http_failure_text(HttpFailure::too_slow, "https://files.example.org/x", "60바이트", 30),
        "files.example.org 서버가 30초 동안 보낸 데이터가 너무 적어 받기를 멈췄습니다. 잠시 후 다시 시도해 "
        "주세요. (60바이트)");
    // A text that is no URL has no host: it is named whole, so that the one who wrote it finds it.
    EXPECT_EQ(platform::http_failure_text(HttpFailure::not_a_url, "#note", "curl 오류 3"),
              "요청할 수 있는 URL이 아닙니다: #note (curl 오류 3)");
}

TEST(FailureText, HostsForDisplay)
{
    // The port is dropped when it is the 443 that https implies and kept otherwise, so ":443"
    // disappears and ":8443" stays. User name and password before the @ are removed. An IPv6
    // address keeps its brackets, which separate it from the port. The scheme is matched in either
    // case, while the host keeps the spelling it was given, and a query may follow the host
    // without a slash.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.org/a/b", "example.org"},
        {"https://example.org:443/a", "example.org"},
        {"https://example.org:8443", "example.org:8443"},
        {"https://user:pw@example.org:8443/x", "example.org:8443"},
        {"https://[::1]:8443/x", "[::1]:8443"},
        {"https://[::1]/x", "[::1]"},
        {"HTTPS://Example.org?x=1", "Example.org"},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(platform::url_host_for_display(url), host) << url;
}

// Returns the JSON library's own message for a text, which is the input json_failure_text has to
// translate. A text that parses comes back with the prefix "parsed", so a caller can notice that
// no error occurred.
std::string reader_error(const std::string& text)
{
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        return "parsed: " + parsed.dump();
    } catch (const nlohmann::json::exception& e) {
        return e.what();
    }
}

TEST(FailureText, JsonReaderErrorsGiveThePositionAndNeverTheInput)
{
    const std::pair<std::string, std::string> cases[] = {
        {"{\"accessToken\": \"SECRET-TOKEN", "JSON 문서가 중간에 끊겨 있습니다 (1번째 줄 30번째 글자)."},
        {"{\n  \"password\": SECRET\n}", "JSON 형식이 올바르지 않습니다 (2번째 줄 15번째 글자)."},
        {"<html>SECRET</html>", "JSON 형식이 올바르지 않습니다 (1번째 줄 1번째 글자)."},
        {"{\"a\": \"\xff SECRET\"}",
         "JSON 문서에 올바른 UTF-8이 아닌 바이트가 있습니다 (1번째 줄 8번째 글자)."},
    };
    for (const auto& [input, text] : cases) {
        const std::string description = reader_error(input);
        // Stops here if the text was accepted, since there would be no reader message to
        // translate.
        ASSERT_FALSE(description.starts_with("parsed")) << input;
        EXPECT_EQ(platform::json_failure_text(description), text) << description;
    }

    // Valid JSON this time: the errors come from using the document, first reading a number as a
    // string, then asking for a key it lacks.
    nlohmann::json doc = nlohmann::json::parse(R"({"id": 5})");
    std::string type_error, missing;
    try {
        (void)doc.at("id").get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        type_error = e.what();
    }
    try {
        (void)doc.at("name");
    } catch (const nlohmann::json::exception& e) {
        missing = e.what();
    }
    // Names both types, the one wanted and the one found, but not the value 5 itself.
    EXPECT_EQ(platform::json_failure_text(type_error),
              "JSON 값의 종류가 맞지 않습니다 (문자열이어야 하는 곳에 숫자).");
    // The key may be shown because it is the one the program asked for, not text from the
    // document.
    EXPECT_EQ(platform::json_failure_text(missing), "JSON 문서에 필요한 항목이 없습니다: 'name'");
}

TEST(FailureText, ParticlesFollowTheLastSound)
{
    using platform::Particle;
    // Korean picks the particle by whether the last syllable ends in a consonant: 목록 takes 을, 정보
    // takes 가. Digits go by how they are read, so 5 (오) takes 를 and 1 (일) takes 을. For a word
    // ending in Latin letters the sound is not known, and both forms are written:
    // "client.jar을(를)".
    const std::tuple<const char*, Particle, const char*> cases[] = {
        {"버전 목록", Particle::object, "버전 목록을"},
        {"Forge 설치 파일의 SHA-1 값", Particle::object, "Forge 설치 파일의 SHA-1 값을"},
        {"Java 런타임 목록", Particle::object, "Java 런타임 목록을"},
        {"에셋 목록 5", Particle::object, "에셋 목록 5를"},
        {"에셋 목록 1", Particle::object, "에셋 목록 1을"},
        {"로그 설정 파일", Particle::subject, "로그 설정 파일이"},
        {"버전 정보", Particle::subject, "버전 정보가"},
        {"버전 정보", Particle::topic, "버전 정보는"},
        {"client.jar", Particle::object, "client.jar을(를)"},
    };
    for (const auto& [word, particle, text] : cases)
        EXPECT_EQ(platform::with_particle(word, particle), text);
}

// Tests the helper the other tests rely on; if it accepted everything, their Korean checks would
// pass without proving anything.
TEST(KoreanTextCheck, RefusesEnglishSentencesAndTextsWithoutHangul)
{
    // Addresses and a short word such as "curl" may stand inside a Korean sentence.
    EXPECT_TRUE(test::reads_as_korean("127.0.0.1:1 서버에 연결할 수 없습니다. (curl 오류 7)"));
    // English program output is accepted where it follows the Korean sentence on a line of its
    // own.
    EXPECT_TRUE(test::reads_as_korean(
        "Forge 설치 작업 3/5 (a:b:1.0): 실행이 실패했습니다 (종료 코드 1). 마지막 출력:\n"
        "Exception in thread main"));
    EXPECT_FALSE(test::reads_as_korean("Failed to connect to 127.0.0.1 port 8443 after 0 ms"));
    // A Korean label in front does not make an English sentence acceptable, so the presence of
    // Hangul alone is not enough.
    EXPECT_FALSE(test::reads_as_korean("오류내용: Failed to connect to 127.0.0.1 port 8443"));
    // The same holds for an English system description in parentheses after a Korean sentence.
    EXPECT_FALSE(test::reads_as_korean("파일을 쓸 수 없습니다: /x (No such device)"));
    EXPECT_FALSE(test::reads_as_korean("the server answered 404"));
}

} // namespace
