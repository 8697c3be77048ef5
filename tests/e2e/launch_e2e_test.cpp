// The whole launcher against the stand-in servers: the real window and launch stages, a real
// installation of 1.20.1 and Forge from the synthetic upstream, real mod and agent downloads, and
// the stand-in game started in a real JVM.

#include "demo_rig.h"
#include "support/korean_text.h"
#include "support/qt/credential_wait.h"

#include "gamekit/upstream.h"
#include "mirror/forge_mirror.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "standin/accounts.h"
#include "standin/data_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace lorvane;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
// Drives the launcher's real window through four launches and checks what each left behind: status
// texts, dialogs, files, server request logs and the record the started game writes. Qt Test runs
// the slots in the order they are declared, and they share one rig, so the order matters: the
// first launch fills the game folder that the second expects to find complete. launch() does the
// typing, clicking and waiting, and the slots then inspect the result. The out-of-reach test
// builds a second rig of its own and afterwards has to put back the CA bundle of the shared one.
const QString PREFIX = QStringLiteral("클라이언트 구동 중 치명적 오류: ");
const QString AGENT_STATUS = QStringLiteral("Authlib Injector 구성 요소 다운로드 중...");
const QString SIGN_IN_STATUS = QStringLiteral("인증서버와 통신중...");
const QString MOD_DOWNLOAD_STATUS = QStringLiteral("신규 필수 모드 다운로드 중: ");
// Four minutes, enough for a whole installation. The wait in launch() ends as soon as its
// condition holds, so a launch that hangs is what uses it up.
constexpr int LAUNCH_TIMEOUT_MS = 240000;

// A spy keeps one argument list per emission, in order of emission; the text is the first
// argument. That order lets the tests speak of the first and the last status.
QStringList texts_of(const QSignalSpy& spy)
{
    QStringList texts;
    for (const auto& call : spy)
        texts << call.at(0).toString();
    return texts;
}

// The value after `flag` in an argument vector, "" when absent.
std::string value_after(const std::vector<std::string>& args, const std::string& flag)
{
    const auto it = std::find(args.begin(), args.end(), flag);
    // The second test covers a flag that is the last argument: it has no value, and reading one
    // would go past the end.
    return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
}

// Compares whole arguments, so "-Xmx4G" is not found inside a longer option.
bool contains(const std::vector<std::string>& items, const std::string& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}
} // namespace

class LaunchEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void first_launch_installs_everything_and_starts_the_game();
    void second_launch_downloads_nothing();
    void wrong_password_shows_the_servers_message();
    void servers_out_of_reach_are_described_in_korean();
    void cleanupTestCase();

private:
    // Types the login and presses the launch button; returns once the launch has ended.
    void launch(const QString& email, const QString& password, QSignalSpy& statuses);
    Json read_game_record() const;

    // Looks in the shared rig; the out-of-reach test calls find on its own rig instead.
    template <class W> W* find(const char* name) const { return rig->find<W>(name); }

    // Filled in initTestCase and emptied in cleanupTestCase, so that its window lives entirely
    // within the lifetime of main's QApplication.
    std::unique_ptr<test::DemoRig> rig;
    std::string profile_id;
};

void LaunchEndToEnd::initTestCase()
{
    rig = std::make_unique<test::DemoRig>();
    // Must be the profile that rig->demo signs in with, because the first launch compares this id
    // with the game's --uuid.
    profile_id = standin::load_accounts(standin::DataLayout{rig->data}.accounts()).front().profiles.at(0).id;
    rig->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig->window.get()));
    // The notice comes from the stand-in's file server.
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>("news_label")->text().startsWith(QStringLiteral("[공지] Lorvane")),
                             20000);
}

// A failing QVERIFY returns from this helper alone, not from the slot that called it, so each
// caller checks currentTestFailed() before going on. The spy has to be connected before the call,
// or the first statuses are missed.
void LaunchEndToEnd::launch(const QString& email, const QString& password, QSignalSpy& statuses)
{
    app::LauncherApp& w = *rig->window;
    auto* btn_launch = find<QPushButton>("btn_launch");
    QVERIFY(btn_launch);
    rig->type_login(email, password);
    QVERIFY(btn_launch->isEnabled());
    QTest::mouseClick(btn_launch, Qt::LeftButton);
    // mouseClick delivers its events before it returns, so the flag and the disabled button must
    // already be set by the click handler itself. The disabled button is what keeps a second click
    // from starting another launch.
    QVERIFY(w.is_launching);
    QVERIFY(!btn_launch->isEnabled());
    // The button comes back after the launch's last status text; a failure opens a box first.
    QTRY_VERIFY_WITH_TIMEOUT(btn_launch->isEnabled() || !rig->dialogs->boxes.empty(), LAUNCH_TIMEOUT_MS);
    QVERIFY(!statuses.isEmpty());
    // After a failure the launch stays open until its box is closed, so the flag may still be set
    // then. Without a box it must be cleared by the time the button is enabled.
    QVERIFY(!w.is_launching || !rig->dialogs->boxes.empty());
}

// The game writes this file from its own process, so callers first wait until it exists; parse
// throws on text that is not JSON.
Json LaunchEndToEnd::read_game_record() const
{
    return Json::parse(platform::read_file(rig->game_record()));
}

// Needs a game folder without the agent and the mods, since the first status it expects is the
// agent's download.
void LaunchEndToEnd::first_launch_installs_everything_and_starts_the_game()
{
    app::LauncherApp& w = *rig->window;
    // Ticked before the launch, because the checks on the settings file and the credential store
    // at the end depend on it.
    find<QCheckBox>("check_remember")->setChecked(true);
    QSignalSpy statuses(&w, &app::LauncherApp::status_changed);
    launch(QString::fromStdString(rig->demo.email), QString::fromStdString(rig->demo.password), statuses);
    // Without this the slot would go on to inspect a launch that launch() had already reported as
    // failed.
    if (QTest::currentTestFailed())
        return;
    if (!rig->dialogs->boxes.empty())
        QFAIL(qPrintable(QStringLiteral("the launch failed: ") + rig->dialogs->boxes.front().text));

    const QString greeting =
        QStringLiteral("반갑습니다, %1님!").arg(QString::fromStdString(rig->demo.profile_name));
    QCOMPARE(find<QLabel>("status_label")->text(), greeting);
    const QStringList texts = texts_of(statuses);
    // value() gives an empty string for a missing index, so too few statuses show up as a failed
    // comparison instead of a crash. last() needs a list with entries, which launch() has checked.
    QCOMPARE(texts.value(0), AGENT_STATUS);
    QCOMPARE(texts.value(1), SIGN_IN_STATUS);
    QCOMPARE(texts.last(), greeting);
    QVERIFY(find<QPushButton>("btn_launch")->isEnabled());

    // The game ran (it was started detached: wait for its record) with the sign-in's profile and
    // token, the chosen memory and the agent pointed at the account server.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(rig->game_record()), 60000);
    const Json record = read_game_record();
    QCOMPARE(record.value("main_class", ""), std::string("cpw.mods.bootstraplauncher.BootstrapLauncher"));
    QCOMPARE(record.value("agent_api_root", ""), rig->servers->api_root());
    const auto args = record["args"].get<std::vector<std::string>>();
    QCOMPARE(value_after(args, "--username"), rig->demo.profile_name);
    QCOMPARE(value_after(args, "--uuid"), profile_id);
    QCOMPARE(value_after(args, "--version"), std::string("1.20.1-forge-47.4.10"));
    QCOMPARE(value_after(args, "--gameDir"), rig->mc_dir.string());
    QCOMPARE(value_after(args, "--launchTarget"), std::string("forgeclient"));
    // The record holds a digest instead of the token, so it is compared with the server's digests.
    // Exactly one token may have been issued so far, which makes back() the one from this launch.
    const auto tokens = rig->servers->accounts().issued_token_digests();
    QCOMPARE(tokens.size(), size_t(1));
    QCOMPARE(value_after(args, "--accessToken"), "sha256:" + tokens.back());
    const auto jvm = record["jvm_args"].get<std::vector<std::string>>();
    QVERIFY(contains(jvm, "-Xmx4G"));
    QVERIFY(contains(jvm, "-Xms2G"));
    // Java's form is -javaagent:jar=options; the text after the equals sign reaches the agent,
    // here the account server's address.
    QVERIFY(contains(jvm, "-javaagent:" + (rig->work / "authlib-injector.jar").string() + "=" +
                              rig->servers->api_root()));

    // The agent archive and the mods are on disk as the file server has them.
    const standin::DataLayout layout{rig->data};
    QCOMPARE(platform::file_hex_digest(rig->work / "authlib-injector.jar", platform::HashKind::sha256),
             rig->servers->agent_sha256());
    for (const auto& name : standin::demo_mod_names()) {
        const fs::path mod = rig->mc_dir / "mods" / name;
        QVERIFY2(fs::is_regular_file(mod), name.c_str());
        QCOMPARE(platform::read_file(mod),
                 platform::read_file(layout.files() / standin::MOD_FOLDER_PATH / name));
    }
    QVERIFY(fs::is_directory(rig->mc_dir / "versions" / "1.20.1-forge-47.4.10"));

    // The login is remembered, the password only in the credential store.
    QVERIFY(test::wait_for_credential_calls(*rig->window));
    const std::string settings_text = platform::read_file(rig->mc_dir / "launcher_settings.json");
    // Searches the raw text, so the password is found under whatever key it might have been
    // written.
    QVERIFY2(settings_text.find(rig->demo.password) == std::string::npos, settings_text.c_str());
    const Json settings = Json::parse(settings_text);
    // The fallback "?" differs from the expected empty text, so the key must be present and empty.
    // The fallbacks below likewise make a missing key fail.
    QCOMPARE(settings.value("password", "?"), std::string());
    QCOMPARE(settings.value("email", ""), rig->demo.email);
    QCOMPARE(settings.value("remember_me", false), true);
    QCOMPARE(rig->credentials->entry.value_or(""), rig->demo.password);
}

// Relies on the files the first launch installed; run alone, it would see the downloads it
// forbids.
void LaunchEndToEnd::second_launch_downloads_nothing()
{
    rig->servers->file_server().clear_requests();
    rig->servers->upstream_server().clear_requests();
    // The old record would satisfy the wait below at once, even if this launch started no game.
    fs::remove(rig->game_record());
    // This counter was not cleared with the request logs, so the launch is measured as a
    // difference of one.
    const size_t sign_ins = rig->servers->authenticate_requests();

    QSignalSpy statuses(rig->window.get(), &app::LauncherApp::status_changed);
    launch(QString::fromStdString(rig->demo.email), QString::fromStdString(rig->demo.password), statuses);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rig->dialogs->boxes.empty());
    const QStringList texts = texts_of(statuses);
    QCOMPARE(texts.value(0), SIGN_IN_STATUS);
    QVERIFY2(!texts.contains(AGENT_STATUS), qPrintable(texts.join(QStringLiteral(" | "))));
    for (const auto& text : texts)
        QVERIFY2(!text.startsWith(MOD_DOWNLOAD_STATUS), qPrintable(text));
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(rig->game_record()), 60000);
    QCOMPARE(read_game_record()["args"].get<std::vector<std::string>>().size() > 0, true);

    // One sign-in and the mod list; nothing else. Forge is pinned: its lookup asks no host.
    QCOMPARE(rig->servers->authenticate_requests(), sign_ins + 1);
    // Compares the complete log: a second request for the list fails as well as a request for some
    // other file.
    QCOMPARE(rig->servers->file_server().requested_paths(),
             std::vector<std::string>{"/" + std::string(standin::MOD_LIST_PATH)});
    QCOMPARE(rig->servers->upstream_server().requested_paths(), std::vector<std::string>{});
}

void LaunchEndToEnd::wrong_password_shows_the_servers_message()
{
    rig->servers->file_server().clear_requests();
    rig->servers->upstream_server().clear_requests();
    // Removed so that a record found at the end could come from this launch alone.
    fs::remove(rig->game_record());

    QSignalSpy statuses(rig->window.get(), &app::LauncherApp::status_changed);
    launch(QString::fromStdString(rig->demo.email), QStringLiteral("not-the-password"), statuses);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rig->dialogs->boxes.size(), size_t(1));
    const auto& box = rig->dialogs->boxes.front();
    const QString message = QStringLiteral("잘못된 이메일 또는 비밀번호입니다.");
    QCOMPARE(box.kind, QStringLiteral("error"));
    QCOMPARE(box.title, QStringLiteral("구동 프로세스 에러"));
    QCOMPARE(box.text, message);
    QVERIFY(test::reads_as_korean(box.text.toStdString()));
    // The rig notes the status line at the moment the box opens, so this also checks the order:
    // status first, then box.
    QCOMPARE(box.status_when_opened, PREFIX + message);
    QCOMPARE(find<QLabel>("status_label")->text(), PREFIX + message);

    // The button comes back once the box is closed; nothing was installed, fetched or started.
    QVERIFY(!find<QPushButton>("btn_launch")->isEnabled());
    // Closing the box lets the launch finish; the button returns through the event loop, hence the
    // wait that follows.
    rig->dialogs->close_all();
    QTRY_VERIFY(find<QPushButton>("btn_launch")->isEnabled());
    QVERIFY(!rig->window->is_launching);
    QVERIFY(rig->servers->file_server().requested_paths().empty());
    QVERIFY(rig->servers->upstream_server().requested_paths().empty());
    // The game starts detached and would write its record a little later, so half a second passes
    // before its absence is checked.
    QTest::qWait(500);
    QVERIFY(!fs::exists(rig->game_record()));
}

// No server answers (a closed port): the notice area, the status line and the error box say so in
// Korean, naming the server.
void LaunchEndToEnd::servers_out_of_reach_are_described_in_korean()
{
    // The notice area and the error box must carry the same sentence; error 7 is curl's code for a
    // failed connection.
    const QString reason = QStringLiteral("127.0.0.1:1 서버에 연결할 수 없습니다. 서버가 꺼져 있거나 인터넷 "
                                          "연결이 끊겼을 수 있습니다. (curl 오류 7)");
    {
        // The block destroys this rig before the shared rig's CA bundle is set again below it.
        test::DemoRigOptions unreachable;
        unreachable.file_server_origin = unreachable.account_server_origin = "https://127.0.0.1:1";
        test::DemoRig away(unreachable);
        away.window->show();
        auto* news = away.find<QLabel>("news_label");
        // The placeholder stays until the request has failed, so the test waits for it to change
        // before comparing the text.
        QTRY_VERIFY_WITH_TIMEOUT(news->text() != QStringLiteral("공지사항을 불러오는 중..."), 20000);
        QCOMPARE(news->text(), QStringLiteral("공지사항을 동기화할 수 없습니다.\n오류내용: ") + reason);
        QVERIFY(test::reads_as_korean(news->text().toStdString()));
        away.type_login(QString::fromStdString(away.demo.email), QString::fromStdString(away.demo.password));
        // click() acts on the button directly and, unlike the first rig's test, needs no wait for
        // an exposed window.
        away.find<QPushButton>("btn_launch")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!away.dialogs->boxes.empty(), 60000);
        const auto& box = away.dialogs->boxes.front();
        QCOMPARE(box.text, reason);
        QCOMPARE(box.status_when_opened, PREFIX + reason);
        QVERIFY(test::reads_as_korean(box.text.toStdString()));
        away.dialogs->close_all();
        // The launch has to be over before the rig, and the window with it, is destroyed at the
        // end of the block.
        QTRY_VERIFY(!away.window->is_launching);
    }
    // The other rig's trust goes with it; this one's stays.
    platform::set_extra_ca_bundle(rig->servers->ca_bundle().string());
}

void LaunchEndToEnd::cleanupTestCase()
{
    rig.reset();
}

int main(int argc, char** argv)
{
    // Has to exist before the first widget; being declared before the test object, it also
    // outlives it.
    QApplication app(argc, argv);
    LaunchEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "launch_e2e_test.moc"
