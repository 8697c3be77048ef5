// Access tokens and passwords never reach an error text or a console line, not even when the text
// they stand in is broken: a JSON reader quotes the input where it stopped, and that can be the
// secret.

#include "launch/sign_in.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/json_nesting.h"
#include "platform/text.h"
#include "settings/config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace lorvane;

namespace
{

const std::string TOKEN = "tok-3b9d1f07c2e84a65";
const std::string PASSWORD = "pw-Kx7!q2#Lm";

// Holds nothing and keeps nothing, so a password can come into these tests only from the settings
// file.
class NoStore : public settings::CredentialStore
{
public:
    std::optional<std::string> read() override { return std::nullopt; }
    void write(const std::string&) override {}
    void remove() override {}
};

TEST(SecretTexts, ABrokenSignInAnswerIsDescribedWithoutTheToken)
{
    // Answers cut short or damaged right inside the token.
    for (const std::string& body :
         {"{\"accessToken\":\"" + TOKEN, "{\"accessToken\":\"" + TOKEN + "\x01\"}",
          "{\"accessToken\":\"" + TOKEN + "\" x}", "{\"accessToken\":\"" + TOKEN + "\\q\"}"}) {
        // The four bodies end inside the token, hold a raw control character, have a stray x after
        // the string, or use an invalid escape. In each the parser stops at or just after the
        // token.
        try {
            launch::read_authenticate_answer(200, body);
            ADD_FAILURE() << "accepted " << body;
        } catch (const std::exception& e) {
            const std::string reason = e.what();
            EXPECT_TRUE(reason.starts_with(std::string(launch::SIGN_IN_UNREADABLE) + "JSON ")) << reason;
            // Looking for the first eight characters also finds a token that is quoted only in
            // part.
            EXPECT_EQ(reason.find(TOKEN.substr(0, 8)), std::string::npos) << reason;
            EXPECT_NE(reason.find("1번째 줄 "), std::string::npos) << reason; // where reading stopped
        }
    }
}

TEST(SecretTexts, ADamagedSettingsFileIsReportedWithoutThePassword)
{
    test::TempDir dir("lorvane-secret-texts");
    const std::string encoded = "cHwpF5a6CCLjK3ut"; // the older form of the stored password
    // The first text ends inside the password, the second has a raw control character in it, and
    // the third lacks the comma after it.
    const std::vector<std::string> files = {
        "{\"remember_me\": true, \"email\": \"a@b.c\", \"password\": \"" + encoded,
        "{\"remember_me\": true, \"password\": \"" + PASSWORD + "\x02\"}",
        "{\"password\": \"" + PASSWORD + "\" \"ram\": \"4 GB\"}",
    };
    std::vector<std::string> lines;
    const auto previous = platform::set_console_sink([&](const std::string& line) { lines.push_back(line); });
    NoStore store;
    for (const auto& text : files) {
        platform::write_file_atomic(dir / "launcher_settings.json", text);
        // The returned settings do not matter here, only the console line that each load leaves.
        settings::load_config(dir / "launcher_settings.json", store);
    }
    // The sink refers to `lines`, and the ASSERT below can leave the test early, so the old sink
    // is put back first.
    platform::set_console_sink(previous);
    ASSERT_EQ(lines.size(), files.size());
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("런처 구성 데이터 로드 실패: JSON ")) << line;
        EXPECT_NE(line.find("번째 줄 "), std::string::npos) << line;
        EXPECT_EQ(line.find(PASSWORD.substr(0, 6)), std::string::npos) << line;
        EXPECT_EQ(line.find(encoded.substr(0, 8)), std::string::npos) << line;
    }
}

TEST(SecretTexts, OnlyTheQuotedInputIsLeftOut)
{
    struct Case
    {
        std::string description;
        std::string kept;
    };
    // In the first case everything from "; last read:" on goes, including the "expected" part
    // after the quoted input; the position and the cause stay. A description without that marker,
    // or an empty one, comes back unchanged.
    const std::vector<Case> cases = {
        {"parse error at line 1, column 5: syntax error while parsing value - invalid literal; last read: "
         "'abc'; "
         "expected '}'",
         "parse error at line 1, column 5: syntax error while parsing value - invalid literal"},
        {"the top level is not a JSON object", "the top level is not a JSON object"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::json_error_without_input(c.description), c.kept);
}

} // namespace
