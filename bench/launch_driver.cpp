// lorvane-bench-launcher: the launcher's window and launch stages, driven for the benchmarks. It is
// the launcher (LauncherApp with the real stages, the OS credential store and the detached game
// start) pointed at the benchmark's servers by LaunchSettings instead of build settings; it presses
// the launch button once the window is idle and reports, as one line of JSON on standard output:
//   pid, press_to_start_ms (press to the game process started), launch_ms (press to the button's
//   return), idle_rss_kb (before the press), peak_rss_kb (highest during the launch), read_bytes
//   (bytes the process read during the launch), statuses (every status text), error (a failure).
//
//   lorvane-bench-launcher CONFIG.json [--stay-seconds N]
//
// CONFIG.json: {"files", "accounts", "rewrites", "ca_bundle", "agent_sha256", "game_dir", "work_dir",
// "email", "password", "remember"}. With --stay-seconds the window stays up that long after the
// report (the idle CPU figure), then the program ends.

#include "app/launcher_app.h"
#include "child.h"
#include "content/notice.h"
#include "launch/launch_stages.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

using namespace lorvane;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace
{

const QString NOTICE_LOADING = QStringLiteral("공지사항을 불러오는 중...");

long long read_bytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Resets the peak resident figure (VmHWM) to the current one.
void reset_peak_memory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

[[noreturn]] void leave(int code)
{
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

// A failed launch is a failed benchmark: the box's text is reported, and the box closes at once.
class ReportingDialogs : public app::Dialogs
{
public:
    void warning(QWidget*, const QString& title, const QString& text, std::function<void()> closed) override
    {
        failure = (title + QStringLiteral(": ") + text).toStdString();
        if (closed)
            closed();
    }
    void error(QWidget* parent, const QString& title, const QString& text,
               std::function<void()> closed) override
    {
        warning(parent, title, text, std::move(closed));
    }
    std::string failure;
};

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt_app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lorvane-bench-launcher CONFIG.json [--stay-seconds N]\n");
        return 2;
    }
    const Json config = Json::parse(platform::read_file(argv[1]));
    int stay_seconds = 0;
    if (argc >= 4 && std::string(argv[2]) == "--stay-seconds")
        stay_seconds = std::atoi(argv[3]);

    platform::set_extra_ca_bundle(config.at("ca_bundle").get<std::string>());
    const std::filesystem::path game_dir = config.at("game_dir").get<std::string>();
    const launch::GameDirs dirs{game_dir, game_dir / "launcher_settings.json"};

    auto game_started = std::make_shared<std::atomic<Clock::rep>>(0);
    launch::LaunchSettings settings;
    settings.file_server_origin = config.at("files").get<std::string>();
    settings.account_server_origin = config.at("accounts").get<std::string>();
    settings.agent_archive_sha256 = config.at("agent_sha256").get<std::string>();
    settings.upstream.add_rewrites(config.at("rewrites").get<std::string>());
    settings.working_dir = config.at("work_dir").get<std::string>();
    // The launcher's own start (detached, UTF-8 locale), with the moment it returned noted.
    settings.start_process = [game_started](const std::vector<std::string>& command) {
        platform::start_detached_process(command,
                                         platform::utf8_locale_override(platform::current_environment()));
        game_started->store(Clock::now().time_since_epoch().count());
    };

    auto dialogs = std::make_shared<ReportingDialogs>();
    app::LauncherSetup setup;
    setup.dirs = dirs;
    setup.stages = launch::launch_stages(dirs, settings);
    setup.dialogs = dialogs;
    setup.fetch_news = [origin = settings.file_server_origin] {
        return content::fetch_notice_text(origin + "/1/minecraft/modserver/update.txt");
    };
    auto* window = new app::LauncherApp(std::move(setup));
    window->show();

    auto* news = window->findChild<QLabel*>(QStringLiteral("news_label"));
    auto* email = window->findChild<QLineEdit*>(QStringLiteral("entry_email"));
    auto* password = window->findChild<QLineEdit*>(QStringLiteral("entry_pw"));
    auto* remember = window->findChild<QCheckBox*>(QStringLiteral("check_remember"));
    auto* button = window->findChild<QPushButton*>(QStringLiteral("btn_launch"));
    if (!news || !email || !password || !remember || !button) {
        std::fprintf(stderr, "lorvane-bench-launcher: the window lacks a widget the benchmark needs\n");
        leave(2);
    }
    auto statuses = std::make_shared<Json>(Json::array());
    QObject::connect(window, &app::LauncherApp::status_changed,
                     [statuses](const QString& text) { statuses->push_back(text.toStdString()); });

    struct Run
    {
        Clock::time_point idle_since{};
        Clock::time_point pressed{};
        bool launched = false;
        long idle_rss_kb = 0;
        long long read_before = 0;
    };
    auto run = std::make_shared<Run>();
    auto* poll = new QTimer(window);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=, &config] {
        const auto now = Clock::now();
        if (!run->launched) {
            // The player presses once the window is up and the notice has arrived.
            if (news->text() == NOTICE_LOADING)
                return;
            if (run->idle_since == Clock::time_point{}) {
                run->idle_since = now;
                return;
            }
            if (now - run->idle_since < std::chrono::milliseconds(500))
                return;
            email->setText(QString::fromStdString(config.at("email").get<std::string>()));
            password->setText(QString::fromStdString(config.at("password").get<std::string>()));
            remember->setChecked(config.value("remember", false));
            run->idle_rss_kb = bench::process_status_kb(getpid(), "VmRSS");
            reset_peak_memory();
            run->read_before = read_bytes();
            run->launched = true;
            run->pressed = Clock::now();
            button->click();
            return;
        }
        if (window->is_launching || !button->isEnabled())
            return;
        poll->stop();
        const auto ended = Clock::now();
        const Clock::time_point started{Clock::duration(game_started->load())};
        Json report = {{"pid", static_cast<long>(getpid())},
                       {"launch_ms", ms_between(run->pressed, ended)},
                       {"idle_rss_kb", run->idle_rss_kb},
                       {"peak_rss_kb", bench::process_status_kb(getpid(), "VmHWM")},
                       {"read_bytes", read_bytes() - run->read_before},
                       {"statuses", *statuses}};
        if (game_started->load() != 0)
            report["press_to_start_ms"] = ms_between(run->pressed, started);
        if (!dialogs->failure.empty())
            report["error"] = dialogs->failure;
        std::cout << report.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
        if (stay_seconds <= 0)
            leave(dialogs->failure.empty() ? 0 : 1);
        QTimer::singleShot(stay_seconds * 1000, [] { leave(0); });
    });
    poll->start();
    leave(qt_app.exec());
}
