// The QtKeychain adapter against a real Secret Service. Run through scripts/with-keyring, which gives the
// process a private session bus and a throwaway HOME: LORVANE_TEST_KEYRING tells which world it made
// ("unlocked": an unlocked gnome-keyring; "none": a bus with no Secret Service at all; "unresponsive": a
// Secret Service that never answers). Run by hand
// without it, the tests skip rather than touch the user's own keyring.

#include "app/keychain_store.h"
#include "platform/console.h"
#include "platform/files.h"
#include "settings/config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::app
{
namespace
{
namespace fs = std::filesystem;

// The prefixes that config.cpp puts on file failures. The tests check that a console line does not
// start with them, which shows that the store, not the file, was at fault.
const std::string LOAD_FAILED = "런처 구성 데이터 로드 실패: ";
const std::string SAVE_FAILED = "런처 구성 데이터 저장 오류: ";

// An unset variable gives "", which matches none of the modes, so the tests skip.
std::string keyring_mode()
{
    const char* mode = std::getenv("LORVANE_TEST_KEYRING");
    return mode ? mode : "";
}

// Every file under the throwaway HOME that holds `needle`.
std::vector<fs::path> files_holding(const std::string& needle)
{
    std::vector<fs::path> found;
    const char* home = std::getenv("HOME");
    if (!home)
        return found;
    for (const auto& entry :
         fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec))
            continue;
        try {
            // Compares raw bytes, so only a literal copy of the secret counts. Files that cannot
            // be read are passed over.
            if (platform::read_file(entry.path()).find(needle) != std::string::npos)
                found.push_back(entry.path());
        } catch (const std::exception&) {
        }
    }
    return found;
}

// Shared base of the three modes. The derived fixtures only name their mode in SetUp; a skip or
// fatal failure there keeps GoogleTest from running the test body, so no store call is made in the
// wrong environment.
class KeyringTest : public ::testing::Test
{
protected:
    void require_mode(const std::string& mode)
    {
        if (keyring_mode() != mode)
            GTEST_SKIP() << "needs scripts/with-keyring in mode " << mode;
        const char* home = std::getenv("HOME");
        // Both path parts must match: /tmp/lorvane-keyring.1/home passes, an ordinary /home/user
        // does not. The check is fatal because the tests write and remove real keyring entries and
        // search the whole of HOME.
        ASSERT_TRUE(home && fs::path(home).filename() == "home" &&
                    fs::path(home).parent_path().filename().string().starts_with("lorvane-keyring"))
            << "refusing to run outside the throwaway HOME of scripts/with-keyring";
        previous_sink_ =
            platform::set_console_sink([this](const std::string& line) { lines_.push_back(line); });
        hooked_ = true;
    }
    // Runs after a skipped SetUp too, when no sink was installed; hooked_ tells the cases apart.
    // The sink captures `this`, so it must be gone before the fixture is destroyed.
    void TearDown() override
    {
        if (hooked_)
            platform::set_console_sink(previous_sink_);
    }

    fs::path game_dir() const { return dir_ / ".minecraft_custom"; }
    fs::path config_file() const { return game_dir() / "launcher_settings.json"; }

    test::TempDir dir_{"lorvane-keychain"};
    std::vector<std::string> lines_;
    platform::ConsoleSink previous_sink_;
    bool hooked_ = false;
};

class SecretService : public KeyringTest
{
protected:
    void SetUp() override { require_mode("unlocked"); }
};

class NoSecretService : public KeyringTest
{
protected:
    void SetUp() override { require_mode("none"); }
};

class UnresponsiveSecretService : public KeyringTest
{
protected:
    void SetUp() override { require_mode("unresponsive"); }
};

TEST_F(SecretService, WriteReadReplaceRemove)
{
    // Names of its own keep this test away from the entry that the default-constructed stores
    // share.
    KeychainStore store(QStringLiteral("Lorvane test"), QStringLiteral("entry"), 10000);
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_NO_THROW(store.remove()) << "removing a missing entry is no error";

    // Korean and an emoji send three-byte and four-byte UTF-8 sequences through the store and
    // back.
    const std::string first = "first \xEB\xB9\x84\xEB\xB0\x80 \xF0\x9F\x98\x80";
    store.write(first);
    EXPECT_EQ(store.read(), first);
    EXPECT_EQ(KeychainStore(QStringLiteral("Lorvane test"), QStringLiteral("entry")).read(), first)
        << "a second adapter under the same names sees the entry";
    // The key is part of the lookup: the same service with another key finds nothing.
    EXPECT_EQ(KeychainStore(QStringLiteral("Lorvane test"), QStringLiteral("other")).read(), std::nullopt);

    store.write("second");
    EXPECT_EQ(store.read(), "second");

    store.remove();
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_NO_THROW(store.remove());
}

TEST_F(SecretService, SecretIsNeverOnDiskInTheClear)
{
    const std::string canary = "lorvane-canary-7f3a91";
    KeychainStore store;
    store.write(canary);
    // Fatal, because a search of the disk proves nothing unless the secret really reached the
    // store.
    ASSERT_EQ(store.read(), canary);
    EXPECT_EQ(files_holding(canary), std::vector<fs::path>{});
    store.remove();
}

TEST_F(SecretService, SettingsKeepTheLoginInTheStore)
{
    KeychainStore store;
    // Clears whatever another test may have left under the default names.
    store.remove();

    // leave_store is not listed and so stays false; with the box ticked and a password given, the
    // save writes the entry.
    settings::save_config(game_dir(), config_file(), {"8 GB", true, "a@b", "hunter2"}, store);
    EXPECT_EQ(store.read(), "hunter2");
    EXPECT_EQ(platform::read_file(config_file()).find("hunter2"), std::string::npos);
    settings::LoadedConfig loaded = settings::load_config(config_file(), store);
    EXPECT_TRUE(loaded.remember_me);
    EXPECT_EQ(loaded.email, "a@b");
    EXPECT_EQ(loaded.password, "hunter2");

    // Ticked with an empty field removes the entry; so does an unticked box.
    settings::save_config(game_dir(), config_file(), {"8 GB", true, "a@b", ""}, store);
    EXPECT_EQ(store.read(), std::nullopt);
    // Puts an entry back so that the next save has something to remove. That save still passes
    // "again", showing that the unticked box wins over a filled password.
    settings::save_config(game_dir(), config_file(), {"8 GB", true, "a@b", "again"}, store);
    settings::save_config(game_dir(), config_file(), {"8 GB", false, "a@b", "again"}, store);
    EXPECT_EQ(store.read(), std::nullopt);

    // The older form moves into the store with the next save.
    platform::write_file_atomic(config_file(),
                                R"({"remember_me": true, "email": "a@b", "password": "b2xk"})");
    // "b2xk" is Base64 for "old". The store is empty by now, so the value from the file stands.
    loaded = settings::load_config(config_file(), store);
    ASSERT_EQ(loaded.password, "old");
    settings::save_config(game_dir(), config_file(), {"4 GB", true, loaded.email, loaded.password}, store);
    EXPECT_EQ(store.read(), "old");
    EXPECT_EQ(nlohmann::json::parse(platform::read_file(config_file()))["password"], "");
    store.remove();
    // Failed loads and saves are reported only on the console, so an empty list means that each of
    // them succeeded.
    EXPECT_TRUE(lines_.empty());
}

TEST_F(NoSecretService, EveryCallFailsWithAReason)
{
    KeychainStore store;
    // Caught by hand rather than with EXPECT_THROW because the message matters: it must name the
    // failed action and must not repeat the secret.
    try {
        store.write("hunter2");
        FAIL() << "write succeeded without a Secret Service";
    } catch (const settings::CredentialStoreError& e) {
        EXPECT_NE(std::string(e.what()).find("저장"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
    EXPECT_THROW(store.read(), settings::CredentialStoreError);
    EXPECT_THROW(store.remove(), settings::CredentialStoreError);
    EXPECT_EQ(files_holding("hunter2"), std::vector<fs::path>{}) << "a plain-text fallback kept the secret";
}

TEST_F(NoSecretService, LoadSaysSoAndLeavesThePasswordEmpty)
{
    KeychainStore store;
    platform::write_file_atomic(config_file(), R"({"ram": "8 GB", "remember_me": true, "email": "a@b"})");
    settings::LoadedConfig loaded = settings::load_config(config_file(), store);
    EXPECT_EQ(loaded.ram, "8 GB");
    EXPECT_TRUE(loaded.remember_me);
    EXPECT_EQ(loaded.email, "a@b");
    EXPECT_EQ(loaded.password, "");
    // The single line comes from the failed store read; the file itself loaded, so the line must
    // not carry the file's prefix.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(lines_[0].starts_with(LOAD_FAILED)) << lines_[0];
    std::cout << "console: " << lines_[0] << "\n";

    // The older form in the file still serves.
    lines_.clear();
    platform::write_file_atomic(config_file(),
                                R"({"remember_me": true, "email": "a@b", "password": "b2xk"})");
    // The store is still asked even though the file holds a password, hence one console line here
    // as well.
    loaded = settings::load_config(config_file(), store);
    EXPECT_EQ(loaded.password, "old");
    EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(NoSecretService, SaveWritesTheFileAndSaysSo)
{
    KeychainStore store;
    settings::save_config(game_dir(), config_file(), {"6 GB", true, "a@b", "hunter2"}, store);
    // format_config writes an empty password whatever it is given, so passing "" yields the same
    // bytes as the save, line endings included.
    EXPECT_EQ(platform::read_file(config_file()),
              settings::format_config({"6 GB", true, "a@b", ""}, settings::platform_newline()));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(lines_[0].starts_with(SAVE_FAILED)) << lines_[0];
    EXPECT_EQ(lines_[0].find("hunter2"), std::string::npos);
    EXPECT_EQ(files_holding("hunter2"), std::vector<fs::path>{});
}

// A store that never answers must not hang the window: every call gives up at its time limit.
TEST_F(UnresponsiveSecretService, CallsGiveUpAtTheTimeLimit)
{
    // A limit of one second keeps the test short, as four calls below each have to run into it.
    KeychainStore store(QString::fromUtf8(settings::CREDENTIAL_SERVICE),
                        QString::fromUtf8(settings::CREDENTIAL_KEY), 1000);
    try {
        store.write("hunter2");
        FAIL() << "write succeeded against a store that never answers";
    } catch (const settings::CredentialStoreError& e) {
        // Checks for the "did not respond" wording, which tells a timeout from other store errors.
        EXPECT_NE(std::string(e.what()).find("응답하지 않았습니다"), std::string::npos) << e.what();
    }
    EXPECT_THROW(store.read(), settings::CredentialStoreError);

    platform::write_file_atomic(config_file(), R"({"ram": "8 GB", "remember_me": true, "email": "a@b"})");
    const settings::LoadedConfig loaded = settings::load_config(config_file(), store);
    EXPECT_EQ(loaded.email, "a@b");
    EXPECT_EQ(loaded.password, "");
    // The unticked box asks for a removal, which times out as well. The file is written before
    // that, so the new RAM choice is still saved.
    settings::save_config(game_dir(), config_file(), {"6 GB", false, "", ""}, store);
    EXPECT_EQ(nlohmann::json::parse(platform::read_file(config_file()))["ram"], "6 GB");
    // The direct write and read above threw to the test itself; only load_config and save_config
    // turn failures into console lines.
    EXPECT_EQ(lines_.size(), 2u) << "one line for the failed read, one for the failed removal";
}

} // namespace
} // namespace lorvane::app

int main(int argc, char** argv)
{
    // Qt needs an application object for its event handling, so this one is created before the
    // tests and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
