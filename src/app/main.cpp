#include "app/first_paint.h"
#include "app/keychain_store.h"
#include "app/launcher_app.h"
#include "app/network_services.h"
#include "app/qt_translations.h"
#include "app/status_log.h"
#include "content/release.h"
#include "launch/launcher_dirs.h"
#include "lorvane/version.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace lorvane;

namespace
{
// How long the end of the process waits for the credential store: one call's own limit and a
// little more.
constexpr int CREDENTIAL_CALLS_AT_EXIT_MS = app::KeychainStore::DEFAULT_TIMEOUT_MS + 2000;

// Leaves the process without running static destructors or joining anything: a launch worker or the
// notice thread may still be running and must not find its objects torn down under it.
[[noreturn]] void leave(int code)
{
    platform::end_started_processes(); // a Forge processor of a launch cut off here
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

#ifdef LORVANE_TEST_HOOKS
// With LORVANE_SCREENSHOT_DIR set, saves home.png and then settings.png (reached through the
// settings button) into that folder and quits. Used by scripts/screenshot.
void arm_screenshots(QApplication& qt_app, app::LauncherApp& window, const QString& dir)
{
    QTimer::singleShot(400, &window, [&qt_app, &window, dir] {
        bool saved = window.grab().save(QDir(dir).filePath(QStringLiteral("home.png")));
        if (auto* nav = window.findChild<QPushButton*>(QStringLiteral("btn_nav_settings")))
            nav->click();
        QTimer::singleShot(200, &window, [&qt_app, &window, dir, saved] {
            const bool both = saved && window.grab().save(QDir(dir).filePath(QStringLiteral("settings.png")));
            if (!both)
                std::fprintf(stderr, "screenshot: could not write into %s\n", dir.toUtf8().constData());
            qt_app.exit(both ? 0 : 1);
        });
    });
}
#endif

// The installer that the look for an update verified and staged, handed from its thread to the end
// of the process.
class PendingUpdate
{
public:
    void set(std::optional<content::StagedUpdate> staged)
    {
        const std::lock_guard lock(mutex_);
        staged_ = std::move(staged);
    }
    std::optional<content::StagedUpdate> get() const
    {
        const std::lock_guard lock(mutex_);
        return staged_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<content::StagedUpdate> staged_;
};

// The window is closed: a staged installer runs now, never while a launch (with its downloads) is
// still going, and the launcher started next is the new one. A look still downloading is left; the
// next start takes it up again.
void apply_pending_update(const PendingUpdate& pending, const app::LauncherApp& window)
{
    const std::optional<content::StagedUpdate> staged = pending.get();
    if (!staged || window.is_launching.load())
        return;
    try {
        app::network_services().start_update(*staged);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

// Shows why the launcher cannot start and ends it.
[[noreturn]] void refuse_start(const std::string& reason)
{
    std::fprintf(stderr, "%s\n", reason.c_str());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("런처 시작 오류"), QString::fromStdString(reason),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    leave(1);
}
} // namespace

int main(int argc, char** argv)
{
    // The password passes through this process's memory: no core file may keep it.
    platform::forbid_core_dumps();

    for (const std::string& arg : platform::program_arguments(argc, argv)) {
        if (arg == "--version") {
            std::printf("Lorvane Launcher %s\n", build_config::LAUNCHER_VERSION);
            leave(0);
        }
    }

    // Installed starts (the Start-menu shortcut, the desktop menu entry, the macOS bundle) ask for the
    // launcher's per-user folder as the working directory, before anything else looks at it: the
    // agent archive is kept there. A start from a terminal keeps the directory it was given.
    std::string working_dir_failure;
    if (launch::per_user_dir_requested(argc, argv)) {
        try {
            launch::enter_working_dir(launch::launcher_user_dir());
        } catch (const std::exception& e) {
            working_dir_failure = e.what();
        }
    }

    QApplication qt_app(argc, argv);
    const QString dialog_log = qEnvironmentVariable("LORVANE_DIALOG_LOG");
    if (!dialog_log.isEmpty())
        app::log_message_boxes(qt_app, platform::utf8_path(dialog_log.toStdString()));
    app::install_qt_translations();
    if (!working_dir_failure.empty())
        refuse_start(working_dir_failure);

    launch::GameDirs dirs;
    try {
        dirs = launch::game_dirs_from_environment();
    } catch (const std::exception& e) {
        refuse_start(e.what());
    }
    app::LauncherSetup setup;
    setup.dirs = dirs;
    // The network side is loaded by the first of these to run, the notice thread once the window
    // is on the screen, or a launch.
    setup.stages = {[dirs](launch::LaunchValues& values, launch::LaunchHost& host) {
        for (const launch::LaunchStage& stage : app::network_services().stages(dirs))
            stage(values, host);
    }};
    setup.fetch_news = [] { return app::network_services().notice_text(); };
    const auto pending_update = std::make_shared<PendingUpdate>();
    setup.after_first_frame = [pending_update] {
        pending_update->set(app::network_services().prepare_update());
    };
    // The window is never destroyed: the process ends through leave() while workers may still use it.
    auto* window = new app::LauncherApp(std::move(setup));
#ifdef LORVANE_TEST_HOOKS
    app::report_first_paint_if_asked(*window); // start-up benchmark only (bench/README.md)
#endif
    window->show();

    const QString status_log = qEnvironmentVariable("LORVANE_STATUS_LOG");
    if (!status_log.isEmpty())
        app::log_statuses(*window, platform::utf8_path(status_log.toStdString()));
#ifdef LORVANE_TEST_HOOKS
    const QString screenshot_dir = qEnvironmentVariable("LORVANE_SCREENSHOT_DIR");
    if (!screenshot_dir.isEmpty())
        arm_screenshots(qt_app, *window, screenshot_dir);
#endif

    const int code = qt_app.exec();
    // The window is gone, and with it every launch (closing it stopped them where they stood); what
    // it last asked of the credential store ends first (within the store's own time limit), so that
    // closing right after unticking "로그인 정보 저장" never leaves the password behind.
    window->finish_credential_calls(CREDENTIAL_CALLS_AT_EXIT_MS);
    apply_pending_update(*pending_update, *window);
    leave(code);
}
