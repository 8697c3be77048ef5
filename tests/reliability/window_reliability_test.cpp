// The real window with every real stage (Qt Test, offscreen): where a known password and access
// token go during a launch and a failed one, and that the window keeps processing events while a
// launch works against servers that fail.

#include "app/launcher_app.h"
#include "launch/launch_stages.h"
#include "launch/sign_in.h"
#include "mirror/folder_server.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"
#include "reliability_support.h"
#include "standin/data_layout.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/qt/credential_wait.h"
#include "support/qt/window_fakes.h"
#include "support/test_ca.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

using namespace lorvane;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{

const std::string PASSWORD = "pw-Qz8#Lr2!vN5";
// Searched for along with the plain text, so that a copy stored in this form counts as a leak as
// well.
const std::string PASSWORD_BASE64 = "cHbvWMb1U4hoXuB1CvC=";
const std::string TOKEN = "tok-c41d9e7a0b3f4f2e8d6a";
const std::string EMAIL = "player@lorvane.test";
const std::string PROFILE_ID = "0d3c1b2a49f84e6b9a7c5d3e1f2a4b6c";
const std::string PROFILE_NAME = "Secret_Keeper";
// The name in it comes from the account server's answer, so seeing this text shows that the
// sign-in answer was read and used.
const QString GREETING = QStringLiteral("반갑습니다, Secret_Keeper님!");

// Standard output and error of this process go to a file while it lives.
class CapturedOutput
{
public:
    explicit CapturedOutput(const fs::path& file) : file_(file)
    {
        // Text still buffered belongs to the old target and must be written before the descriptors
        // change.
        std::fflush(nullptr);
        std::cout.flush();
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        // Appending lets a second capture add to the same file, so a later read sees the output of
        // both. Redirecting the descriptors themselves catches printf and std::cout alike.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedOutput()
    {
        // What was printed during the capture has to reach the file before the old descriptors
        // return.
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        dup2(saved_out_, 1);
        dup2(saved_err_, 2);
        close(saved_out_);
        close(saved_err_);
    }

private:
    fs::path file_;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

// Every file under `dir` that holds one of `secrets`, with the secret found.
std::vector<std::string> files_holding(const fs::path& dir, const std::vector<std::string>& secrets)
{
    std::vector<std::string> found;
    // The iterator throws when `dir` does not exist, so a missing folder fails the test and does
    // not pass as one without secrets.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        const std::string content = platform::read_file(entry.path());
        for (const auto& secret : secrets)
            if (content.find(secret) != std::string::npos)
                found.push_back(entry.path().string() + " holds " + secret);
    }
    return found;
}

bool holds_any(const std::string& text, const std::vector<std::string>& secrets)
{
    return std::any_of(secrets.begin(), secrets.end(),
                       [&](const std::string& s) { return text.find(s) != std::string::npos; });
}

} // namespace

// Runs the real window and launch stages against local servers; the dialogs, the credential store
// and the start of the game are replaced. Qt Test calls init() before and cleanup() after each
// test slot on the same object, so state left in a member would carry over.
class WindowReliability : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void the_password_and_token_go_only_where_they_belong();
    void the_window_keeps_processing_events_during_a_launch_against_failing_servers();

private:
    // The window over the stand-in's file and upstream servers and the test's account server.
    void make_window(launch::LaunchSettings settings);
    launch::LaunchSettings settings_for_servers() const;
    // Types the login, ticks the remember box and presses the launch button.
    void press_launch();
    // Looks a widget up by type and object name. The result is null when none matches, and callers
    // use it unchecked, so renaming a widget in the window breaks these tests.
    template <class W> W* find(const char* name) const
    {
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    std::unique_ptr<test::StandinCopy> standin;
    std::unique_ptr<test::TestCa> ca;
    std::unique_ptr<test::HttpsServer> accounts;
    fs::path home;
    fs::path work;
    launch::GameDirs dirs;
    std::shared_ptr<test::FakeDialogs> dialogs;
    std::shared_ptr<test::FakeCredentialStore> credentials;
    std::unique_ptr<app::LauncherApp> window;
    // Held while the start function appends to `started`; the tests read the list after the launch
    // has ended.
    std::mutex started_mutex;
    std::vector<std::vector<std::string>> started; // argument vectors of the games started
};

void WindowReliability::init()
{
    standin = std::make_unique<test::StandinCopy>();
    ca = std::make_unique<test::TestCa>();
    // One bundle trusts the stand-in's servers and the test's account server.
    const fs::path bundle = standin->dir / "trusted.pem";
    // One path is set as the extra bundle, so the certificates of both CAs are joined in one file,
    // which the PEM format allows.
    platform::write_file_atomic(bundle, platform::read_file(standin->servers->ca_bundle()) + ca->ca_pem());
    platform::set_extra_ca_bundle(bundle.string());

    accounts = std::make_unique<test::HttpsServer>(*ca);
    // Only the exact email and password get a token. A mistyped or altered login gets 403, and the
    // launch then does not reach the greeting.
    accounts->server().Post(launch::AUTHENTICATE_PATH, [](const httplib::Request& req,
                                                          httplib::Response& res) {
        const Json body = Json::parse(req.body);
        if (body.value("username", "") == EMAIL && body.value("password", "") == PASSWORD) {
            res.set_content(Json{{"accessToken", TOKEN},
                                 {"selectedProfile", {{"id", PROFILE_ID}, {"name", PROFILE_NAME}}}}
                                .dump(),
                            "application/json");
        } else {
            res.status = 403;
            res.set_content(R"({"errorMessage":"잘못된 이메일 또는 비밀번호입니다."})", "application/json");
        }
    });
    accounts->start();

    home = standin->dir / "home";
    work = standin->dir / "work";
    // Only the working directory is made here. The game directory is left to the launch, so
    // finding the settings file later shows that the launch wrote it.
    fs::create_directories(work);
    dirs = {home / ".minecraft_custom", home / ".minecraft_custom" / "launcher_settings.json"};
    dialogs = std::make_shared<test::FakeDialogs>();
    credentials = std::make_shared<test::FakeCredentialStore>();
    started.clear();
}

void WindowReliability::cleanup()
{
    // The window goes first because its launch may still use the servers, and the servers go
    // before the bundle that trusts them.
    window.reset();
    accounts.reset();
    standin.reset();
    platform::set_extra_ca_bundle("");
}

launch::LaunchSettings WindowReliability::settings_for_servers() const
{
    launch::LaunchSettings settings;
    settings.file_server_origin = standin->servers->files_origin();
    settings.account_server_origin = accounts->origin();
    settings.agent_archive_sha256 = standin->servers->agent_sha256();
    settings.upstream.add_rewrites(standin->servers->upstream_rewrites());
    settings.working_dir = work;
    return settings;
}

void WindowReliability::make_window(launch::LaunchSettings settings)
{
    app::LauncherSetup setup;
    setup.dirs = dirs;
    // The stages are built from the settings here, so a test has to fill in `start_process` and
    // the download options before it calls this.
    setup.stages = launch::launch_stages(dirs, settings);
    setup.dialogs = dialogs;
    setup.credentials = credentials;
    window = std::make_unique<app::LauncherApp>(std::move(setup));
    window->show();
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void WindowReliability::press_launch()
{
    auto* entry_email = find<QLineEdit>("entry_email");
    auto* entry_pw = find<QLineEdit>("entry_pw");
    // The fields may still hold the login of an earlier launch, and keyClicks would add to it.
    entry_email->clear();
    entry_pw->clear();
    QTest::keyClicks(entry_email, QString::fromStdString(EMAIL));
    QTest::keyClicks(entry_pw, QString::fromStdString(PASSWORD));
    // Setting the state, not clicking, keeps the box ticked on a second launch, where a click
    // would clear it.
    find<QCheckBox>("check_remember")->setChecked(true);
    QTest::mouseClick(find<QPushButton>("btn_launch"), Qt::LeftButton);
}

// Two launches share one window: the first succeeds and shows where the secrets do go, the second
// fails after the sign-in and shows that error paths do not reveal them.
void WindowReliability::the_password_and_token_go_only_where_they_belong()
{
    bool fail_start = false;
    launch::LaunchSettings settings = settings_for_servers();
    // Records the arguments and starts no game. `fail_start` is captured by reference and read at
    // each start, so the test can switch it between launches.
    settings.start_process = [this, &fail_start](const std::vector<std::string>& argv) {
        {
            std::lock_guard lock(started_mutex);
            started.push_back(argv);
        }
        if (fail_start) { // the platform's own start, of a program that is not there
            // Only the program path is replaced; the other arguments, the token among them, are
            // still in the list that the failing start receives.
            std::vector<std::string> missing = argv;
            missing[0] = "/nonexistent/java";
            platform::start_detached_process(missing);
        }
    };
    make_window(settings);
    QSignalSpy statuses(window.get(), &app::LauncherApp::status_changed);
    const fs::path output = standin->dir / "output.txt";
    const std::vector<std::string> secrets = {PASSWORD, PASSWORD_BASE64, TOKEN};
    const std::vector<std::string> password = {PASSWORD, PASSWORD_BASE64};

    bool ended = false;
    {
        // The capture ends with this block, before the checks, so that Qt Test's own messages
        // reach the real output and not the file being searched.
        CapturedOutput captured(output);
        press_launch();
        // A launch is over when the button is enabled again or an error box appears. Watching for
        // the box too avoids waiting the full four minutes after a failure.
        ended = QTest::qWaitFor(
            [&] { return find<QPushButton>("btn_launch")->isEnabled() || !dialogs->boxes.empty(); }, 240000);
    }
    QVERIFY2(ended, platform::read_file(output).c_str());
    if (!dialogs->boxes.empty())
        QFAIL(qPrintable(QStringLiteral("the launch failed: ") + dialogs->boxes.front().text));
    QCOMPARE(find<QLabel>("status_label")->text(), GREETING);

    // The password went out once, in the authenticate request, and into the credential store.
    const auto sign_ins = accounts->requests();
    QCOMPARE(sign_ins.size(), size_t(1));
    QCOMPARE(Json::parse(sign_ins.front().body).value("password", ""), PASSWORD);
    // The stored entry is read only once the window's credential calls have finished.
    QVERIFY(test::wait_for_credential_calls(*window));
    QCOMPARE(credentials->entry.value_or(""), PASSWORD);
    // The token only in the game's arguments, right after --accessToken; the password not at all.
    QCOMPARE(started.size(), size_t(1));
    const auto& argv = started.front();
    QCOMPARE(std::count(argv.begin(), argv.end(), TOKEN), std::ptrdiff_t(1));
    // The count above is 1, so the search cannot end at end(). The element before it is valid as
    // long as the program path comes first in the list.
    const auto token_at = std::find(argv.begin(), argv.end(), TOKEN);
    QCOMPARE(*(token_at - 1), std::string("--accessToken"));
    // Only the password forms are looked for here, because the token is expected among the
    // arguments.
    for (const auto& arg : argv)
        QVERIFY2(!holds_any(arg, password), arg.c_str());
    // Nowhere else: no file of the game directory (settings file included) or the working
    // directory, no output, no status text, no request to any other server.
    QVERIFY(fs::exists(dirs.config_file));
    // The search covers the settings file, whose existence was checked just before; without that
    // file, finding nothing would say little about it.
    QCOMPARE(files_holding(home, secrets), std::vector<std::string>{});
    QCOMPARE(files_holding(work, secrets), std::vector<std::string>{});
    const std::string printed = platform::read_file(output);
    QVERIFY2(!holds_any(printed, secrets), printed.c_str());
    for (const auto& call : statuses)
        QVERIFY(!holds_any(call.at(0).toString().toStdString(), secrets));
    for (auto* server : {&standin->servers->file_server(), &standin->servers->upstream_server()})
        for (const auto& path : server->requested_paths())
            QVERIFY2(!holds_any(path, secrets), path.c_str());
    QVERIFY(standin->servers->authenticate_requests() == 0);

    // A launch that fails after the sign-in (the game cannot be started) and a mod list that
    // cannot be had (a console line) show neither secret either.
    fail_start = true;
    // A mod list failure does not stop the launch, so one run passes through both the console line
    // and the failing start. The fault has to be in place before the button is pressed.
    standin->servers->file_server().inject("/" + std::string(standin::MOD_LIST_PATH),
                                           mirror::Fault::cut_always);
    {
        CapturedOutput captured(output);
        press_launch();
        // Only the box ends this wait; a launch that wrongly succeeded would run into the
        // two-minute limit and fail.
        ended = QTest::qWaitFor([&] { return !dialogs->boxes.empty(); }, 120000);
    }
    QVERIFY2(ended, platform::read_file(output).c_str());
    const QString reason = dialogs->boxes.front().text;
    // The text is compared in full: it names the missing program but none of its arguments.
    QVERIFY2(reason ==
                 QStringLiteral("프로그램 파일이 없어 프로그램을 실행할 수 없습니다: /nonexistent/java"),
             qPrintable(reason));
    QVERIFY2(test::reads_as_korean(reason.toStdString()), qPrintable(reason));
    QVERIFY(!holds_any(reason.toStdString(), secrets));
    QVERIFY(!holds_any(find<QLabel>("status_label")->text().toStdString(), secrets));
    const std::string printed_again = platform::read_file(output);
    // Shows that the mod list fault really took place, so the search for secrets in the output
    // covers that path too.
    QVERIFY2(printed_again.find("모드 리스트 동기화 실패 무시 처리: ") != std::string::npos,
             printed_again.c_str());
    QVERIFY2(!holds_any(printed_again, secrets), printed_again.c_str());
    QCOMPARE(files_holding(home, secrets), std::vector<std::string>{});
    // After the box is closed the window must be ready for another launch.
    dialogs->close_all();
    QTRY_VERIFY(find<QPushButton>("btn_launch")->isEnabled());
}

// Checks responsiveness from inside: a timer in the window's own thread counts how often the event
// loop gets its turn, while page switches show that clicks still work.
void WindowReliability::the_window_keeps_processing_events_during_a_launch_against_failing_servers()
{
    // The upstream breaks a share of its answers (the installer retries them); the mod list stalls
    // past its ten seconds.
    mirror::FolderServer& upstream = standin->servers->upstream_server();
    // Reset, 5xx and truncate add up to a 15 percent share of broken answers; another 20 percent
    // arrive slowly.
    mirror::FaultMix mix = mirror::parse_fault_mix("reset=0.05,5xx=0.05,truncate=0.05,trickle=0.2,seed=5");
    mix.trickle_pause = std::chrono::milliseconds(5);
    upstream.set_faults(mix);
    mirror::FaultMix stall;
    // The stall lasts 30 seconds, well beyond the client's limit, so the client has to give up by
    // itself and the launch has to continue without the list.
    stall.stall_time = std::chrono::seconds(30);
    standin->servers->file_server().set_faults(stall);
    const std::string mod_list = "/" + std::string(standin::MOD_LIST_PATH);
    standin->servers->file_server().inject(mod_list, mirror::Fault::stall_always);
    launch::LaunchSettings settings = settings_for_servers();
    // With 15 percent broken answers and independent draws, eight failures in a row have a chance
    // of 0.15 to the eighth power, about one in four million, so the launch should still succeed.
    // The short first pause keeps the retries from slowing the test.
    settings.upstream.downloads.attempts = 8;
    settings.upstream.downloads.first_backoff = std::chrono::milliseconds(20);
    settings.start_process = [this](const std::vector<std::string>& argv) {
        std::lock_guard lock(started_mutex);
        started.push_back(argv);
    };
    make_window(settings);

    int ticks = 0;
    qint64 longest_gap = 0;
    QElapsedTimer since_tick;
    QTimer timer;
    // A blocked event loop shows up as a gap between ticks: at a 10 ms interval, a 300 ms block
    // gives one gap of about 300 ms. The first tick has no predecessor and only starts the clock.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (since_tick.isValid())
            longest_gap = std::max(longest_gap, since_tick.elapsed());
        since_tick.restart();
    });
    timer.start(10);
    auto* home_frame = find<QFrame>("home_frame");
    auto* settings_frame = find<QFrame>("settings_frame");

    press_launch();
    // Checked right after the click, without running the event loop in between, so the flag has to
    // be set by the click itself.
    QVERIFY(window->is_launching);
    // While the installer works through the failing upstream, and again while the launch waits
    // on the stalled mod list, the window switches pages at a click and its timer keeps firing.
    struct Moment
    {
        // `reached` tells when the phase has begun and `still` whether it is going on after the
        // checks. Without the second, the launch might have moved on and the window been tested at
        // an idle time.
        const char* what;
        std::function<bool()> reached;
        std::function<bool()> still;
    };
    const std::vector<Moment> moments = {
        {"installing", [&] { return upstream.request_count() > 20; },
         [&] { return window->is_launching.load(); }},
        {"mod list stalled", [&] { return standin->servers->file_server().request_count(mod_list) > 0; },
         [&] {
             return find<QLabel>("status_label")->text() ==
                    QStringLiteral("원격 서버 모드 파일 동기화 체크 중...");
         }},
    };
    for (const auto& moment : moments) {
        QTRY_VERIFY_WITH_TIMEOUT(moment.reached(), 120000);
        const int ticks_then = ticks;
        // Goes home when the settings page shows and to the settings otherwise. As exactly one
        // page is visible after the first click, the second moment switches the other way.
        QTest::mouseClick(
            find<QPushButton>(settings_frame->isVisible() ? "btn_nav_home" : "btn_nav_settings"),
            Qt::LeftButton);
        QVERIFY2(home_frame->isVisible() != settings_frame->isVisible(), moment.what);
        // Five more ticks take about 50 ms when the loop runs freely; a blocked one would not
        // deliver them.
        QTRY_VERIFY(ticks >= ticks_then + 5);
        QVERIFY2(moment.still(), moment.what); // the launch had not moved on meanwhile
    }
    // Both conditions are awaited together because the flag and the button need not change at the
    // same instant.
    QTRY_VERIFY_WITH_TIMEOUT(!window->is_launching && find<QPushButton>("btn_launch")->isEnabled(), 120000);
    // The message guards front() as well, since calling it on an empty list is undefined and the
    // macro may evaluate the message even when the check passes.
    QVERIFY2(dialogs->boxes.empty(),
             qPrintable(dialogs->boxes.empty() ? QString() : dialogs->boxes.front().text));
    QCOMPARE(find<QLabel>("status_label")->text(), GREETING);
    QCOMPARE(started.size(), size_t(1));
    const mirror::FaultCounts counts = upstream.fault_counts();
    // The longest gap is printed and not checked, as it depends on the load of the machine.
    std::printf(
        "[ figures  ] window launch through %zu broken and %zu trickled upstream answers and a stalled mod "
        "list: %d timer ticks, longest gap %lld ms\n",
        counts.broken(), counts.trickle, ticks, static_cast<long long>(longest_gap));
    // Without at least one broken answer the run would say nothing about failing servers.
    QVERIFY(counts.broken() > 0);
}

int main(int argc, char** argv)
{
    // Widgets need a QApplication, so it is created before the test object and, as the earlier
    // local, destroyed after it.
    QApplication app(argc, argv);
    WindowReliability test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_reliability_test.moc"
