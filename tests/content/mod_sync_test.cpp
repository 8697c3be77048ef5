#include "content/mod_sync.h"

#include "content_fixture.h"
#include "platform/files.h"

#include <fstream>
#include <map>

using namespace lorvane;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace
{

const std::string SYNC_STATUS = "원격 서버 모드 파일 동기화 체크 중...";
const std::string LIST_FAILED = "모드 리스트 동기화 실패 무시 처리: ";
// A body cut off before its announced length: OpenSSL's curl ends at the early end of the data
// (partial file), Windows' Schannel at the connection closed without TLS's closing message (receive
// error).
#ifdef _WIN32
const std::string BROKEN_OFF_CURL_CODE = "56";
#else
const std::string BROKEN_OFF_CURL_CODE = "18";
#endif

// The name is the decoded one, as it will appear on disk, not the form in the URL.
std::string downloading(const std::string& name)
{
    return "신규 필수 모드 다운로드 중: " + name;
}

// Ends where the cause begins, so tests can append an exact reason or check the prefix alone.
std::string mod_failed(const std::string& name)
{
    return "지정 모드 (" + name + ") 다운로드 예외 발생: ";
}

TEST(ModListTest, LinesAreTrimmedAndBlankOnesDropped)
{
    struct Case
    {
        std::string text;
        Names entries;
    };
    // A lone CR, a vertical tab and U+2028 each end a line, which is how the fourth text gives x,
    // y and z. U+3000 and U+00A0 are trimmed as blanks, while a byte order mark and a zero-width
    // space stay part of the entry. Duplicates and "#" lines are kept at this stage.
    const std::vector<Case> cases = {
        {"https://h/a.jar  \r\n\t\r\nhttps://h/b.jar", {"https://h/a.jar", "https://h/b.jar"}},
        {"https://h/a.jar  \n\t\nhttps://h/b.jar\n", {"https://h/a.jar", "https://h/b.jar"}},
        {"https://h/a.jar\rhttps://h/a.jar\r", {"https://h/a.jar", "https://h/a.jar"}},
        {"\xE3\x80\x80 x \xC2\xA0\xE2\x80\xA8y\x0b"
         "z",
         {"x", "y", "z"}},
        {"\xEF\xBB\xBFx\xE2\x80\x8B", {"\xEF\xBB\xBFx\xE2\x80\x8B"}},
        {"#note\n", {"#note"}},
        {"", {}},
        {" \r\n\t\n\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content::parse_mod_list(c.text), c.entries) << c.text;
}

TEST(ModListTest, FileNameComesFromTheLastSegmentDecoded)
{
    struct Case
    {
        std::string entry;
        std::string name;
        bool plain;
    };
    // The entry is cut at its last slash first and decoded once afterwards. So "a%2Fb.jar" becomes
    // "a/b.jar" and is refused as a name, and "%2525" becomes "%25", not "%". A query or fragment
    // stays in the name. The NUL case passes its length of 6, since a plain C string would end
    // after "a".
    const std::vector<Case> cases = {
        {"https://h/mods/alpha-1.0.jar", "alpha-1.0.jar", true},
        {"https://h/mods/Beta%20Mod%20%5Bbeta%5D.jar", "Beta Mod [beta].jar", true},
        {"https://h/a.jar?v=2", "a.jar?v=2", true},
        {"https://h/a.jar#frag", "a.jar#frag", true},
        {"https://h/mods/a+b%2525.jar", "a+b%25.jar", true},
        {"#note", "#note", true},
        {"https://h/mods/", "", false},
        {"https://h/a%2Fb.jar", "a/b.jar", false},
        {"https://h/a%5Cb.jar", "a\\b.jar", false},
        {"https://h/%2e%2e", "..", false},
        {"https://h/%2E", ".", false},
        {"https://h/C%3A.jar", "C:.jar", false},
        {"https://h/x%3Ay.jar", "x:y.jar", false},
        {"https://h/a%00.jar", std::string("a\0.jar", 6), false},
    };
    for (const auto& c : cases) {
        const std::string name = content::mod_file_name(c.entry);
        EXPECT_EQ(name, c.name) << c.entry;
        EXPECT_EQ(content::is_plain_file_name(name), c.plain) << c.entry;
    }
}

TEST(ModListTest, NamesThatWindowsTakesForSomethingElseAreNotPlain)
{
    // Device names count in either case, with an extension or several, and with a blank before the
    // dot. The superscript digits ¹ and ³ count as port numbers too. Windows drops a trailing dot
    // or blank, so "a.jar." would land on "a.jar", and a colon marks a drive or a stream. The last
    // entry is no device name but is refused for its shape, a leading dot with a .part ending.
    const Names not_plain = {"CON",
                             "con.jar",
                             "Nul.tar.gz",
                             "AUX",
                             "prn.txt",
                             "COM1",
                             "com9.jar",
                             "COM0.jar",
                             "LPT1",
                             "lpt9.zip",
                             "COM\xC2\xB9.jar",
                             "LPT\xC2\xB3",
                             "CON .jar",
                             "CONIN$",
                             "conout$.x",
                             "a.jar.",
                             "a.jar ",
                             "mod.",
                             "a:b",
                             "C:",
                             ".a.jar.123-0-45.part"};
    for (const auto& name : not_plain)
        EXPECT_FALSE(content::is_plain_file_name(name)) << name;
    // Near misses that must stay usable: COM10 has two digits, LPT has none, and CONSOLE only
    // begins like a device. A leading dot or blank and a double dot inside the name are fine as
    // well.
    const Names plain = {"CONSOLE.jar", "COM10.jar",
                         "LPT.jar",     "xCON.jar",
                         "NULL",        "com1x.jar",
                         ".hidden.jar", " lead.jar",
                         "a..b.jar",    "\xED\x95\x9C\xEA\xB8\x80 \xEB\xAA\xA8\xEB\x93\x9C.jar"};
    for (const auto& name : plain)
        EXPECT_TRUE(content::is_plain_file_name(name)) << name;
}

class ModSyncTest : public test::ContentFixture
{
protected:
    // Tests fill this by position, as in {200, body, 18000}, so the order of the fields matters.
    struct Served
    {
        int status = 200;
        std::string body;
        size_t break_after = std::string::npos; // drop the connection after this many bytes
    };

    void SetUp() override
    {
        ContentFixture::SetUp();
        // Neither folder is created here; sync_mods has to cope with both missing.
        mc_dir = dir / "game";
        mods = mc_dir / "mods";
        auto& s = server.server();
        // The handler reads the members at request time, so a test can change the list between two
        // syncs without a new route.
        s.Get("/1/minecraft/modserver/mods.txt", [this](const httplib::Request&, httplib::Response& res) {
            res.status = list_status;
            res.set_content(list_body, list_type);
        });
        s.Get(R"(/(mods|other)/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // The key is the raw request target, still percent-encoded and with its query.
            // "/mods/a.jar?v=2" and "/other/same%2Ejar" are therefore looked up exactly as the
            // list spells them.
            const auto it = served.find(req.target);
            if (it == served.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            res.status = it->second.status;
            if (it->second.break_after != std::string::npos)
                break_off(res, it->second.body, it->second.break_after);
            else
                res.set_content(it->second.body, "application/java-archive");
        });
        server.start();
    }

    void sync() { content::sync_mods(mc_dir, status, server.url("/1/minecraft/modserver/mods.txt")); }

    // Names are UTF-8 in these tests; utf8_path keeps Windows from reading them in the system code
    // page.
    std::string content_of(const std::string& name) const
    {
        return platform::read_file(mods / platform::utf8_path(name));
    }

    fs::path mc_dir;
    fs::path mods;
    int list_status = 200;
    std::string list_body;
    std::string list_type = "text/plain";
    std::map<std::string, Served> served;
};

TEST_F(ModSyncTest, WorkedExampleDownloadsBothMissingMods)
{
    std::string alpha(20000, '\0');
    // A period of 251 does not line up with power-of-two buffer sizes, so a block written twice or
    // in the wrong place changes the content.
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = static_cast<char>(i % 251);
    served["/mods/alpha-1.0.jar"] = {200, alpha};
    served["/mods/Beta%20Mod%20%5Bbeta%5D.jar"] = {200, "beta bytes"};
    list_body =
        server.url("/mods/alpha-1.0.jar") + "  \r\n\t\n" + server.url("/mods/Beta%20Mod%20%5Bbeta%5D.jar");
    // What an interrupted earlier launch left behind goes.
    fs::create_directories(mods);
    std::ofstream(platform::temp_path_beside(mods / "alpha-1.0.jar"), std::ios::binary) << "half";

    sync();

    EXPECT_EQ(request_paths(), (Names{"/1/minecraft/modserver/mods.txt", "/mods/alpha-1.0.jar",
                                      "/mods/Beta%20Mod%20%5Bbeta%5D.jar"}));
    EXPECT_EQ(status.texts(),
              (Names{SYNC_STATUS, downloading("alpha-1.0.jar"), downloading("Beta Mod [beta].jar")}));
    // names_in sorts by byte value, which puts "B" (0x42) before "a" (0x61). The list also shows
    // that the half-written leftover is gone.
    EXPECT_EQ(names_in(mods), (Names{"Beta Mod [beta].jar", "alpha-1.0.jar"}));
    EXPECT_EQ(content_of("alpha-1.0.jar"), alpha);
    EXPECT_EQ(content_of("Beta Mod [beta].jar"), "beta bytes");
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(status.progress_calls(), 0);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.method, "GET");

    // Everything present: the next run asks for the list only.
    server.clear_requests();
    sync();
    EXPECT_EQ(request_paths(), Names{"/1/minecraft/modserver/mods.txt"});
}

TEST_F(ModSyncTest, WorkedExampleWithANotFoundAndABrokenConnection)
{
    served["/mods/alpha-1.0.jar"] = {404, ""};
    // Announces 30000 bytes and stops after 18000.
    served["/mods/Beta%20Mod%20%5Bbeta%5D.jar"] = {200, std::string(30000, 'b'), 18000};
    list_body =
        server.url("/mods/alpha-1.0.jar") + "  \r\n\t\n" + server.url("/mods/Beta%20Mod%20%5Bbeta%5D.jar");

    sync();

    // The list and both mods: the 404 for the first does not keep the second from being asked for.
    EXPECT_EQ(request_paths().size(), 3u);
    // Only the broken transfer prints a line. The 404 passes without one, although its download
    // status was already shown.
    EXPECT_EQ(console,
              Names{mod_failed("Beta Mod [beta].jar") + "127.0.0.1:" + std::to_string(server.port()) +
                    " 서버와의 연결이 전송 도중 끊겼습니다. (curl 오류 " + BROKEN_OFF_CURL_CODE + ")"});
    EXPECT_EQ(status.texts(),
              (Names{SYNC_STATUS, downloading("alpha-1.0.jar"), downloading("Beta Mod [beta].jar")}));
    EXPECT_TRUE(names_in(mods).empty()); // neither the mod nor a partial file
}

TEST_F(ModSyncTest, PresentAndUnusableNamesAreSkippedWithoutARequest)
{
    fs::create_directories(mods / "folder.jar");
    // A present file is never compared with the server's copy, so even a damaged one stays as it
    // is.
    std::ofstream(mods / "alpha-1.0.jar", std::ios::binary) << "old damaged copy";
    std::ofstream(mods / "unlisted.jar", std::ios::binary) << "stays";
    // Both are served with new content, so a request made by mistake would succeed and show up in
    // the checks below.
    for (const char* path : {"/mods/alpha-1.0.jar", "/mods/folder.jar"})
        served[path] = {200, "new"};
    // The first two names are already taken, the third is empty, and the others decode to names
    // that are not plain, such as ".." or "..\..\evil.jar".
    const Names entries = {"/mods/alpha-1.0.jar", "/mods/folder.jar", "/mods/",
                           "/mods/a%2Fb.jar",     "/mods/%2e%2e",     "/mods/..%5C..%5Cevil.jar",
                           "/mods/CON.jar",       "/mods/lpt1",       "/mods/x%3Ay.jar",
                           "/mods/trailing.jar.", "/mods/a%00.jar",   "/mods/.alpha-1.0.jar.1-2-3.part"};
    for (const auto& e : entries)
        list_body += server.url(e) + "\n";

    sync();

    EXPECT_EQ(request_paths(), Names{"/1/minecraft/modserver/mods.txt"});
    // Skipped entries do not announce a download either; the single text is the one for the step
    // itself.
    EXPECT_EQ(status.texts(), Names{SYNC_STATUS});
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(content_of("alpha-1.0.jar"), "old damaged copy");
    EXPECT_EQ(names_in(mods), (Names{"alpha-1.0.jar", "folder.jar", "unlisted.jar"}));
    EXPECT_TRUE(fs::is_empty(mods / "folder.jar"));
}

TEST_F(ModSyncTest, QueriesDuplicatesAndSameNames)
{
    served["/mods/a.jar?v=2"] = {200, "a v2"};
    served["/mods/same.jar"] = {200, "first"};
    // %2E is a dot, so this entry also decodes to "same.jar". The file stored by the earlier entry
    // satisfies it, and "second" is never fetched.
    served["/other/same%2Ejar"] = {200, "second"};
    served["/mods/gone.jar"] = {503, ""};
    for (const char* e : {"/mods/a.jar?v=2", "/mods/a.jar?v=2", "/mods/same.jar", "/other/same%2Ejar",
                          "/mods/gone.jar", "/mods/gone.jar"})
        list_body += server.url(e) + "\n";

    sync();

    // A stored file satisfies the duplicate; a failed one is asked for again.
#ifndef _WIN32
    EXPECT_EQ(request_paths(), (Names{"/1/minecraft/modserver/mods.txt", "/mods/a.jar?v=2", "/mods/same.jar",
                                      "/mods/gone.jar", "/mods/gone.jar"}));
    EXPECT_EQ(names_in(mods), (Names{"a.jar?v=2", "same.jar"}));
    EXPECT_EQ(content_of("a.jar?v=2"), "a v2");
    EXPECT_TRUE(console.empty());
#else
    // Windows allows no "?" in a file name: each attempt fails naming the file and giving the
    // system's reason in Korean Windows' own words, nothing is stored, and so the duplicate is asked
    // for again.
    EXPECT_EQ(request_paths(), (Names{"/1/minecraft/modserver/mods.txt", "/mods/a.jar?v=2", "/mods/a.jar?v=2",
                                      "/mods/same.jar", "/mods/gone.jar", "/mods/gone.jar"}));
    EXPECT_EQ(names_in(mods), (Names{"same.jar"}));
    // One line for each of the two a.jar?v=2 entries; the 503 answers for gone.jar print nothing.
    ASSERT_EQ(console.size(), 2u);
    for (const auto& line : console) {
        EXPECT_TRUE(line.starts_with(mod_failed("a.jar?v=2") + "파일을 쓸 수 없습니다: " +
                                     platform::path_utf8(mods / "a.jar?v=2") + " ("))
            << line;
        EXPECT_TRUE(test::reads_as_korean(line)) << line;
    }
#endif
    EXPECT_EQ(content_of("same.jar"), "first");
}

TEST_F(ModSyncTest, EntriesThatAreNoHttpsUrlFailWithTheirConsoleLine)
{
    const std::string plain_http = "http://127.0.0.1:" + std::to_string(server.port()) + "/mods/plain.jar";
    served["/mods/plain.jar"] = {200, "code"};
    served["/mods/ok.jar"] = {200, "ok"};
    list_body = "#note\n" + plain_http + "\nftp://127.0.0.1/mods/f.jar\n" + server.url("/mods/ok.jar") +
                "\nhttps://[::1/mods/v6.jar\n";

    sync();

    ASSERT_EQ(console.size(), 4u);
    // An entry that is no URL at all is named as it is.
    EXPECT_EQ(console[0], mod_failed("#note") + "요청할 수 있는 URL이 아닙니다: #note (curl 오류 3)");
    EXPECT_EQ(console[3],
              mod_failed("v6.jar") + "요청할 수 있는 URL이 아닙니다: https://[::1/mods/v6.jar (curl 오류 3)");
    const std::string refused = "보안 연결(https)이 아닌 주소라 접속하지 않았습니다: ";
    EXPECT_EQ(console[1], mod_failed("plain.jar") + refused + plain_http + " (curl 오류 1)");
    EXPECT_EQ(console[2], mod_failed("f.jar") + refused + "ftp://127.0.0.1/mods/f.jar (curl 오류 1)");
    for (const auto& line : console)
        EXPECT_GT(line.size(), line.find(": ") + 2) << "no description: " << line;
    EXPECT_EQ(request_paths(), (Names{"/1/minecraft/modserver/mods.txt", "/mods/ok.jar"}));
    EXPECT_EQ(names_in(mods), Names{"ok.jar"});
    EXPECT_EQ(status.texts(), (Names{SYNC_STATUS, downloading("#note"), downloading("plain.jar"),
                                     downloading("f.jar"), downloading("ok.jar"), downloading("v6.jar")}));
}

TEST_F(ModSyncTest, ARedirectThatIsNotFollowedCountsAsAStatusOtherThan200)
{
    served["/mods/a.jar"] = {200, "plain http would give this"};
    served["/mods/ok.jar"] = {200, "ok"};
    list_body = server.url("/to-http/mods/a.jar") + "\n" + server.url("/loop/b.jar") + "\n" +
                server.url("/mods/ok.jar") + "\n";
    sync();
    // Skipped in silence, like any other status.
    EXPECT_TRUE(console.empty()) << console.front();
    EXPECT_EQ(names_in(mods), Names{"ok.jar"});
    EXPECT_EQ(status.texts(),
              (Names{SYNC_STATUS, downloading("a.jar"), downloading("b.jar"), downloading("ok.jar")}));

    // The list itself: its status line.
    for (const std::string path : {"/to-http/1/minecraft/modserver/mods.txt", "/loop/mods.txt"}) {
        console.clear();
        content::sync_mods(mc_dir, status, server.url(path));
        EXPECT_EQ(console, Names{LIST_FAILED + "원격 모드 체크 파일 응답 실패"}) << path;
    }
}

TEST_F(ModSyncTest, AFailedListEndsTheStepWithItsConsoleLine)
{
    struct Case
    {
        int status;
        std::string body;
        std::string type;
        bool reachable;
        // Compared only in reachable cases. The unreachable one leaves it empty and checks the
        // start of its line instead.
        Names console;
    };
    // The 500 case carries a valid entry in its body, which must not be used: the status decides
    // before the text is read. An empty or blank list is no failure and prints nothing.
    const std::vector<Case> cases = {
        {500, "https://h/a.jar", "text/plain", true, {LIST_FAILED + "원격 모드 체크 파일 응답 실패"}},
        {404, "", "text/plain", true, {LIST_FAILED + "원격 모드 체크 파일 응답 실패"}},
        // A character set off the list reads as undeclared.
        {200, " \r\n", "text/plain; charset=x-unknown", true, {}},
        {200, "", "text/plain", true, {}},
        {200, " \r\n\t\n", "text/plain", true, {}},
        {200, "", "text/plain", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        list_status = c.status;
        list_body = c.body;
        list_type = c.type;
        // The fixture lives through the whole loop, so captured lines and requests are cleared for
        // each case, and a fresh sink takes the status texts.
        console.clear();
        server.clear_requests();
        test::RecordingSink fresh;
        const std::string url =
            c.reachable ? server.url("/1/minecraft/modserver/mods.txt") : "https://127.0.0.1:1/mods.txt";
        content::sync_mods(mc_dir, fresh, url);
        if (c.reachable) {
            EXPECT_EQ(console, c.console);
            EXPECT_EQ(request_paths(), Names{"/1/minecraft/modserver/mods.txt"});
        } else {
            ASSERT_EQ(console.size(), 1u);
            EXPECT_TRUE(console[0].starts_with(LIST_FAILED + "127.0.0.1:1 서버에 연결할 수 없습니다."))
                << console[0];
        }
        EXPECT_EQ(fresh.texts(), Names{SYNC_STATUS});
        // The mods folder is there even after a failed list, because it is made before the list is
        // fetched.
        EXPECT_TRUE(fs::is_directory(mods));
        EXPECT_TRUE(names_in(mods).empty());
    }
}

TEST_F(ModSyncTest, AModsFolderThatCannotBeCreatedEndsTheLaunch)
{
    fs::create_directories(mc_dir);
    std::ofstream(mods, std::ios::binary) << "a file, not a folder";
    list_body = server.url("/mods/a.jar");
    EXPECT_THROW(sync(), fs::filesystem_error);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(status.texts().empty());
    EXPECT_TRUE(console.empty());

    // The reason the launch ends with says what stands in the way, in Korean alone.
    struct Case
    {
        std::string what;
        std::string reason_start;
    };
    const Case cases[] = {
        {"a file", "폴더가 있어야 할 자리에 파일이 있어 "},
        {"a link that leads nowhere", "같은 이름의 파일이나 링크가 이미 있어 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.what != "a file") {
            fs::remove(mods);
            std::error_code ec;
            fs::create_symlink(dir / "nowhere", mods, ec);
            if (ec)
                continue; // a system (Windows, Wine) that makes no symbolic links
        }
        try {
            sync();
            ADD_FAILURE() << "the step went on";
        } catch (const std::exception& e) {
            const std::string reason = platform::failure_reason(e);
            EXPECT_TRUE(reason.starts_with(c.reason_start)) << reason;
            EXPECT_TRUE(reason.ends_with(platform::path_utf8(mods))) << reason;
            EXPECT_TRUE(test::reads_as_korean(reason)) << reason;
        }
    }
}

TEST_F(ModSyncTest, ListInEucKrIsDecoded)
{
    // A Korean mod name in the list itself: "모드.jar" in EUC-KR, declared and not.
    served["/mods/%EB%AA%A8%EB%93%9C.jar"] = {200, "korean"};
    // Two bytes for each syllable in EUC-KR, where UTF-8 takes three; these four bytes are not
    // valid UTF-8.
    const std::string euc_kr_name = "\xB8\xF0\xB5\xE5.jar";
    for (const std::string type : {"text/plain; charset=euc-kr", "text/plain"}) {
        // Without this the file from the first round would count as present, and the second round
        // would download nothing.
        fs::remove_all(mods);
        list_type = type;
        // Unreserved text before the name keeps the URL ASCII; the name comes from the decoded list.
        list_body =
            server.url("/mods/%EB%AA%A8%EB%93%9C.jar") + "\n" + server.url("/other/") + euc_kr_name + "\n";
        console.clear();
        sync();
        EXPECT_EQ(content_of("\xEB\xAA\xA8\xEB\x93\x9C.jar"), "korean") << type;
        EXPECT_EQ(names_in(mods), Names{"\xEB\xAA\xA8\xEB\x93\x9C.jar"}) << type;
        EXPECT_TRUE(console.empty()) << type;
    }
}

} // namespace
