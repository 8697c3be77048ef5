// The window's load_config/save_config over a throwaway game directory and an in-memory credential
// store: what the widgets show after a load, and what a RAM choice writes.

#include "app/launcher_app.h"
#include "platform/console.h"
#include "platform/files.h"
#include "settings/config.h"
#include "settings/decode_pw.h"
#include "support/console_lines.h"
#include "support/fake_credential_store.h"
#include "support/qt/credential_wait.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::app
{
namespace
{
namespace fs = std::filesystem;

// Compared with starts_with, so the text after the colon may vary with the cause.
const std::string SAVE_FAILED = "런처 구성 데이터 저장 오류: ";

class SettingsWindow : public test::ConsoleLinesTest
{
protected:
    // The assertions return from this helper only. After a failed one the calling test still goes
    // on, possibly with null widget pointers.
    void make_window(const fs::path& game_dir)
    {
        LauncherSetup setup;
        setup.dirs = {game_dir, game_dir / "launcher_settings.json"};
        setup.credentials = store_;
        window_ = std::make_unique<LauncherApp>(std::move(setup));
        // The start-up read of the store runs off the UI thread; its outcome arrives through the loop.
        ASSERT_TRUE(test::wait_for_credential_calls(*window_));
        // Widgets are found by object name, so renaming one in the window makes findChild return
        // null and the check below fail.
        ram_option_ = window_->findChild<QComboBox*>(QStringLiteral("ram_option"));
        email_ = window_->findChild<QLineEdit*>(QStringLiteral("entry_email"));
        pw_ = window_->findChild<QLineEdit*>(QStringLiteral("entry_pw"));
        remember_ = window_->findChild<QCheckBox*>(QStringLiteral("check_remember"));
        ASSERT_TRUE(ram_option_ && email_ && pw_ && remember_);
    }

    void choose_ram(const QString& text)
    {
        const int index = ram_option_->findText(text);
        ASSERT_GE(index, 0);
        ram_option_->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand.
        emit ram_option_->activated(index);
        ASSERT_TRUE(test::wait_for_credential_calls(*window_));
    }

    // Nothing in the fixture creates this folder; the first-start test relies on its absence.
    fs::path game_dir() const { return dir_ / ".minecraft_custom"; }
    fs::path config_file() const { return game_dir() / "launcher_settings.json"; }

    test::TempDir dir_{"lorvane-settings-window"};
    std::shared_ptr<test::FakeCredentialStore> store_ = std::make_shared<test::FakeCredentialStore>();
    std::unique_ptr<LauncherApp> window_;
    QComboBox* ram_option_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* pw_ = nullptr;
    QCheckBox* remember_ = nullptr;
};

TEST_F(SettingsWindow, FirstStartKeepsTheDefaultsAndTheFirstChoiceCreatesTheFile)
{
    make_window(game_dir());
    EXPECT_EQ(window_->ram_var.get(), QStringLiteral("4 GB"));
    EXPECT_FALSE(remember_->isChecked());
    EXPECT_TRUE(email_->text().isEmpty());
    EXPECT_TRUE(pw_->text().isEmpty());
    EXPECT_FALSE(fs::exists(game_dir()));
    EXPECT_TRUE(lines_.empty());

    choose_ram(QStringLiteral("8 GB"));
    // Comparing the whole text pins the layout and the newline style along with the values.
    EXPECT_EQ(platform::read_file(config_file()),
              settings::format_config({"8 GB", false, "", ""}, settings::platform_newline()));
    EXPECT_TRUE(lines_.empty());
}

TEST_F(SettingsWindow, LoadFillsTheRamChoiceAndTheLoginCard)
{
    // remember_me is the text "false" and not a boolean, and the box is still expected to be
    // ticked. The number 0 in the next test leaves it clear.
    platform::write_file_atomic(config_file(), R"({"ram": "3 GB", "remember_me": "false", "email": "a@b"})");
    store_->entry = "hunter2";
    make_window(game_dir());
    EXPECT_EQ(window_->ram_var.get(), QStringLiteral("3 GB"));
    EXPECT_EQ(ram_option_->placeholderText(), QStringLiteral("3 GB")) << "the menu shows the text it lacks";
    EXPECT_TRUE(remember_->isChecked());
    EXPECT_EQ(email_->text(), QStringLiteral("a@b"));
    EXPECT_EQ(pw_->text(), QStringLiteral("hunter2"));

    // A text the menu does not offer is written back unchanged by the next save.
    window_->save_config();
    // The save writes a real boolean true in place of the loaded text. The last field stays empty
    // although the password box holds "hunter2".
    EXPECT_EQ(platform::read_file(config_file()),
              settings::format_config({"3 GB", true, "a@b", ""}, settings::platform_newline()));
}

TEST_F(SettingsWindow, RamChoiceSavesTheLoginCardAsItStands)
{
    platform::write_file_atomic(config_file(), R"({"ram": "4 GB", "remember_me": 0, "email": "a@b"})");
    store_->entry = "stale";
    make_window(game_dir());
    EXPECT_FALSE(remember_->isChecked());
    EXPECT_TRUE(email_->text().isEmpty()) << "email is read only when the login is remembered";
    // The store is not even asked when the login is not remembered, so "stale" cannot reach the
    // password box.
    EXPECT_EQ(store_->reads, 0);

    email_->setText(QStringLiteral("\xED\x94\x8C\xEB\xA0\x88\xEC\x9D\xB4\xEC\x96\xB4@example.com"));
    pw_->setText(QStringLiteral("new secret"));
    remember_->setChecked(true);
    choose_ram(QStringLiteral("12 GB"));
    // The new password replaces "stale" in the store, while the JSON file keeps an empty password
    // key.
    EXPECT_EQ(store_->entry, "new secret");
    const auto doc = nlohmann::json::parse(platform::read_file(config_file()));
    EXPECT_EQ(doc["ram"], "12 GB");
    EXPECT_EQ(doc["email"], email_->text().toStdString());
    EXPECT_EQ(doc["password"], "");

    remember_->setChecked(false);
    choose_ram(QStringLiteral("2 GB"));
    // Saving with the box clear deletes the stored entry and blanks the email in the file, even
    // though the widgets still hold both texts.
    EXPECT_EQ(store_->entry, std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(platform::read_file(config_file()))["email"], "");
}

TEST_F(SettingsWindow, ChoiceHoldsWhenTheGameDirectoryCannotBeCreated)
{
    {
        // The inner scope closes the stream, so the file is on disk before the window needs a
        // folder beneath it. A regular file cannot be a parent directory, so the save must fail.
        std::ofstream blocker(dir_ / "blocker");
        blocker << "a file, not a folder";
    }
    make_window(dir_ / "blocker" / ".minecraft_custom");
    choose_ram(QStringLiteral("16 GB"));
    // One line for the whole test: opening the window over this path prints nothing, and the
    // failed save reports once.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_TRUE(lines_[0].starts_with(SAVE_FAILED)) << lines_[0];
    EXPECT_EQ(window_->ram_var.get(), QStringLiteral("16 GB"));
    EXPECT_EQ(window_->read_ram_choice(), "16 GB");
}

// The older form of a password stays in the file while the store's entry is unknown: a save before
// the start-up read has answered, or after it failed, must not leave the password in neither place.
// Once a read answers, the password moves into the store and the file holds "" again.
TEST_F(SettingsWindow, OlderPasswordFormStaysUntilThePasswordIsInTheStore)
{
    const std::string older_file =
        R"({"ram": "4 GB", "remember_me": true, "email": "a@b", "password": "cGFzc3dvcmQ="})";
    auto file_password = [this] {
        return nlohmann::json::parse(platform::read_file(config_file()))["password"];
    };
    for (const bool answered_before_the_save : {true, false}) {
        SCOPED_TRACE(answered_before_the_save ? "the read failed before the save"
                                              : "the save came before the read failed");
        platform::write_file_atomic(config_file(), older_file);
        auto held = std::make_shared<test::FakeCredentialStore>();
        std::promise<void> release;
        held->hold = release.get_future().share();
        held->available = false;
        store_ = held;
        if (answered_before_the_save) {
            release.set_value();
            make_window(game_dir());
            choose_ram(QStringLiteral("8 GB"));
        } else {
            LauncherSetup setup;
            setup.dirs = {game_dir(), config_file()};
            setup.credentials = store_;
            window_ = std::make_unique<LauncherApp>(std::move(setup));
            window_->save_config();
            release.set_value();
            ASSERT_TRUE(test::wait_for_credential_calls(*window_));
            window_->save_config();
            ASSERT_TRUE(test::wait_for_credential_calls(*window_));
        }
        EXPECT_EQ(held->writes + held->removes, 0) << "the unread entry was changed";
        EXPECT_EQ(settings::decode_pw(file_password()), "password") << "the password was dropped";

        // The next start reads the store; the password moves there, and only then leaves the file.
        store_ = std::make_shared<test::FakeCredentialStore>();
        make_window(game_dir());
        EXPECT_EQ(pw_->text(), QStringLiteral("password"));
        choose_ram(QStringLiteral("2 GB"));
        EXPECT_EQ(store_->entry, "password");
        EXPECT_EQ(file_password(), "");
    }
}

// A store that does not answer a removal until released, as a busy keyring or Credential Manager may.
class HeldRemoveStore : public test::FakeCredentialStore
{
public:
    std::shared_future<void> gate;
    void remove() override
    {
        gate.wait();
        FakeCredentialStore::remove();
    }
};

TEST_F(SettingsWindow, TheEndOfTheProcessWaitsForTheStoreWithinALimit)
{
    auto held = std::make_shared<HeldRemoveStore>();
    std::promise<void> release;
    held->gate = release.get_future().share();
    held->entry = "remembered";
    store_ = held;
    platform::write_file_atomic(config_file(), R"({"ram": "4 GB", "remember_me": true, "email": "a@b"})");
    make_window(game_dir());
    remember_->setChecked(false);
    window_->save_config();

    // Unanswered, the wait gives up at its limit.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(window_->finish_credential_calls(300));
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_EQ(held->entry, "remembered");

    // Answered while waiting, the removal is done when the wait returns.
    std::thread answer([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.set_value();
    });
    EXPECT_TRUE(window_->finish_credential_calls(10000));
    answer.join();
    EXPECT_EQ(held->entry, std::nullopt);
}

} // namespace
} // namespace lorvane::app
