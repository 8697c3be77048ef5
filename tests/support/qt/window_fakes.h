/*
 * Lets a test run the launcher window without real message boxes, the user's keyring or a real
 * game folder. WindowUnderTest passes shared fakes to the window through LauncherSetup and keeps
 * its own pointers to them, so a test can act on the window and then read the recorded boxes or
 * the store's counters. Opening a box only records it and returns; the code the window wants to
 * run afterwards waits in the box's callback until the test calls it, for instance through
 * close_all().
 */
#pragma once

#include "app/dialogs.h"
#include "app/launcher_app.h"
#include "settings/credential_store.h"
#include "support/fake_credential_store.h"

#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::test
{

// Records the boxes the window opens and closes them when the test says so.
class FakeDialogs : public app::Dialogs
{
public:
    struct Box
    {
        QString kind; // "warning" or "error"
        QString title;
        QString text;
        QString status_when_opened; // the status line at the moment the box opened
        std::function<void()> closed;
        bool open = true;
    };

    void warning(QWidget* parent, const QString& title, const QString& text,
                 std::function<void()> closed) override
    {
        record(QStringLiteral("warning"), parent, title, text, std::move(closed));
    }
    void error(QWidget* parent, const QString& title, const QString& text,
               std::function<void()> closed) override
    {
        record(QStringLiteral("error"), parent, title, text, std::move(closed));
    }

    // Closes every box still open, as the player would.
    void close_all()
    {
        for (auto& box : boxes) {
            if (box.open) {
                box.open = false;
                if (box.closed)
                    box.closed();
            }
        }
    }

    std::vector<Box> boxes;

private:
    void record(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                std::function<void()> closed)
    {
        QString status;
        // Without a parent, or with no label of that object name below it, the recorded status
        // stays empty and the box is still recorded.
        if (parent)
            if (auto* label = parent->findChild<QLabel*>(QStringLiteral("status_label")))
                status = label->text();
        boxes.push_back({kind, title, text, status, std::move(closed)});
    }
};

// A window over a throwaway game directory, with fake boxes and an in-memory credential store.
struct WindowUnderTest
{
    explicit WindowUnderTest(std::vector<launch::LaunchStage> stages = {},
                             std::function<std::string()> fetch_news = {},
                             std::function<void()> after_first_frame = {})
    {
        app::LauncherSetup setup;
        const std::filesystem::path root = game_root.path().toStdString();
        // Both the game folder and the settings file lie under the temporary folder, so nothing is
        // read from or written to the player's own.
        setup.dirs = {root / ".minecraft_custom", root / ".minecraft_custom" / "launcher_settings.json"};
        setup.stages = std::move(stages);
        setup.dialogs = dialogs;
        setup.credentials = credentials;
        setup.fetch_news = std::move(fetch_news);
        setup.after_first_frame = std::move(after_first_frame);
        window = std::make_unique<app::LauncherApp>(std::move(setup));
    }

    template <class W> W* find(const char* name) const
    {
        // Searches the window's children at any depth by object name and type; the result is null
        // when none matches.
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so the window goes first, while its fakes and its
    // folder still exist.
    QTemporaryDir game_root;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::unique_ptr<app::LauncherApp> window;
};

} // namespace lorvane::test
