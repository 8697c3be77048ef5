// The window over the real credential store, run through scripts/with-keyring in its three modes: a
// store that is slow or missing never costs the player the remembered login, and one that never
// answers never holds the window.

#include "app/credential_worker.h"
#include "app/keychain_store.h"
#include "app/launcher_app.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/qt/credential_wait.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lorvane::app
{
namespace
{
namespace fs = std::filesystem;

const std::string READ_FAILED = "자격 증명 저장소에서 로그인 정보를 읽지 못함: ";
const std::string REMOVE_FAILED = "자격 증명 저장소의 로그인 정보를 지우지 못함: ";
const std::string WRITE_FAILED = "자격 증명 저장소에 로그인 정보를 저장하지 못함: ";
const QString SERVICE = QStringLiteral("Lorvane window test");
const QString KEY = QStringLiteral("entry");

// The test's own calls to the store go through the process's store thread too: the store's library
// answers only on the thread that first used it.
void store_write(const std::string& secret)
{
    run_on_store_thread([&] { KeychainStore(SERVICE, KEY).write(secret); });
}
std::optional<std::string> store_read()
{
    std::optional<std::string> stored;
    run_on_store_thread([&] { stored = KeychainStore(SERVICE, KEY).read(); });
    return stored;
}
void store_remove()
{
    run_on_store_thread([] { KeychainStore(SERVICE, KEY).remove(); });
}

std::string keyring_mode()
{
    const char* mode = std::getenv("LORVANE_TEST_KEYRING");
    return mode ? mode : "";
}

// The real store whose first read gives up at once, as one still locked or slow to unlock does; its
// job goes on in the store and finishes later.
class FirstReadGivesUp : public settings::CredentialStore
{
public:
    std::optional<std::string> read() override
    {
        if (first_read_) {
            first_read_ = false;
            return impatient_.read();
        }
        return store_.read();
    }
    void write(const std::string& secret) override { store_.write(secret); }
    void remove() override { store_.remove(); }

private:
    bool first_read_ = true;
    KeychainStore impatient_{SERVICE, KEY, 0};
    KeychainStore store_{SERVICE, KEY, 10000};
};

// The real store, counting the calls that have returned: a window that waited for the store would
// find them returned by the time it goes on.
class CountingStore : public settings::CredentialStore
{
public:
    explicit CountingStore(int timeout_ms) : store_(SERVICE, KEY, timeout_ms) {}
    std::optional<std::string> read() override
    {
        Count count(returned);
        return store_.read();
    }
    void write(const std::string& secret) override
    {
        Count count(returned);
        store_.write(secret);
    }
    void remove() override
    {
        Count count(returned);
        store_.remove();
    }

    std::atomic<int> returned{0};

private:
    struct Count
    {
        std::atomic<int>& n;
        explicit Count(std::atomic<int>& counter) : n(counter) {}
        ~Count() { ++n; }
    };
    KeychainStore store_;
};

class KeychainWindow : public ::testing::Test
{
protected:
    void require_mode(const std::string& mode)
    {
        if (keyring_mode() != mode)
            GTEST_SKIP() << "needs scripts/with-keyring in mode " << mode;
        const char* home = std::getenv("HOME");
        ASSERT_TRUE(home && fs::path(home).parent_path().filename().string().starts_with("lorvane-keyring"))
            << "refusing to run outside the throwaway HOME of scripts/with-keyring";
        previous_sink_ = platform::set_console_sink([this](const std::string& line) {
            std::lock_guard lock(lines_mutex_);
            lines_.push_back(line);
        });
        hooked_ = true;
        platform::write_file_atomic(game_dir() / "launcher_settings.json",
                                    R"({"ram": "4 GB", "remember_me": true, "email": "a@b"})");
    }
    void TearDown() override
    {
        if (window_)
            test::wait_for_credential_calls(*window_, 60000);
        window_.reset();
        if (hooked_)
            platform::set_console_sink(previous_sink_);
    }

    void make_window(std::shared_ptr<settings::CredentialStore> store)
    {
        LauncherSetup setup;
        setup.dirs = {game_dir(), game_dir() / "launcher_settings.json"};
        setup.credentials = std::move(store);
        window_ = std::make_unique<LauncherApp>(std::move(setup));
        pw_ = window_->findChild<QLineEdit*>(QStringLiteral("entry_pw"));
        remember_ = window_->findChild<QCheckBox*>(QStringLiteral("check_remember"));
        ram_option_ = window_->findChild<QComboBox*>(QStringLiteral("ram_option"));
        ASSERT_TRUE(pw_ && remember_ && ram_option_);
    }

    void choose_ram(const QString& text)
    {
        const int index = ram_option_->findText(text);
        ram_option_->setCurrentIndex(index);
        emit ram_option_->activated(index);
    }

    std::vector<std::string> lines_starting(const std::string& prefix)
    {
        std::lock_guard lock(lines_mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.starts_with(prefix))
                found.push_back(line);
        return found;
    }

    fs::path game_dir() const { return dir_ / ".minecraft_custom"; }

    test::TempDir dir_{"lorvane-keychain-window"};
    std::mutex lines_mutex_;
    std::vector<std::string> lines_;
    platform::ConsoleSink previous_sink_;
    bool hooked_ = false;
    std::unique_ptr<LauncherApp> window_;
    QLineEdit* pw_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QComboBox* ram_option_ = nullptr;
};

class SecretServiceWindow : public KeychainWindow
{
protected:
    void SetUp() override { require_mode("unlocked"); }
};
class NoSecretServiceWindow : public KeychainWindow
{
protected:
    void SetUp() override { require_mode("none"); }
};
class UnresponsiveSecretServiceWindow : public KeychainWindow
{
protected:
    void SetUp() override { require_mode("unresponsive"); }
};

TEST_F(SecretServiceWindow, AnUnreadEntryStaysUntilThePlayerChangesTheLogin)
{
    struct Case
    {
        const char* player_does;
        std::function<void(QLineEdit* pw, QCheckBox* remember)> act;
        std::optional<std::string> stored_after;
    };
    const std::vector<Case> cases = {
        {"nothing", [](QLineEdit*, QCheckBox*) {}, "hunter2"},
        {"types a password",
         [](QLineEdit* pw, QCheckBox*) { QTest::keyClicks(pw, QStringLiteral("new pw")); }, "new pw"},
        {"unticks the box", [](QLineEdit*, QCheckBox* remember) { remember->click(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        store_write("hunter2");
        make_window(std::make_shared<FirstReadGivesUp>());
        ASSERT_TRUE(test::wait_for_credential_calls(*window_)) << c.player_does;
        EXPECT_EQ(lines_starting(READ_FAILED).size(), 1u) << c.player_does;
        EXPECT_TRUE(remember_->isChecked()) << c.player_does;

        c.act(pw_, remember_);
        choose_ram(QStringLiteral("8 GB"));
        ASSERT_TRUE(test::wait_for_credential_calls(*window_)) << c.player_does;
        EXPECT_EQ(store_read(), c.stored_after) << c.player_does;
        // The read given up on finished in the store later; it fills nothing.
        if (c.stored_after != "new pw") {
            EXPECT_TRUE(pw_->text().isEmpty()) << c.player_does;
        }
        EXPECT_TRUE(lines_starting(REMOVE_FAILED).empty()) << c.player_does;

        window_.reset();
        std::lock_guard lock(lines_mutex_);
        lines_.clear();
    }
    store_remove();
}

TEST_F(SecretServiceWindow, AReadThatAnswersFillsThePasswordField)
{
    store_write("hunter2");
    make_window(std::make_shared<KeychainStore>(SERVICE, KEY));
    ASSERT_TRUE(test::wait_for_credential_calls(*window_));
    EXPECT_EQ(pw_->text(), QStringLiteral("hunter2"));
    choose_ram(QStringLiteral("8 GB"));
    ASSERT_TRUE(test::wait_for_credential_calls(*window_));
    EXPECT_EQ(store_read(), "hunter2");
    store_remove();
}

TEST_F(NoSecretServiceWindow, AMissingStoreIsNotAskedToForgetWhatItCouldNotRead)
{
    make_window(std::make_shared<KeychainStore>(SERVICE, KEY));
    ASSERT_TRUE(test::wait_for_credential_calls(*window_));
    EXPECT_EQ(lines_starting(READ_FAILED).size(), 1u);
    choose_ram(QStringLiteral("8 GB"));
    choose_ram(QStringLiteral("6 GB"));
    ASSERT_TRUE(test::wait_for_credential_calls(*window_));
    EXPECT_TRUE(lines_starting(REMOVE_FAILED).empty()) << "a removal was attempted";
    EXPECT_TRUE(remember_->isChecked());
}

TEST_F(UnresponsiveSecretServiceWindow, TheWindowNeverWaitsForTheStore)
{
    const auto store = std::make_shared<CountingStore>(3000);
    make_window(store);
    // The window is built and takes input while the store's read has not yet given up.
    EXPECT_EQ(store->returned, 0) << "the window waited for the store";
    EXPECT_TRUE(lines_starting(READ_FAILED).empty()) << "the window waited for the store";
    QTest::keyClicks(pw_, QStringLiteral("typed"));
    choose_ram(QStringLiteral("8 GB"));
    EXPECT_EQ(store->returned, 0) << "the save waited for the store";
    EXPECT_TRUE(lines_starting(READ_FAILED).empty()) << "the save waited for the store";
    EXPECT_EQ(pw_->text(), QStringLiteral("typed"));

    // The store gives up in its own time. What the player typed wins over the read, whenever it
    // ends; the save of it waits for the read it must not overtake, and gives up in turn.
    ASSERT_TRUE(test::wait_for_credential_calls(*window_, 60000));
    EXPECT_EQ(store->returned, 2) << "a read and a write";
    EXPECT_EQ(lines_starting(WRITE_FAILED).size(), 1u);
    EXPECT_EQ(pw_->text(), QStringLiteral("typed"));
}

} // namespace
} // namespace lorvane::app
