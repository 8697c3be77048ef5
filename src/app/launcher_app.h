#pragma once

#include "app/bound_value.h"
#include "app/credential_worker.h"
#include "app/dialogs.h"
#include "app/ui_dispatcher.h"
#include "launch/game_dirs.h"
#include "launch/launch_values.h"
#include "settings/credential_store.h"

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvane::app
{

class FractionBar;

// What the window is started with.
struct LauncherSetup
{
    launch::GameDirs dirs;                   // MINECRAFT_DIR and CONFIG_FILE
    std::vector<launch::LaunchStage> stages; // run in order by each launch
    std::shared_ptr<Dialogs> dialogs;        // null: message boxes
    std::function<std::string()> fetch_news; // the notice text, run on the notice thread; null: none
    std::shared_ptr<settings::CredentialStore> credentials; // the remembered password; null: the OS store
};

// The launcher's one window: sidebar, home and settings pages, status line and progress bar, and the
// launch controller. Workers reach it only through update_status/update_progress/set_max_progress
// and the LaunchHost calls, which hand their work to the UI thread.
// Usage: create on the UI thread, show(), run the event loop. The window must outlive every worker it
// started; the program leaves without destroying it (see main.cpp).
class LauncherApp : public QMainWindow, public launch::LaunchHost
{
    Q_OBJECT

public:
    explicit LauncherApp(LauncherSetup setup, QWidget* parent = nullptr);
    ~LauncherApp() override;

    void build_ui();
    void build_home_frame();
    void build_settings_frame();
    void show_frame(const QString& frame_name);
    void load_news();
    void load_config();
    void save_config();
    void update_status(const std::string& text) override;
    void update_progress(long long value) override;
    void set_max_progress(long long value) override;
    void start_launch_thread();
    void download_mods(const std::filesystem::path& mc_dir);
    void launch_game(const std::string& username, const std::string& password);

    // LaunchHost: the RAM choice read on the UI thread (the caller waits), and the bar set full.
    std::string read_ram_choice() override;
    void fill_progress() override;

    UiDispatcher& dispatcher() { return dispatcher_; }
    // Runs the event loop until every credential store call asked for so far has ended, for at most
    // `timeout_ms`; false when some call was still running then. The process ends after this, so
    // that the password written, or taken out of the store when the login is no longer to be
    // remembered, is not left half-way by a window closed right after the change. Once the window
    // has closed, nothing of it goes on meanwhile (see closeEvent).
    bool finish_credential_calls(int timeout_ms);
    const launch::GameDirs& dirs() const { return dirs_; }

    BoundText status_var{QStringLiteral("환영합니다! 런처가 준비되었습니다.")};
    BoundText ram_var{QStringLiteral("4 GB")};
    BoundFlag remember_var{false};
    std::atomic<long long> progress_max{100};
    std::atomic<bool> is_launching{false};

signals:
    // Every text the status line is given, in the order shown.
    void status_changed(const QString& text);

protected:
    // Closing is final: from here on no launch stage goes on, nothing is started and the window
    // shows nothing more (a worker that reaches the window again stops there), and the boxes go
    // with the window.
    void closeEvent(QCloseEvent* event) override;

private:
    void set_launch_look(bool launching);
    void watch_first_frame();
    void report_failure(const std::string& reason) noexcept;
    // A worker that reaches the window after it has closed goes no further.
    void stop_if_closed() const;
    void flush_drawing();

    launch::GameDirs dirs_;
    std::vector<launch::LaunchStage> stages_;
    std::shared_ptr<Dialogs> dialogs_;
    std::function<std::string()> fetch_news_;
    std::shared_ptr<settings::CredentialStore> credentials_;
    UiDispatcher dispatcher_;
    // The credential store's calls, off the UI thread. Until the start-up read has answered, or when
    // it failed, a save leaves the stored entry alone unless the player has since edited the password
    // or unticked the box: an entry that could not be read is not an entry that is gone.
    std::unique_ptr<CredentialWorker> credential_worker_;
    bool password_pending_ = false;
    bool password_unreadable_ = false;
    // The settings file's older form of the password: kept in the file while the entry is left alone.
    std::string older_password_form_;
    // Ready once the window has drawn its first frame: the notice fetch waits for it, so that its
    // TLS set-up does not compete with building and drawing the window.
    std::promise<void> first_frame_;
    std::shared_future<void> first_frame_shown_{first_frame_.get_future().share()};

    QWidget* central_ = nullptr;
    QFrame* sidebar_frame = nullptr;
    QLabel* logo_label = nullptr;
    QPushButton* btn_nav_home = nullptr;
    QPushButton* btn_nav_settings = nullptr;
    QFrame* main_frame = nullptr;
    QFrame* bottom_frame = nullptr;
    QLabel* status_label = nullptr;
    FractionBar* progress_bar = nullptr;

    QFrame* home_frame = nullptr;
    QFrame* home_left = nullptr;
    QLabel* news_label = nullptr;
    QFrame* login_card = nullptr;
    QLineEdit* entry_email = nullptr;
    QLineEdit* entry_pw = nullptr;
    QCheckBox* check_remember = nullptr;
    QPushButton* btn_launch = nullptr;

    QFrame* settings_frame = nullptr;
    QComboBox* ram_option = nullptr;
};

// The reason of a failed launch follows this text on the status line.
inline constexpr const char* LAUNCH_FAILURE_PREFIX = "클라이언트 구동 중 치명적 오류: ";

} // namespace lorvane::app
