#include "settings/config.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/console_lines.h"
#include "support/fake_credential_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
// Set where setrlimit exists; it gates the one test that makes a write fail part-way by capping
// the file size.
#define LORVANE_HAS_FSIZE_LIMIT 1
#endif

namespace lorvane::settings
{
namespace
{
namespace fs = std::filesystem;
using test::FakeCredentialStore;

// Prefixes of the console lines for a file that could not be loaded or saved. Tests compare by
// prefix because the description after it varies, and they also use the prefix's absence to show
// that a line concerns the store instead.
const std::string LOAD_FAILED = "런처 구성 데이터 로드 실패: ";
const std::string SAVE_FAILED = "런처 구성 데이터 저장 오류: ";

// Binary mode keeps the bytes exact: in text mode Windows would turn each \n into \r\n. The parent
// directory must exist already, and the stream is flushed and closed when the function returns, so
// the file can be read straight afterwards.
void write_raw(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class ConfigTest : public test::ConsoleLinesTest
{
protected:
    // Just a path: nothing creates this directory up front, so tests can tell whether loading
    // leaves it absent and saving makes it.
    fs::path game_dir() const { return dir_ / ".minecraft_custom"; }
    fs::path config_file() const { return game_dir() / "launcher_settings.json"; }
    void write_config(const std::string& bytes)
    {
        // Has no effect when the directory is already there, so a test may rewrite the file as
        // often as it likes.
        fs::create_directories(game_dir());
        write_raw(config_file(), bytes);
    }
    std::string file_text() const { return platform::read_file(config_file()); }
    std::string console() const
    {
        std::string all;
        for (const auto& line : lines_)
            all += line + "\n";
        return all;
    }

    test::TempDir dir_{"lorvane-settings"};
    FakeCredentialStore store_;
};

// --- The file's bytes -------------------------------------------------------------------------------

TEST(ConfigFormat, WritesTheExactLayout)
{
    // The box is off while email and password are filled in, so the expected text shows both
    // blanked. The layout is four spaces of indent, a fixed member order and no newline after the
    // closing brace.
    const ConfigValues eight{"8 GB", false, "someone@example.com", "secret"};
    EXPECT_EQ(format_config(eight, "\n"), "{\n"
                                          "    \"ram\": \"8 GB\",\n"
                                          "    \"remember_me\": false,\n"
                                          "    \"email\": \"\",\n"
                                          "    \"password\": \"\"\n"
                                          "}");
    EXPECT_EQ(format_config(eight, "\r\n"), "{\r\n"
                                            "    \"ram\": \"8 GB\",\r\n"
                                            "    \"remember_me\": false,\r\n"
                                            "    \"email\": \"\",\r\n"
                                            "    \"password\": \"\"\r\n"
                                            "}");
#ifdef _WIN32
    // The newline is a parameter of format_config, so both layouts above are checked on every
    // platform; only the default differs by system.
    EXPECT_EQ(platform_newline(), "\r\n");
#else
    EXPECT_EQ(platform_newline(), "\n");
#endif
}

TEST(ConfigFormat, EscapesEverythingBeyondPrintableAscii)
{
    // "플레이어" with U+1F600 (a surrogate pair), quote, backslash, the short escapes and two other controls.
    const ConfigValues values{"16 GB", true,
                              "\xED\x94\x8C\xEB\xA0\x88\xEC\x9D\xB4\xEC\x96\xB4\xF0\x9F\x98\x80"
                              "@\xC3\xA9x.kr \"q\"\\\n\r\t\b\f\x01\x7F/",
                              "pw"};
    EXPECT_EQ(
        format_config(values, "\n"),
        "{\n"
        "    \"ram\": \"16 GB\",\n"
        "    \"remember_me\": true,\n"
        "    \"email\": \"\\ud50c\\ub808\\uc774\\uc5b4\\ud83d\\ude00@\\u00e9x.kr \\\"q\\\"\\\\\\n\\r\\t\\b\\f"
        "\\u0001\\u007f/\",\n"
        "    \"password\": \"\"\n"
        "}");
}

TEST(ConfigFormat, RefusesTextThatIsNotUtf8)
{
    // The byte 0xFF cannot occur in UTF-8. The type matters: nlohmann's own exceptions derive from
    // std::exception, not std::runtime_error, so one of those escaping would fail this test.
    EXPECT_THROW(format_config({"4 GB\xFF", false, "", ""}, "\n"), std::runtime_error);
}

// --- Loading ----------------------------------------------------------------------------------------

struct LoadCase
{
    const char* name;
    std::optional<std::string> file; // nullopt: no file at all
    // The store's entry before the load, nullopt for none. Failing rows that hold "pw" here expect
    // an empty password, which shows that a stored secret is not handed out when the file cannot
    // be parsed.
    std::optional<std::string> stored;
    // The expected ram, nullopt when the file gives no string for it; the caller can thus tell
    // "not set" from a value.
    std::optional<std::string> ram;
    bool remember;
    std::string email;
    std::string password;
    // True when exactly one console line starting with LOAD_FAILED is expected; false means the
    // console must stay silent.
    bool load_fails;
};

const std::vector<LoadCase>& load_cases()
{
    // A missing file is a silent default, while an empty or malformed one is reported and yields
    // no values, even where members before the error were readable. The byte-order mark row needs
    // its own treatment, since nlohmann's parser skips a leading mark. A member of the wrong type
    // is not a load failure: it counts as absent and the rest is kept. For remember_me any JSON
    // value is judged by truthiness, so the string "false" and [0] turn it on, while 0.0 and {}
    // turn it off. In the older password form "b2xk" decodes to "old", and "b2x", one character
    // short of a group, to nothing.
    static const std::vector<LoadCase> cases = {
        {"no file", std::nullopt, std::nullopt, std::nullopt, false, "", "", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"ram\": \"8 GB\", \"remember_me\": true, \"email\": \"a@b\"}",
         "pw", std::nullopt, false, "", "", true},
        {"trailing comma", "{\n    \"ram\": \"8 GB\",\n    \"remember_me\": true,\n}", "pw", std::nullopt,
         false, "", "", true},
        {"top level an array", "[{\"ram\": \"8 GB\"}]", std::nullopt, std::nullopt, false, "", "", true},
        {"top level a string", "\"8 GB\"", std::nullopt, std::nullopt, false, "", "", true},
        {"not JSON", "ram=8", std::nullopt, std::nullopt, false, "", "", true},
        {"empty file", "", std::nullopt, std::nullopt, false, "", "", true},
        {"not UTF-8", "{\"ram\": \"8 GB\xFF\"}", std::nullopt, std::nullopt, false, "", "", true},
        {"remember_me \"false\" is truthy",
         "{\"ram\": \"8 GB\", \"remember_me\": \"false\", \"email\": \"a@b\"}", "pw", "8 GB", true, "a@b",
         "pw", false},
        {"remember_me 1", "{\"remember_me\": 1, \"email\": \"a@b\"}", "pw", std::nullopt, true, "a@b", "pw",
         false},
        {"remember_me [0]", "{\"remember_me\": [0], \"email\": \"a@b\"}", "pw", std::nullopt, true, "a@b",
         "pw", false},
        {"remember_me 0", "{\"remember_me\": 0, \"email\": \"a@b\"}", "pw", std::nullopt, false, "", "",
         false},
        {"remember_me 0.0", "{\"remember_me\": 0.0, \"email\": \"a@b\"}", "pw", std::nullopt, false, "", "",
         false},
        {"remember_me null", "{\"remember_me\": null, \"email\": \"a@b\"}", "pw", std::nullopt, false, "", "",
         false},
        {"remember_me false", "{\"remember_me\": false, \"email\": \"a@b\"}", "pw", std::nullopt, false, "",
         "", false},
        {"remember_me \"\"", "{\"remember_me\": \"\", \"email\": \"a@b\"}", "pw", std::nullopt, false, "", "",
         false},
        {"remember_me []", "{\"remember_me\": [], \"email\": \"a@b\"}", "pw", std::nullopt, false, "", "",
         false},
        {"remember_me {}", "{\"remember_me\": {}, \"email\": \"a@b\"}", "pw", std::nullopt, false, "", "",
         false},
        {"remember_me absent", "{\"ram\": \"2 GB\", \"email\": \"a@b\"}", "pw", "2 GB", false, "", "", false},
        {"ram the menu does not offer", "{\"ram\": \"3 GB\"}", std::nullopt, "3 GB", false, "", "", false},
        {"ram not a string", "{\"ram\": 8}", std::nullopt, std::nullopt, false, "", "", false},
        {"email absent", "{\"remember_me\": true}", std::nullopt, std::nullopt, true, "", "", false},
        {"email not a string", "{\"remember_me\": true, \"email\": 5}", std::nullopt, std::nullopt, true, "",
         "", false},
        {"store wins over the older form", "{\"remember_me\": true, \"password\": \"b2xk\"}", "new",
         std::nullopt, true, "", "new", false},
        {"older form when the store is empty", "{\"remember_me\": true, \"password\": \"b2xk\"}",
         std::nullopt, std::nullopt, true, "", "old", false},
        {"older form not decodable", "{\"remember_me\": true, \"password\": \"b2x\"}", std::nullopt,
         std::nullopt, true, "", "", false},
        {"password ignored without remember_me", "{\"remember_me\": false, \"password\": \"b2xk\"}",
         std::nullopt, std::nullopt, false, "", "", false},
        {"escapes and extra members",
         "{\"zzz\": [1, 2], \"ram\": \"\\u0038 GB\", \"remember_me\": true, "
         "\"email\": \"\\ud55c\\ud83d\\ude00@x\"}",
         std::nullopt, "8 GB", true, "\xED\x95\x9C\xF0\x9F\x98\x80@x", "", false},
    };
    return cases;
}

TEST_F(ConfigTest, LoadTable)
{
    for (const LoadCase& c : load_cases()) {
        SCOPED_TRACE(c.name);
        // Each row starts without the directory. A file left by the row before would otherwise be
        // loaded in the "no file" row, and the check that loading creates nothing would find the
        // old directory.
        fs::remove_all(game_dir());
        lines_.clear();
        if (c.file)
            write_config(*c.file);
        // The read counter is reset with the entry because the check below expects the count for
        // this row alone.
        store_.entry = c.stored;
        store_.reads = 0;

        const LoadedConfig loaded = load_config(config_file(), store_);

        EXPECT_EQ(loaded.ram, c.ram);
        EXPECT_EQ(loaded.remember_me, c.remember);
        EXPECT_EQ(loaded.email, c.email);
        EXPECT_EQ(loaded.password, c.password);
        // The store is consulted only for a remembered login.
        EXPECT_EQ(store_.reads, c.remember ? 1 : 0);
        if (c.load_fails) {
            // ASSERT rather than EXPECT, as the next lines index lines_[0]; a failure here ends
            // the whole table, not just this row.
            ASSERT_EQ(lines_.size(), 1u) << console();
            EXPECT_TRUE(lines_[0].starts_with(LOAD_FAILED)) << lines_[0];
            // A line longer than the prefix proves that some reason follows it, without tying the
            // test to a parser's or system's wording.
            EXPECT_GT(lines_[0].size(), LOAD_FAILED.size()) << "no description";
        } else {
            EXPECT_TRUE(lines_.empty()) << console();
        }
        if (!c.file) {
            EXPECT_FALSE(fs::exists(game_dir())) << "loading created something";
        }
    }
}

// Something exists at the path but cannot be read as a file, which must be reported and not be
// taken for the silent "no file" case.
TEST_F(ConfigTest, UnreadableFileIsALoadFailure)
{
    fs::create_directories(config_file()); // a directory where the file should be
    const LoadedConfig loaded = load_config(config_file(), store_);
    EXPECT_FALSE(loaded.ram);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_TRUE(lines_[0].starts_with(LOAD_FAILED)) << lines_[0];
}

TEST_F(ConfigTest, UnavailableStoreWhileLoadingFallsBackToTheOlderForm)
{
    // From here on the fake throws from read, so load_config has to catch that, report it and
    // carry on with what the file holds.
    store_.available = false;
    write_config("{\"remember_me\": true, \"email\": \"a@b\", \"password\": \"cGFzc3dvcmQ=\"}");
    LoadedConfig loaded = load_config(config_file(), store_);
    EXPECT_TRUE(loaded.remember_me);
    // "cGFzc3dvcmQ=" is Base64 for "password", so the search for that word in the console line
    // below looks for the decoded secret.
    EXPECT_EQ(loaded.password, "password");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(lines_[0].starts_with(LOAD_FAILED)) << "the file itself loaded";
    EXPECT_EQ(lines_[0].find("password"), std::string::npos) << "the secret reached the console";

    lines_.clear();
    // With no older form to fall back on, the password is empty but the email survives; the
    // store's failure is still reported once.
    write_config("{\"remember_me\": true, \"email\": \"a@b\"}");
    loaded = load_config(config_file(), store_);
    EXPECT_EQ(loaded.email, "a@b");
    EXPECT_EQ(loaded.password, "");
    EXPECT_EQ(lines_.size(), 1u);
}

// --- Saving -----------------------------------------------------------------------------------------

TEST_F(ConfigTest, SaveCreatesTheGameDirectoryAndRoundTrips)
{
    // Korean, an emoji, an accented letter, a space and quotes: the email has to survive JSON
    // escaping, and the password the trip through the store, byte for byte.
    const ConfigValues values{"12 GB", true, "\xED\x95\x9C\xEA\xB8\x80\xF0\x9F\x98\x80@example.com",
                              "p\xC3\xA4ss \"w0rd\""};
    save_config(game_dir(), config_file(), values, store_);
    EXPECT_TRUE(lines_.empty()) << console();

    const std::string text = file_text();
    EXPECT_EQ(text, format_config(values, platform_newline()));
    // The file is pure ASCII whatever the email contains, because format_config escapes the rest;
    // line ends are the only control bytes let through.
    for (const unsigned char c : text)
        EXPECT_TRUE(c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c);
    // The search uses "w0rd" because JSON escaping leaves those characters unchanged. The full
    // password would be missed even if it were written, since its quotes and accented letter would
    // appear escaped.
    EXPECT_EQ(text.find("w0rd"), std::string::npos) << "the password reached the file";
    EXPECT_EQ(store_.entry, values.password);

    // The second half of the trip takes ram and email from the file but the password from the
    // store, as the file's password member is empty.
    const LoadedConfig loaded = load_config(config_file(), store_);
    EXPECT_EQ(loaded.ram, values.ram);
    EXPECT_TRUE(loaded.remember_me);
    EXPECT_EQ(loaded.email, values.email);
    EXPECT_EQ(loaded.password, values.password);
}

TEST_F(ConfigTest, SaveUpdatesTheStoreByTheBox)
{
    struct Case
    {
        const char* name;
        ConfigValues values;
        std::optional<std::string> expected_entry;
        std::string expected_email;
    };
    // The rows depend on their order, since the store and file carry over from one to the next:
    // row three removes the "pw2" that row two wrote, and "unticked" removes the "pw3" of "ticked
    // again". The last row checks that removing from an empty store is no error. A ticked box with
    // an empty password removes the entry instead of storing an empty one.
    const std::vector<Case> cases = {
        {"ticked with a password", {"4 GB", true, "a@b", "pw1"}, "pw1", "a@b"},
        {"ticked, password replaced", {"4 GB", true, "a@b", "pw2"}, "pw2", "a@b"},
        {"ticked with both fields empty", {"4 GB", true, "", ""}, std::nullopt, ""},
        {"ticked again", {"4 GB", true, "a@b", "pw3"}, "pw3", "a@b"},
        {"unticked", {"4 GB", false, "a@b", "pw3"}, std::nullopt, ""},
        {"unticked with no entry", {"4 GB", false, "", ""}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save_config(game_dir(), config_file(), c.values, store_);
        EXPECT_EQ(store_.entry, c.expected_entry);
        // Parsing the file, rather than comparing text, checks the members independently of the
        // layout. The password member must be present and empty in every row.
        const auto doc = nlohmann::json::parse(file_text());
        EXPECT_EQ(doc["remember_me"], c.values.remember_me);
        EXPECT_EQ(doc["email"], c.expected_email);
        EXPECT_EQ(doc["password"], "");
    }
    EXPECT_TRUE(lines_.empty()) << console();
}

TEST_F(ConfigTest, AnUnreadStoreEntryIsLeftAloneUntilThePlayerActs)
{
    // The box ticked, the field empty because the store could not be read: the entry stays.
    store_.entry = "remembered";
    ConfigValues values{"4 GB", true, "a@b", ""};
    values.leave_store = true;
    save_config(game_dir(), config_file(), values, store_);
    EXPECT_EQ(store_.entry, "remembered");
    EXPECT_EQ(store_.removes, 0);
    // Unticked, it goes whatever was read.
    values.remember_me = false;
    save_config(game_dir(), config_file(), values, store_);
    EXPECT_EQ(store_.entry, std::nullopt);

    // A failed read says so, and marks the password unreadable rather than absent.
    platform::write_file_atomic(config_file(), R"({"remember_me": true, "email": "a@b"})");
    store_.available = false;
    const LoadedConfig loaded = load_config(config_file(), store_);
    EXPECT_TRUE(loaded.password_unreadable);
    EXPECT_EQ(lines_.size(), 1u) << console();
}

#ifndef _WIN32
TEST_F(ConfigTest, TheSettingsFileAndItsFolderArePrivate)
{
    save_config(game_dir(), config_file(), {"4 GB", true, "a@b", "pw"}, store_);
    EXPECT_EQ(fs::status(game_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(config_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

#ifdef __linux__
// A game folder that exists already is used as it is when its mode cannot be changed (one that
// belongs to another user but lets this one write; here /proc/self, whose mode not even root may
// change): the settings file is still written, and nothing is reported.
TEST_F(ConfigTest, AnExistingFolderWhoseModeCannotChangeStillTakesTheFile)
{
    const fs::path fixed_mode_dir = "/proc/self";
    std::error_code ec;
    fs::permissions(fixed_mode_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    ASSERT_TRUE(ec) << "the fixture's folder let its mode be changed";

    fs::create_directories(game_dir());
    save_config(fixed_mode_dir, config_file(), {"8 GB", true, "a@b", "pw"}, store_);
    EXPECT_TRUE(lines_.empty()) << console();
    EXPECT_EQ(file_text(), format_config({"8 GB", true, "a@b", ""}, platform_newline()));
    EXPECT_EQ(store_.entry, "pw");
}
#endif

TEST_F(ConfigTest, ExtraMemberIsDroppedAtTheNextSave)
{
    write_config("{\"ram\": \"6 GB\", \"theme\": \"light\", \"remember_me\": false}");
    const LoadedConfig loaded = load_config(config_file(), store_);
    // ASSERT, because the next statement dereferences loaded.ram, which must not happen on an
    // empty optional.
    ASSERT_EQ(loaded.ram, "6 GB");
    // The save is built from the known values alone, so "theme" has no way to travel from the load
    // to the new file.
    save_config(game_dir(), config_file(), {*loaded.ram, false, "", ""}, store_);
    EXPECT_EQ(file_text(), format_config({"6 GB", false, "", ""}, platform_newline()));
}

TEST_F(ConfigTest, OlderPasswordFormMovesIntoTheStoreAtTheNextSave)
{
    // "한글 비밀번호" in the older form.
    write_config("{\"ram\": \"4 GB\", \"remember_me\": true, \"email\": \"a@b\", "
                 "\"password\": \"7ZWc6riAIOu5hOuwgOuyiO2YuA==\"}");
    const LoadedConfig loaded = load_config(config_file(), store_);
    const std::string password = "\xED\x95\x9C\xEA\xB8\x80 \xEB\xB9\x84\xEB\xB0\x80\xEB\xB2\x88\xED\x98\xB8";
    ASSERT_EQ(loaded.password, password);
    EXPECT_FALSE(store_.entry);

    save_config(game_dir(), config_file(), {*loaded.ram, loaded.remember_me, loaded.email, loaded.password},
                store_);
    EXPECT_EQ(store_.entry, password);
    EXPECT_EQ(nlohmann::json::parse(file_text())["password"], "");
    EXPECT_EQ(load_config(config_file(), store_).password, password);
}

TEST_F(ConfigTest, UncreatableGameDirectoryGivesTheConsoleLine)
{
    // A regular file in the middle of the path makes creating the directory fail for every user,
    // root included, which a test based on permissions could not promise.
    write_raw(dir_ / "blocker", "a file, not a folder");
    const fs::path game = dir_ / "blocker" / ".minecraft_custom";
    save_config(game, game / "launcher_settings.json", {"8 GB", true, "a@b", "pw"}, store_);
    ASSERT_EQ(lines_.size(), 1u) << console();
    EXPECT_TRUE(lines_[0].starts_with(SAVE_FAILED)) << lines_[0];
    EXPECT_GT(lines_[0].size(), SAVE_FAILED.size()) << "no description";
    // The store is updated whatever became of the file.
    EXPECT_EQ(store_.entry, "pw");
}

TEST_F(ConfigTest, UnavailableStoreWhileSavingStillWritesTheFile)
{
    store_.available = false;
    save_config(game_dir(), config_file(), {"8 GB", true, "a@b", "topsecret"}, store_);
    // The expected text is built without the password, as the file must not become a substitute
    // place for a secret the store refused.
    EXPECT_EQ(file_text(), format_config({"8 GB", true, "a@b", ""}, platform_newline()));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(lines_[0].starts_with(SAVE_FAILED)) << "the file was saved";
    EXPECT_EQ(lines_[0].find("topsecret"), std::string::npos) << "the secret reached the console";
}

#ifdef LORVANE_HAS_FSIZE_LIMIT
// A write that fails half-way (the file size limit stops it) leaves the previous settings whole.
TEST_F(ConfigTest, FailedWriteLeavesTheOldFileIntact)
{
    // Made under the normal limit, this is the file the failed save must leave alone.
    save_config(game_dir(), config_file(), {"8 GB", false, "", ""}, store_);
    const std::string before = file_text();

    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that save_config can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Sixteen bytes end inside the "ram" line, so the write starts but cannot finish. Lowering
    // just the soft limit lets an unprivileged process raise it again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_config(game_dir(), config_file(), {"16 GB", true, "someone@example.com", "pw"}, store_);
    // Restored before the assertions, since a failing ASSERT returns at once and would leave the
    // limit in force for later tests. The limit goes back first, while the signal is still
    // ignored.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_EQ(lines_.size(), 1u) << console();
    EXPECT_TRUE(lines_[0].starts_with(SAVE_FAILED)) << lines_[0];
    // The reason names the settings file, not the temporary name it was being written under.
    EXPECT_NE(lines_[0].find(platform::path_utf8(config_file())), std::string::npos) << lines_[0];
    EXPECT_EQ(lines_[0].find(".part"), std::string::npos) << lines_[0];
    // Together with the loop below this requires the new text to be written beside the old file
    // and to replace it only when complete, with the partial one deleted on failure.
    EXPECT_EQ(file_text(), before);
    for (const auto& entry : fs::directory_iterator(game_dir()))
        EXPECT_EQ(entry.path().filename(), "launcher_settings.json") << "a temporary file was left behind";
}
#endif

} // namespace
} // namespace lorvane::settings
