/*
 * Drives the real launcher window with simulated mouse and key events and checks what the player
 * would see: texts, geometry, drawn colours, dialogs and the saved settings. Most tests build
 * their own window around scripted launch stages, fake dialogs and a fake credential store, then
 * press the launch button and watch the outcome. Stages run on a worker thread and reach the
 * window through its host interface, so results of a launch are awaited with the QTRY macros,
 * which keep the event loop turning. Values shared with a stage are atomics, sit behind a mutex,
 * or are handed over through promises and futures.
 */
#include "support/qt/window_fakes.h"

#include "app/fraction_bar.h"
#include "app/launcher_app.h"
#include "app/qt_translations.h"
#include "app/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace lorvane;
using test::WindowUnderTest;

namespace
{
// Texts that several tests compare against. PREFIX precedes the failure reason in the status line
// only; the error box shows the reason without it.
const QString WELCOME = QStringLiteral("환영합니다! 런처가 준비되었습니다.");
const QString IDLE_TEXT = QStringLiteral("게임 실행");
const QString BUSY_TEXT = QStringLiteral("실행 준비 중...");
const QString PREFIX = QStringLiteral("클라이언트 구동 중 치명적 오류: ");

// The colour drawn at `at` (in `widget`'s coordinates) when the whole window is rendered.
QString drawn_colour(QWidget* window, QWidget* widget, QPoint at)
{
    // Rendering the whole window rather than the widget alone lets a transparent fill show what
    // lies behind it: the unselected navigation button reads as the sidebar's colour. The mapped
    // point is used directly as an image pixel, which holds at a device pixel ratio of 1.
    const QImage image = window->grab().toImage();
    return image.pixelColor(widget->mapTo(window, at)).name();
}

// QColor::name() writes its hex digits in lower case, so expected colours written in upper case
// pass through here before they are compared with a drawn one. The "fill" property is compared as
// it stands, in upper case.
QString lower(const char* colour)
{
    return QString::fromLatin1(colour).toLower();
}

// A menu entry or button text as the player reads it: no mnemonic ("잘라내기(&T)", "&OK"), no shortcut.
QString shown_text(QString text)
{
    // The order of the three steps matters. The shortcut after the tab goes first because the
    // pattern is anchored to the end of the text, and lone ampersands go last because the pattern
    // needs the one in the brackets. "잘라내기(&T)", a tab and "Ctrl+X" becomes "잘라내기(&T)", then
    // "잘라내기"; "&OK" has no bracket and ends as "OK".
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    return text.remove(QLatin1Char('&'));
}

// Puts the mouse over an empty spot so that no hover colour hides a fill.
void move_mouse_away(QWidget* window)
{
    // In window coordinates this is right of the 200-pixel sidebar and, on the home page, left of
    // the login card, which starts at x = 200 + 20 + 400 = 620.
    QTest::mouseMove(window, QPoint(400, 300));
}

// Focus, layout and drawn pixels can be relied on once the window is exposed, so the tests call
// this before they measure or type. On a timeout QVERIFY records the failure and returns from this
// helper, not from the test that called it.
void show_and_wait(QWidget* window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}
} // namespace

// QTest runs the private slots in the order they are declared, and a slot ending in _data supplies
// the rows for the slot of the same name. There are no init or cleanup slots: each test keeps its
// window and its recorded values in locals.
class LauncherAppTest : public QObject
{
    Q_OBJECT

private slots:
    void start_up_state();
    void page_switching();
    void empty_login_only_warns_data();
    void empty_login_only_warns();
    void enter_key_starts_nothing();
    void launching_look_and_presses_ignored();
    void failing_stage_reports_then_gives_button_back_data();
    void failing_stage_reports_then_gives_button_back();
    void successful_run_gives_idle_look_back();
    void progress_examples();
    void status_texts_from_threads_arrive_in_order();
    void notice_text_data();
    void notice_text();
    void work_after_first_frame_leaves_the_window_alone();
    void ram_menu_and_remember_box_are_bound();
    void message_boxes_show_plain_text_and_report_closing();
    void closing_is_final_data();
    void closing_is_final();
    void closing_with_a_box_open_ends_the_program();
    void qt_texts_read_korean();
    void ram_menu_draws_a_rounded_drop_down();
};

// Fixes the whole initial state in one pass: first texts and properties, then bound values,
// placement and drawn colours. The bar is filled near the end, after its empty state has been
// checked.
void LauncherAppTest::start_up_state()
{
    WindowUnderTest t;
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);

    QCOMPARE(w.windowTitle(), QStringLiteral("Lorvane Minecraft Launcher"));
    QCOMPARE(w.size(), QSize(950, 650));
    QCOMPARE(w.minimumSize(), QSize(950, 650));
    QCOMPARE(w.maximumSize(), QSize(950, 650));

    // One row per label, looked up by object name. The multi-line logo text contains a real line
    // break, and the last row ties the status label to the same text that status_var must hold.
    const struct
    {
        const char* name;
        QString text;
        int pixel_size;
        bool bold;
    } labels[] = {
        {"logo_label", QStringLiteral("LORVANE\nLAUNCHER"), 22, true},
        {"news_title", QStringLiteral("최신 소식"), 20, true},
        {"news_label", QStringLiteral("공지사항을 불러오는 중..."), 14, false},
        {"login_title", QStringLiteral("계정 로그인"), 18, true},
        {"settings_title", QStringLiteral("런처 설정"), 20, true},
        {"ram_label", QStringLiteral("최대 RAM 할당량 (-Xmx)"), 14, true},
        {"status_label", WELCOME, 13, false},
    };
    for (const auto& l : labels) {
        auto* label = t.find<QLabel>(l.name);
        QVERIFY2(label, l.name);
        QCOMPARE(label->text(), l.text);
        // Plain text is required of each label in the table, so that markup arriving in a notice
        // or an error reason is shown literally instead of being rendered.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), l.pixel_size);
        QCOMPARE(label->font().bold(), l.bold);
    }
    QCOMPARE(w.status_var.get(), WELCOME);

    // The fill checked here is the button's dynamic property, which the launcher changes along
    // with its state; the drawn colour is checked separately further down, because a correct
    // property alone does not prove that the style was applied.
    const struct
    {
        const char* name;
        QString text;
        int pixel_size;
        const char* fill;
    } buttons[] = {
        {"btn_nav_home", QStringLiteral("홈"), 14, "#2A2A2A"},
        {"btn_nav_settings", QStringLiteral("설정"), 14, "transparent"},
        {"btn_launch", IDLE_TEXT, 16, "#2FA54B"},
    };
    for (const auto& b : buttons) {
        auto* button = t.find<QPushButton>(b.name);
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), b.text);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->font().pixelSize(), b.pixel_size);
        QVERIFY(button->font().bold());
        QCOMPARE(button->property("fill").toString(), QString::fromLatin1(b.fill));
    }

    auto* email = t.find<QLineEdit>("entry_email");
    auto* pw = t.find<QLineEdit>("entry_pw");
    QVERIFY(email && pw);
    QVERIFY(email->text().isEmpty() && pw->text().isEmpty());
    QCOMPARE(email->placeholderText(), QStringLiteral("이메일"));
    QCOMPARE(pw->placeholderText(), QStringLiteral("비밀번호"));
    QCOMPARE(email->echoMode(), QLineEdit::Normal);
    QCOMPARE(pw->echoMode(), QLineEdit::Password);
    // The echo mode only says that the text is hidden. The character drawn in its place comes from
    // the style, so the style is asked for it with the field itself as context.
    QCOMPARE(pw->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pw), int('*'));

    auto* remember = t.find<QCheckBox>("check_remember");
    QVERIFY(remember);
    QCOMPARE(remember->text(), QStringLiteral("로그인 정보 저장"));
    QVERIFY(!remember->isChecked());
    QVERIFY(!w.remember_var.get());

    auto* ram = t.find<QComboBox>("ram_option");
    QVERIFY(ram);
    QStringList entries;
    for (int i = 0; i < ram->count(); ++i)
        entries << ram->itemText(i);
    // The order is part of the expectation: the arrow keys walk through this list, and "4 GB" is
    // the entry selected at the start.
    QCOMPARE(entries, QStringList({"2 GB", "4 GB", "6 GB", "8 GB", "12 GB", "16 GB"}));
    QCOMPARE(ram->currentText(), QStringLiteral("4 GB"));
    QCOMPARE(w.ram_var.get(), QStringLiteral("4 GB"));

    auto* bar = t.find<app::FractionBar>("progress_bar");
    QVERIFY(bar);
    QCOMPARE(bar->fraction(), 0.0);
    QCOMPARE(bar->value(), 0);
    // This starting maximum is the divisor for the first progress report, so a report of 30 gives
    // a fraction of 0.3 until a launch stage sets another maximum.
    QCOMPARE(w.progress_max.load(), 100);
    QVERIFY(!w.is_launching.load());

    auto* home = t.find<QFrame>("home_frame");
    auto* settings = t.find<QFrame>("settings_frame");
    QVERIFY(home && settings);
    QVERIFY(home->isVisible());
    QVERIFY(!settings->isVisible());

    // Placement: sidebar at the left, page above the status area, login card at the page's right.
    auto* sidebar = t.find<QFrame>("sidebar_frame");
    auto* main_area = t.find<QFrame>("main_frame");
    auto* card = t.find<QFrame>("login_card");
    auto* bottom = t.find<QFrame>("bottom_frame");
    auto* status = t.find<QLabel>("status_label");
    auto* launch = t.find<QPushButton>("btn_launch");
    QVERIFY(sidebar && main_area && card && bottom && status && launch);
    // The fixed 950 by 650 window splits into a 200-pixel sidebar and a 750-pixel main area. The
    // home page has a margin of 20 on either side, which leaves it 750 - 40 = 710 wide.
    QCOMPARE(sidebar->geometry(), QRect(0, 0, 200, 650));
    QCOMPARE(main_area->geometry(), QRect(200, 0, 750, 650));
    QCOMPARE(home->geometry().topLeft(), QPoint(20, 20));
    QCOMPARE(home->width(), 750 - 40);
    QCOMPARE(card->width(), 300);
    // QRect::right() and bottom() give the last pixel inside the rectangle, one less than left
    // plus width, hence the - 1 in these sums. Here the card's right edge is 710 - 1 - 10 = 699 in
    // the page's coordinates, and its left edge is 400.
    QCOMPARE(card->geometry().right(), home->width() - 1 - 10);
    QCOMPARE(card->height(), home->height() - 20);
    QCOMPARE(email->size(), QSize(250, 40));
    QCOMPARE(pw->size(), QSize(250, 40));
    QCOMPARE(launch->size(), QSize(250, 50));
    QCOMPARE(launch->geometry().bottom(), card->height() - 1 - 30);
    QCOMPARE(bar->height(), 12);
    QCOMPARE(bottom->geometry().left(), 25);
    QCOMPARE(bottom->geometry().bottom(), 650 - 1 - 25);
    // Between the page and the status area lie the page's own margin of 20 and another 25 pixels.
    // The final - 1 makes the two areas meet exactly, with neither a gap nor an overlap.
    QCOMPARE(home->geometry().bottom() + 20 + 25, bottom->geometry().top() - 1);
    QVERIFY(status->geometry().bottom() < bar->geometry().top());

    // The colours as drawn.
    QCOMPARE(drawn_colour(&w, sidebar, {100, 600}), lower("#181818"));
    QCOMPARE(drawn_colour(&w, t.find<QPushButton>("btn_nav_home"), {5, 22}), lower("#2A2A2A"));
    // The property says "transparent", so the expected pixel is the sidebar's #181818 showing
    // through, not a colour of the button.
    QCOMPARE(drawn_colour(&w, t.find<QPushButton>("btn_nav_settings"), {5, 22}), lower("#181818"));
    QCOMPARE(drawn_colour(&w, card, {card->width() - 12, card->height() / 2}), lower("#242424"));
    QCOMPARE(drawn_colour(&w, launch, {10, 25}), lower("#2FA54B"));
    auto* news = t.find<QLabel>("news_label");
    QCOMPARE(news->palette().color(QPalette::WindowText).name(), lower("#CCCCCC"));
    // Set directly on the widget, past the launcher's progress calls, so that the middle of the
    // bar is certain to lie in the filled part. At the initial fraction of 0 that point would show
    // the empty track.
    bar->set_fraction(1.0);
    QCOMPARE(drawn_colour(&w, bar, {bar->width() / 2, 6}), lower("#2FA54B"));

    // Hangul is drawn with a CJK face where one is installed.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK KR")))
        QCOMPARE(QFontInfo(news->font()).family(), QStringLiteral("Noto Sans CJK KR"));
}

// Walks through a series of page changes and checks after each one that exactly one of the two
// pages is visible and that the navigation button for it carries the highlight. The login typed at
// the start must survive all of them.
void LauncherAppTest::page_switching()
{
    WindowUnderTest t;
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    auto* home = t.find<QFrame>("home_frame");
    auto* settings = t.find<QFrame>("settings_frame");
    auto* nav_home = t.find<QPushButton>("btn_nav_home");
    auto* nav_settings = t.find<QPushButton>("btn_nav_settings");
    auto* email = t.find<QLineEdit>("entry_email");
    auto* pw = t.find<QLineEdit>("entry_pw");
    QTest::keyClicks(email, QStringLiteral("steve@example.test"));
    QTest::keyClicks(pw, QStringLiteral("secret"));

    // Each page is asked for twice in a row, so that choosing the page already in view is shown to
    // change nothing. The names "elsewhere" and "" match no page and must leave the current one in
    // place: settings after the first, home after the second.
    const struct
    {
        const char* go_to;
        bool by_button;
        bool home_in_view;
    } steps[] = {
        {"settings", true, false}, {"settings", true, false}, {"elsewhere", false, false},
        {"home", true, true},      {"home", true, true},      {"", false, true},
    };
    for (const auto& step : steps) {
        const QString name = QString::fromLatin1(step.go_to);
        // The buttons can only ask for the two real pages, so the unknown names go straight to
        // show_frame.
        if (step.by_button)
            QTest::mouseClick(name == QLatin1String("home") ? nav_home : nav_settings, Qt::LeftButton);
        else
            w.show_frame(name);
        QCOMPARE(home->isVisible(), step.home_in_view);
        QCOMPARE(settings->isVisible(), !step.home_in_view);
        const char* home_fill = step.home_in_view ? "#2A2A2A" : "transparent";
        const char* settings_fill = step.home_in_view ? "transparent" : "#2A2A2A";
        QCOMPARE(nav_home->property("fill").toString(), QString::fromLatin1(home_fill));
        QCOMPARE(nav_settings->property("fill").toString(), QString::fromLatin1(settings_fill));
        // The click has left the pointer on a navigation button, and its hover colour would be
        // picked up by the two colour checks that follow.
        move_mouse_away(&w);
        QCOMPARE(drawn_colour(&w, nav_home, {5, 22}), lower(step.home_in_view ? "#2A2A2A" : "#181818"));
        QCOMPARE(drawn_colour(&w, nav_settings, {5, 22}), lower(step.home_in_view ? "#181818" : "#2A2A2A"));
        // The page in view takes the same place whichever it is.
        QCOMPARE((step.home_in_view ? home : settings)->geometry().topLeft(), QPoint(20, 20));
    }
    QCOMPARE(email->text(), QStringLiteral("steve@example.test"));
    QCOMPARE(pw->text(), QStringLiteral("secret"));
}

void LauncherAppTest::empty_login_only_warns_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << QString() << QString();
    QTest::newRow("e-mail empty") << QString() << QStringLiteral("pw");
    QTest::newRow("password empty") << QStringLiteral("a@b.c") << QString();
}

// The stage does nothing but count its runs, so a launch that slips past the login check shows up
// as a count above zero.
void LauncherAppTest::empty_login_only_warns()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    std::atomic<int> runs{0};
    WindowUnderTest t({[&](launch::LaunchValues&, launch::LaunchHost&) { ++runs; }});
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    t.find<QLineEdit>("entry_email")->setText(email);
    t.find<QLineEdit>("entry_pw")->setText(password);
    auto* launch = t.find<QPushButton>("btn_launch");

    QTest::mouseClick(launch, Qt::LeftButton);
    // Checked straight after the click with no waiting: the warning has to be raised within the
    // click handler itself, on the UI thread.
    QCOMPARE(t.dialogs->boxes.size(), std::size_t(1));
    const auto& box = t.dialogs->boxes.front();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, QStringLiteral("입력 오류"));
    QCOMPARE(box.text, QStringLiteral("이메일과 비밀번호를 정확히 기입하십시오."));

    // Gives a worker started by mistake the time to reach its stage before the count is read.
    // Without the pause a wrong launch could still be on its way and the test would pass.
    QTest::qWait(100);
    QCOMPARE(runs.load(), 0);
    QVERIFY(!w.is_launching.load());
    QVERIFY(launch->isEnabled());
    QCOMPARE(launch->text(), IDLE_TEXT);
    QCOMPARE(launch->property("fill").toString(), QStringLiteral("#2FA54B"));
    QCOMPARE(w.status_var.get(), WELCOME);
    // Settings are written only once the login check has passed, so a refused press must leave no
    // file behind.
    QVERIFY(!std::filesystem::exists(w.dirs().config_file));
    t.dialogs->close_all();
}

// Both fields hold a login that would pass the check. With empty fields a launch would be refused
// anyway and the absence of a run would prove nothing about the keys. Return and Enter on the
// number pad are different Qt keys, so both are sent.
void LauncherAppTest::enter_key_starts_nothing()
{
    std::atomic<int> runs{0};
    WindowUnderTest t({[&](launch::LaunchValues&, launch::LaunchHost&) { ++runs; }});
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    auto* email = t.find<QLineEdit>("entry_email");
    auto* pw = t.find<QLineEdit>("entry_pw");
    email->setText(QStringLiteral("a@b.c"));
    pw->setText(QStringLiteral("pw"));
    for (QLineEdit* entry : {email, pw}) {
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        QTest::keyClick(entry, Qt::Key_Enter);
    }
    QTest::qWait(100);
    QCOMPARE(runs.load(), 0);
    QVERIFY(t.dialogs->boxes.empty());
    QVERIFY(!w.is_launching.load());
}

// Holds a launch inside its stage so that the busy state can be examined at leisure, then lets it
// finish and checks the way back. What the stage captures by reference is declared before the
// window, and so is destroyed after it.
void LauncherAppTest::launching_look_and_presses_ignored()
{
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> runs{0};
    std::mutex seen_mutex;
    launch::LaunchValues seen;
    std::filesystem::path config_file;
    bool saved_before_stages = false;
    WindowUnderTest t({[&](launch::LaunchValues& values, launch::LaunchHost&) {
        {
            // The inner scope gives the mutex back before the stage blocks on the gate, so it is
            // not held while the launch is being kept waiting. The copy of the values is taken
            // here, at the start of the stage, to be compared with what was in the fields at the
            // press.
            std::lock_guard lock(seen_mutex);
            seen = values;
            saved_before_stages = std::filesystem::exists(config_file);
        }
        ++runs;
        gate.wait();
    }});
    app::LauncherApp& w = *t.window;
    // Filled in before the press, so that the stage finds the path when it looks for the saved
    // settings. It cannot be set earlier because the window supplies it.
    config_file = w.dirs().config_file;
    show_and_wait(&w);
    auto* email = t.find<QLineEdit>("entry_email");
    auto* pw = t.find<QLineEdit>("entry_pw");
    auto* launch = t.find<QPushButton>("btn_launch");
    // Blanks alone pass the check and are used as typed.
    email->setText(QStringLiteral("  "));
    pw->setText(QStringLiteral(" 비밀 "));

    QTest::mouseClick(launch, Qt::LeftButton);
    // The flag, the disabled button and the busy look are all expected before any further event is
    // processed; they are set by the press itself, not by the worker. This closes the gap in which
    // a second press could start another launch.
    QVERIFY(w.is_launching.load());
    QVERIFY(!launch->isEnabled());
    QCOMPARE(launch->text(), BUSY_TEXT);
    QCOMPARE(launch->property("fill").toString(), QStringLiteral("#555555"));
    QCOMPARE(drawn_colour(&w, launch, {10, 25}), lower("#555555"));
    QTRY_COMPARE(runs.load(), 1);

    // Neither a press on the disabled button nor a direct call starts anything; edits do not reach
    // the running launch.
    email->setText(QStringLiteral("other@example.test"));
    pw->setText(QStringLiteral("other"));
    QTest::mouseClick(launch, Qt::LeftButton);
    // The disabled button stops mouse presses only. This call reaches the launch code directly and
    // must be turned away by the launch already in progress.
    w.start_launch_thread();
    QTest::qWait(100);
    QCOMPARE(runs.load(), 1);
    QVERIFY(t.dialogs->boxes.empty());
    QCOMPARE(w.status_var.get(), WELCOME);
    QCOMPARE(launch->text(), BUSY_TEXT);

    release.set_value();
    QTRY_VERIFY(launch->isEnabled());
    QCOMPARE(launch->text(), IDLE_TEXT);
    QCOMPARE(launch->property("fill").toString(), QStringLiteral("#2FA54B"));
    QVERIFY(!w.is_launching.load());
    move_mouse_away(&w);
    QCOMPARE(drawn_colour(&w, launch, {10, 25}), lower("#2FA54B"));
    std::lock_guard lock(seen_mutex);
    QVERIFY(saved_before_stages);
    // Two blanks count as a filled-in name, nothing is trimmed, and the later edits to "other" do
    // not appear: the launch works on values taken at the press.
    QCOMPARE(seen.username, std::string("  "));
    QCOMPARE(seen.password, std::string(" 비밀 "));
}

// The first reason contains markup, which has to reach the box and the status line unchanged. The
// second row's text is not what the stage throws but the launcher's fixed wording for an exception
// that carries no message.
void LauncherAppTest::failing_stage_reports_then_gives_button_back_data()
{
    QTest::addColumn<bool>("standard_error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("error with a reason") << true << QStringLiteral("<b>서버</b> 응답 없음: 127.0.0.1");
    QTest::newRow("anything else thrown") << false << QStringLiteral("알 수 없는 오류");
}

// Follows a failure from the throwing stage to the error box and on to the idle button. The launch
// counts as running until the box is closed, so the button comes back through the box's closing
// and not through the end of the stages.
void LauncherAppTest::failing_stage_reports_then_gives_button_back()
{
    QFETCH(bool, standard_error);
    QFETCH(QString, reason);
    std::mutex log_mutex;
    std::vector<std::string> log;
    auto record = [&](const char* name) {
        std::lock_guard lock(log_mutex);
        log.emplace_back(name);
    };
    const std::string reason_text = reason.toStdString();
    WindowUnderTest t({
        [&](launch::LaunchValues&, launch::LaunchHost& host) {
            record("first");
            host.update_status("진행 중");
        },
        [&](launch::LaunchValues&, launch::LaunchHost&) {
            record("failing");
            if (standard_error)
                throw std::runtime_error(reason_text);
            // An int is not derived from std::exception, so there is no what() to show and the
            // launcher has to fall back on its general text.
            throw 42;
        },
        [&](launch::LaunchValues&, launch::LaunchHost&) { record("after"); },
    });
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    t.find<QLineEdit>("entry_email")->setText(QStringLiteral("a@b.c"));
    t.find<QLineEdit>("entry_pw")->setText(QStringLiteral("wrong"));
    auto* launch = t.find<QPushButton>("btn_launch");
    QTest::mouseClick(launch, Qt::LeftButton);

    QTRY_COMPARE(t.dialogs->boxes.size(), std::size_t(1));
    const auto& box = t.dialogs->boxes.front();
    QCOMPARE(box.kind, QStringLiteral("error"));
    QCOMPARE(box.title, QStringLiteral("구동 프로세스 에러"));
    QCOMPARE(box.text, reason);
    // The fake dialog notes the status line at the moment the box opens. That proves the order:
    // the status is changed first, then the box appears.
    QCOMPARE(box.status_when_opened, PREFIX + reason);

    // While the box is open the launch is still running.
    QTest::qWait(100);
    QVERIFY(w.is_launching.load());
    QVERIFY(!launch->isEnabled());
    QCOMPARE(launch->text(), BUSY_TEXT);

    // Closing the fake box reports back to the launcher, and that report is what ends the launch
    // and restores the button.
    t.dialogs->close_all();
    QTRY_VERIFY(launch->isEnabled());
    QCOMPARE(launch->text(), IDLE_TEXT);
    QVERIFY(!w.is_launching.load());
    QCOMPARE(w.status_var.get(), PREFIX + reason);
    std::lock_guard lock(log_mutex);
    // The third stage would have logged "after"; its absence shows that a throwing stage ends the
    // sequence.
    QCOMPARE(log, (std::vector<std::string>{"first", "failing"}));
}

// Runs five stages that hand values to one another, twice in the same window, so that anything
// left over from the first launch would show in the second.
void LauncherAppTest::successful_run_gives_idle_look_back()
{
    std::mutex log_mutex;
    std::vector<std::string> log;
    std::vector<double> fraction_at_start;
    auto record = [&](std::string entry) {
        std::lock_guard lock(log_mutex);
        log.push_back(std::move(entry));
    };
    // The host passed to a stage is the launcher window itself, which is why the cast works.
    // Widgets may only be touched on the UI thread, so the read is sent there through the
    // dispatcher and the worker waits for the answer.
    auto bar_of = [](launch::LaunchHost& host) {
        auto& window = dynamic_cast<app::LauncherApp&>(host);
        return window.dispatcher().call<double>([&window] {
            return window.findChild<app::FractionBar*>(QStringLiteral("progress_bar"))->fraction();
        });
    };
    WindowUnderTest t({
        [&](launch::LaunchValues& v, launch::LaunchHost& host) {
            const double at_start = bar_of(host);
            {
                std::lock_guard lock(log_mutex);
                fraction_at_start.push_back(at_start);
            }
            host.update_status("에이전트 확인");
            v.injector_path = "/tmp/authlib-injector.jar";
            record("agent");
        },
        [&](launch::LaunchValues& v, launch::LaunchHost& host) {
            host.update_status("로그인 중");
            v.access_token = "token-" + v.username;
            v.profile_name = "steve";
            record("sign-in");
        },
        [&](launch::LaunchValues& v, launch::LaunchHost& host) {
            // Two of four steps put the bar at 0.5, so the 1.0 checked after the run can only come
            // from fill_progress in the last stage.
            host.set_max_progress(4);
            host.update_progress(2);
            v.installed_version = "1.20.1-forge-47";
            record("install");
        },
        [&](launch::LaunchValues&, launch::LaunchHost&) { record("mods"); },
        [&](launch::LaunchValues& v, launch::LaunchHost& host) {
            // Combines the RAM choice with values written by three earlier stages; the single log
            // line is right only if all of them were carried through the same LaunchValues.
            record("start " + host.read_ram_choice() + " " + v.access_token + " " + v.installed_version +
                   " " + v.injector_path.string());
            host.update_status("환영합니다, " + v.profile_name + "님!");
            host.fill_progress();
        },
    });
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    QSignalSpy statuses(&w, &app::LauncherApp::status_changed);
    w.ram_var.set(QStringLiteral("8 GB"));
    t.find<QLineEdit>("entry_email")->setText(QStringLiteral("a@b.c"));
    t.find<QLineEdit>("entry_pw")->setText(QStringLiteral("pw"));
    auto* launch = t.find<QPushButton>("btn_launch");
    auto* bar = t.find<app::FractionBar>("progress_bar");

    for (int run = 1; run <= 2; ++run) {
        QTest::mouseClick(launch, Qt::LeftButton);
        QVERIFY(!launch->isEnabled());
        QTRY_VERIFY(launch->isEnabled());
        QCOMPARE(launch->text(), IDLE_TEXT);
        QVERIFY(!w.is_launching.load());
        QCOMPARE(bar->fraction(), 1.0);
        QCOMPARE(w.status_var.get(), QStringLiteral("환영합니다, steve님!"));
        QCOMPARE(w.progress_max.load(), 4);
    }
    QVERIFY(t.dialogs->boxes.empty());
    // Three stages report one status each, and there are two runs. A status change made by the
    // launcher itself at the start or end of a launch would raise the count above 6.
    QCOMPARE(statuses.size(), 6);
    QCOMPARE(statuses.at(0).at(0).toString(), QStringLiteral("에이전트 확인"));
    std::lock_guard lock(log_mutex);
    const std::vector<std::string> one_run = {
        "agent", "sign-in", "install", "mods",
        "start 8 GB token-a@b.c 1.20.1-forge-47 /tmp/authlib-injector.jar"};
    std::vector<std::string> two_runs = one_run;
    two_runs.insert(two_runs.end(), one_run.begin(), one_run.end());
    QCOMPARE(log, two_runs);
    // The bar is not emptied when a launch starts.
    QCOMPARE(fraction_at_start, (std::vector<double>{0.0, 1.0}));
}

// Sends a fixed series of progress calls from a worker and records the state after each one. The
// vectors are filled by the worker alone and read only after the join, so they need no lock.
void LauncherAppTest::progress_examples()
{
    WindowUnderTest t;
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    auto* bar = t.find<app::FractionBar>("progress_bar");

    struct Step
    {
        bool is_max;
        long long value;
        double fraction; // the bar's fraction afterwards
        int shown;       // the bar as drawn, in FractionBar::STEPS
    };
    // Each row builds on the one before. With the maximum at 250, 50 gives 0.2. Maxima of 0 and -5
    // make the reports of 7 and 3 leave the bar at 1.0. With a maximum of 10, 15 gives 1.5 and -5
    // gives -0.5: the fraction keeps the raw quotient, while the drawn value stays between 0 and
    // 1000.
    const Step steps[] = {
        {false, 30, 0.3, 300}, // starting maximum 100
        {true, 250, 0.3, 300}, // a new maximum alone changes nothing
        {false, 50, 0.2, 200}, {false, 250, 1.0, 1000}, {true, 0, 1.0, 1000},
        {false, 7, 1.0, 1000}, {true, -5, 1.0, 1000},   {false, 3, 1.0, 1000},
        {true, 10, 1.0, 1000}, {false, 15, 1.5, 1000},  {false, -5, -0.5, 0},
    };
    std::vector<std::pair<double, int>> seen;
    std::vector<long long> maxima;
    double racing_fraction = 0;
    std::atomic<bool> done{false};
    // From a worker, as the installation engine reports; each read goes through the same queue, so
    // it sees every report posted before it.
    std::thread worker([&] {
        for (const Step& step : steps) {
            if (step.is_max)
                w.set_max_progress(step.value);
            else
                w.update_progress(step.value);
            maxima.push_back(w.progress_max.load());
            seen.push_back(w.dispatcher().call<std::pair<double, int>>(
                [bar] { return std::make_pair(bar->fraction(), bar->value()); }));
        }
        // The maximum in force at the call counts, not the one when the UI thread gets to it.
        w.set_max_progress(250);
        // The bar must end at 50 / 250 = 0.2. If the division were done later on the UI thread
        // with the maximum of 10, it would come to 5.0.
        w.update_progress(50);
        w.set_max_progress(10);
        racing_fraction = w.dispatcher().call<double>([bar] { return bar->fraction(); });
        done = true;
    });
    // The event loop has to run before the join. The worker's dispatcher calls wait for the UI
    // thread, so joining first would leave the two threads waiting for each other.
    QTRY_VERIFY(done.load());
    worker.join();

    QCOMPARE(seen.size(), std::size(steps));
    // Replays the maximum from the table, starting at the initial 100. progress_max must hold each
    // new value as given, including 0 and -5.
    long long max = 100;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (steps[i].is_max)
            max = steps[i].value;
        QCOMPARE(maxima[i], max);
        QCOMPARE(seen[i].first, steps[i].fraction);
        QCOMPARE(seen[i].second, steps[i].shown);
    }
    QCOMPARE(racing_fraction, 0.2);
}

// Four threads post 50 texts each, and the window has to show all 200, none dropped, merged or
// reordered.
void LauncherAppTest::status_texts_from_threads_arrive_in_order()
{
    WindowUnderTest t;
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    QStringList received;
    connect(&w, &app::LauncherApp::status_changed, this, [&](const QString& text) { received << text; });

    // The lock makes the order of posting known; the window must show the texts in exactly that order.
    std::mutex order_mutex;
    QStringList posted;
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) {
        threads.emplace_back([&, id] {
            for (int k = 0; k < 50; ++k) {
                // The lock covers both the note in the list and the call to the window. Were it
                // released between the two, another thread could slip in and the list would no
                // longer match the order of posting.
                std::lock_guard lock(order_mutex);
                const QString text = QStringLiteral("스레드 %1: %2").arg(id).arg(k);
                posted << text;
                w.update_status(text.toStdString());
            }
        });
    }
    // Joining without running the event loop works here because update_status only posts its text
    // from a worker and does not wait for the UI thread. The texts are delivered during the wait
    // that follows.
    for (auto& thread : threads)
        thread.join();
    QTRY_COMPARE(received.size(), 200);
    QCOMPARE(received, posted);
    QCOMPARE(t.find<QLabel>("status_label")->text(), posted.last());

    // On the UI thread the change is made at once.
    w.update_status("바로");
    QCOMPARE(w.status_var.get(), QStringLiteral("바로"));
}

// For a successful fetch the label must equal the fetched text exactly, including line breaks,
// leading blanks and an empty result. For a failed one the reason is placed after the launcher's
// own two-line message.
void LauncherAppTest::notice_text_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("fetched");
    QTest::addColumn<QString>("shown");
    const QString markup = QStringLiteral("<b>점검 안내</b>\n\n  <a href='x'>링크</a> 둘째 줄");
    QTest::newRow("notice text, markup shown as text") << false << markup << markup;
    QTest::newRow("empty notice") << false << QString() << QString();
    QTest::newRow("fetch throws") << true << QStringLiteral("연결 실패")
                                  << QStringLiteral("공지사항을 동기화할 수 없습니다.\n오류내용: 연결 실패");
}

void LauncherAppTest::notice_text()
{
    QFETCH(bool, fails);
    QFETCH(QString, fetched);
    QFETCH(QString, shown);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    const std::string body = fetched.toStdString();
    // The gate keeps the fetch from finishing before the loading text has been checked. Everything
    // is captured by value, so the function depends on no local of this test.
    WindowUnderTest t({}, [gate, fails, body]() -> std::string {
        gate.wait();
        if (fails)
            throw std::runtime_error(body);
        return body;
    });
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    auto* news = t.find<QLabel>("news_label");
    QCOMPARE(news->text(), QStringLiteral("공지사항을 불러오는 중..."));
    release.set_value();
    QTRY_COMPARE(news->text(), shown);
    QCOMPARE(news->textFormat(), Qt::PlainText);
}

// The look for an update: once, off the UI thread, after the window is drawn; what it does (and
// a failure of it) shows nowhere in the window.
void LauncherAppTest::work_after_first_frame_leaves_the_window_alone()
{
    std::atomic<int> runs{0};
    std::promise<std::thread::id> ran_on;
    std::shared_future<std::thread::id> ran = ran_on.get_future().share();
    WindowUnderTest t({}, {}, [&runs, &ran_on] {
        // A promise accepts one value and would throw on a second, so only the first run sets it.
        // The counter still goes up each time, which is how a repeated run would be noticed.
        if (runs.fetch_add(1) == 0)
            ran_on.set_value(std::this_thread::get_id());
        throw std::runtime_error("업데이트 확인 실패");
    });
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    // Polls without blocking and lets the event loop run in between. Waiting on the future
    // directly would hold up the UI thread, and the window has to be drawn there before the work
    // starts.
    QTRY_VERIFY(ran.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(ran.get() != std::this_thread::get_id());
    // Lets anything the failed work may have posted to the window arrive before its texts are
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(runs.load(), 1);
    QCOMPARE(t.find<QLabel>("status_label")->text(), QStringLiteral("환영합니다! 런처가 준비되었습니다."));
    QCOMPARE(t.find<QLabel>("news_label")->text(), QStringLiteral("공지사항을 불러오는 중..."));
    QVERIFY(t.dialogs->boxes.empty());
    QVERIFY(w.isVisible());
}

// Checks the two bound controls in both directions: a choice by the player has to reach the
// variable, and a value set on the variable has to reach the control.
void LauncherAppTest::ram_menu_and_remember_box_are_bound()
{
    WindowUnderTest t;
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    w.show_frame(QStringLiteral("settings"));
    auto* ram = t.find<QComboBox>("ram_option");
    // QComboBox emits activated for a choice made by the user, not for a change made in code, so
    // the count covers just the key presses. Starting at "4 GB", two presses of Down go through "6
    // GB" to "8 GB".
    QSignalSpy chosen(ram, &QComboBox::activated);

    ram->setFocus();
    QTest::keyClick(ram, Qt::Key_Down);
    QTest::keyClick(ram, Qt::Key_Down);
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(w.ram_var.get(), QStringLiteral("8 GB"));
    // Each choice is saved at once.
    QFile config(QString::fromStdString(w.dirs().config_file.string()));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QVERIFY(config.readAll().contains("\"8 GB\""));

    // A value from outside the list (an older settings file) is still what the menu shows.
    w.ram_var.set(QStringLiteral("3 GB"));
    // No entry can be selected for such a value, so the index is -1 and the placeholder carries
    // the text instead. The variable keeps "3 GB" and is not pulled back to a listed entry.
    QCOMPARE(ram->currentIndex(), -1);
    QCOMPARE(ram->placeholderText(), QStringLiteral("3 GB"));
    QCOMPARE(w.ram_var.get(), QStringLiteral("3 GB"));
    w.ram_var.set(QStringLiteral("12 GB"));
    QCOMPARE(ram->currentText(), QStringLiteral("12 GB"));
    QCOMPARE(w.ram_var.get(), QStringLiteral("12 GB"));

    w.show_frame(QStringLiteral("home"));
    auto* remember = t.find<QCheckBox>("check_remember");
    w.remember_var.set(true);
    QVERIFY(remember->isChecked());
    QTest::mouseClick(remember, Qt::LeftButton);
    QVERIFY(!w.remember_var.get());
}

// Uses the real message boxes on a bare parent widget, without the launcher. The text field stands
// for the window's own input and shows whether keys get through while a box is open.
void LauncherAppTest::message_boxes_show_plain_text_and_report_closing()
{
    QWidget parent;
    parent.resize(200, 100);
    auto* field = new QLineEdit(&parent);
    show_and_wait(&parent);
    app::MessageBoxDialogs dialogs;
    const struct
    {
        bool error;
        QMessageBox::Icon icon;
    } kinds[] = {{false, QMessageBox::Warning}, {true, QMessageBox::Critical}};
    for (const auto& kind : kinds) {
        int closed = 0;
        const QString text = QStringLiteral("<b>굵게</b> & <i>서버</i>");
        if (kind.error)
            dialogs.error(&parent, QStringLiteral("구동 프로세스 에러"), text, [&] { ++closed; });
        else
            dialogs.warning(&parent, QStringLiteral("입력 오류"), text, [&] { ++closed; });
        QTRY_VERIFY(parent.findChild<QMessageBox*>());
        // The pointer turns null when the box is destroyed, which makes it possible to tell a
        // deleted box from a merely hidden one further down.
        QPointer<QMessageBox> box = parent.findChild<QMessageBox*>();
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(),
                 kind.error ? QStringLiteral("구동 프로세스 에러") : QStringLiteral("입력 오류"));
        QCOMPARE(box->text(), text);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->icon(), kind.icon);
        // The window under the box takes no input until the box is closed.
        QTest::keyClicks(field, QStringLiteral("typed"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(closed, 0);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        // The closing callback has run by the time the click returns, and exactly once. The
        // deletion of the box may come later, so that is awaited.
        QCOMPARE(closed, 1);
        QTRY_VERIFY(box.isNull());
        QTest::keyClicks(field, QStringLiteral("typed"));
        QCOMPARE(field->text(), QStringLiteral("typed"));
        // Emptied so that the next kind of box starts from the same state and its blocked typing
        // can again be compared with an empty string.
        field->clear();
    }
}

// Where the launch stands when the window closes; afterwards, while a credential store call still
// holds the end of the process, the launch must not go on.
void LauncherAppTest::closing_is_final_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("the stage then succeeds and the game would start") << QStringLiteral("start");
    QTest::newRow("the stage then fails") << QStringLiteral("fail");
    QTest::newRow("the stage then reports and reads the RAM choice") << QStringLiteral("report");
}

// The stage is parked until the window has closed and then does what the row says. In each row
// nothing may appear afterwards: no box, no status, no progress and no log entry.
void LauncherAppTest::closing_is_final()
{
    QFETCH(QString, then);
    std::promise<void> closed;
    std::shared_future<void> window_closed = closed.get_future().share();
    std::atomic<bool> in_stage{false};
    std::mutex log_mutex;
    std::vector<std::string> log;
    auto record = [&](std::string entry) {
        std::lock_guard lock(log_mutex);
        log.push_back(std::move(entry));
    };
    WindowUnderTest t({
        [&](launch::LaunchValues&, launch::LaunchHost& host) {
            in_stage = true;
            window_closed.wait();
            if (then == QLatin1String("fail"))
                throw std::runtime_error("로그인 실패");
            if (then == QLatin1String("report")) {
                host.update_status("설치 중");
                // The log is expected to stay empty in this row too. After closing, the stage
                // therefore has to be left at one of these two host calls, before a RAM choice is
                // returned and recorded.
                record("ram " + host.read_ram_choice());
            }
        },
        [&](launch::LaunchValues&, launch::LaunchHost& host) {
            host.update_status("반갑습니다");
            host.fill_progress();
            record("game started");
        },
    });
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    // The save at the press asks the store to forget the login; the store keeps that call waiting.
    std::promise<void> store_answers;
    // Put in place before the press, because the press is what makes the call to the store. While
    // it waits, the end of the process can be held open for as long as the test needs.
    t.credentials->hold = store_answers.get_future().share();
    t.find<QLineEdit>("entry_email")->setText(QStringLiteral("a@b.c"));
    t.find<QLineEdit>("entry_pw")->setText(QStringLiteral("pw"));
    auto* launch = t.find<QPushButton>("btn_launch");
    auto* bar = t.find<app::FractionBar>("progress_bar");
    QTest::mouseClick(launch, Qt::LeftButton);
    QTRY_VERIFY(in_stage.load());
    // Created only after the stage has been reached, so it counts status changes from shortly
    // before the close onwards.
    QSignalSpy statuses(&w, &app::LauncherApp::status_changed);

    QVERIFY(w.close());
    closed.set_value();
    // The end of the process waits for the store; the launch worker has all that time to go on.
    QVERIFY(!w.finish_credential_calls(300));
    store_answers.set_value();
    QVERIFY(w.finish_credential_calls(10000));

    QVERIFY(t.dialogs->boxes.empty());
    QCOMPARE(statuses.size(), 0);
    QCOMPARE(w.status_var.get(), WELCOME);
    QCOMPARE(bar->fraction(), 0.0);
    // The busy look stays as it was at closing: even a launch that ends by itself afterwards does
    // not give the button back.
    QCOMPARE(launch->text(), BUSY_TEXT);
    QVERIFY(!launch->isEnabled());
    std::lock_guard lock(log_mutex);
    QCOMPARE(log, std::vector<std::string>{});
}

// A box that is open does not keep the window from closing, and goes with it.
void LauncherAppTest::closing_with_a_box_open_ends_the_program()
{
    QTemporaryDir game_root;
    app::LauncherSetup setup;
    const std::filesystem::path root = game_root.path().toStdString();
    setup.dirs = {root / ".minecraft_custom", root / ".minecraft_custom" / "launcher_settings.json"};
    setup.credentials = std::make_shared<test::FakeCredentialStore>();
    app::LauncherApp w(std::move(setup)); // the real message boxes
    show_and_wait(&w);
    auto* email = w.findChild<QLineEdit*>(QStringLiteral("entry_email"));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btn_launch")), Qt::LeftButton);
    QTRY_VERIFY(w.findChild<QMessageBox*>());
    QPointer<QMessageBox> box = w.findChild<QMessageBox*>();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("입력 오류"));
    // A window that a modal box blocks ignores its own close button: the box keeps the player's
    // input from the window without blocking it.
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
    // Keys and clicks sent to the window must have no effect although no modal window exists: the
    // e-mail field stays empty and the settings page does not open.
    QTest::keyClicks(email, QStringLiteral("a@b.c"));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btn_nav_settings")), Qt::LeftButton);
    QCOMPARE(email->text(), QString());
    QVERIFY(w.findChild<QFrame*>(QStringLiteral("home_frame"))->isVisible());

    // The event loop ends when the window is closed, box or no box (or, failing that, much later).
    QTimer fallback;
    fallback.setSingleShot(true);
    // If closing the window does not end the loop, this ends it with code 1 after 30 seconds, so
    // the comparison with 0 fails instead of the test hanging.
    connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    fallback.start(30000);
    // Queued so that the close happens inside the event loop. Closing before exec() would come too
    // early, since a request to quit has no effect on a loop that has not started.
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!w.isVisible());
    QVERIFY(box.isNull() || !box->isVisible());
}

// Checks that Qt's own texts are Korean in two places the player meets: the button of a message
// box and the context menu of a text field.
void LauncherAppTest::qt_texts_read_korean()
{
    const QString catalogue = app::install_qt_translations();
    QVERIFY2(QFileInfo(catalogue).isFile(), "Qt's Korean catalogue was not found");
    // A second call has to be harmless and name the same catalogue file.
    QCOMPARE(app::install_qt_translations(), catalogue);

    // The error box's one button.
    QWidget parent;
    parent.resize(200, 100);
    show_and_wait(&parent);
    app::MessageBoxDialogs dialogs;
    // The empty last argument means that no closing callback is given; pressing the button must
    // still close and delete the box.
    dialogs.error(&parent, QStringLiteral("구동 프로세스 에러"), QStringLiteral("실패"), {});
    QTRY_VERIFY(parent.findChild<QMessageBox*>());
    QPointer<QMessageBox> box = parent.findChild<QMessageBox*>();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(shown_text(box->button(QMessageBox::Ok)->text()), QStringLiteral("확인"));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());

    // The text fields' context menu, on the window's e-mail field with text selected.
    WindowUnderTest t;
    show_and_wait(t.window.get());
    auto* email = t.find<QLineEdit>("entry_email");
    email->setText(QStringLiteral("player@lorvane.test"));
    email->selectAll();
    // Qt hands ownership of this menu to the caller, so the unique_ptr deletes it. The field was
    // filled and its text selected beforehand to match the menu as it opens on a selection.
    std::unique_ptr<QMenu> menu(email->createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << shown_text(action->text());
    // Only the presence of these entries is required, so further ones do not fail the test. On a
    // mismatch the message lists what the menu really contained.
    for (const QString& expected :
         {QStringLiteral("실행 취소"), QStringLiteral("다시 실행"), QStringLiteral("잘라내기"),
          QStringLiteral("복사"), QStringLiteral("붙여넣기"), QStringLiteral("삭제"),
          QStringLiteral("모두 선택")})
        QVERIFY2(entries.contains(expected), qPrintable(entries.join(QStringLiteral(", "))));
    // In the launcher's font, as the box's button is, whatever font the system gives menus.
    QCOMPARE(menu->font().families().value(0), email->font().families().value(0));
    QCOMPARE(menu->font().pixelSize(), 13);
}

// Examines one rendered image of the settings page pixel by pixel, since neither the rounded
// corners nor the look of the drop-down can be read from a property.
void LauncherAppTest::ram_menu_draws_a_rounded_drop_down()
{
    WindowUnderTest t;
    app::LauncherApp& w = *t.window;
    show_and_wait(&w);
    w.show_frame(QStringLiteral("settings"));
    move_mouse_away(&w);
    auto* ram = t.find<QComboBox>("ram_option");
    const QImage image = w.grab().toImage();
    const QRect menu(ram->mapTo(&w, QPoint(0, 0)), ram->size());
    const QColor green(QString::fromLatin1(app::colours::GREEN));
    const QColor card(QString::fromLatin1(app::colours::CARD));
    // Compares channel by channel with some slack, because smoothed edges and blending shift
    // colours slightly from their exact values.
    auto near = [](const QColor& a, const QColor& b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    };

    // Rounded: the band's colour shows at each corner, the menu's green just inside it.
    for (const QPoint corner : {menu.topLeft(), menu.topRight(), menu.bottomLeft(), menu.bottomRight()}) {
        QVERIFY2(near(image.pixelColor(corner), card, 8), qPrintable(image.pixelColor(corner).name()));
        // Moves six pixels diagonally towards the middle from whichever corner is being checked:
        // the top left one by (6, 6), the bottom right one by (-6, -6).
        const QPoint inside =
            corner + QPoint(corner.x() == menu.left() ? 6 : -6, corner.y() == menu.top() ? 6 : -6);
        QVERIFY2(near(image.pixelColor(inside), green, 8), qPrintable(image.pixelColor(inside).name()));
    }

    // The drop-down is no segment of its own: its part of the menu is the menu's green, or the
    // white of the arrow blended into it, up to the rounded corners.
    const QRect drop_down(menu.right() - 34, menu.top() + 6, 34 - 6, menu.height() - 12);
    int arrow_pixels = 0;
    int arrow_left = menu.right();
    for (int y = drop_down.top(); y <= drop_down.bottom(); ++y) {
        for (int x = drop_down.left(); x <= drop_down.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Between green and white, every channel moves by the same share of its way.
            const double share = double(pixel.red() - green.red()) / (255 - green.red());
            const QColor blend(green.red() + int(share * (255 - green.red())),
                               green.green() + int(share * (255 - green.green())),
                               green.blue() + int(share * (255 - green.blue())));
            QVERIFY2(share > -0.05 && near(pixel, blend, 12), qPrintable(QStringLiteral("%1 at %2,%3")
                                                                             .arg(pixel.name())
                                                                             .arg(x - menu.left())
                                                                             .arg(y - menu.top())));
            // Only pixels that are nearly white count as the arrow; its smoothed edges pass the
            // blend check but are not counted. The leftmost counted column is kept for the
            // position check after the loops.
            if (share > 0.8) {
                ++arrow_pixels;
                arrow_left = std::min(arrow_left, x);
            }
        }
    }
    // The arrow is drawn, at the right end, clear of the chosen entry's text.
    QVERIFY2(arrow_pixels >= 8, qPrintable(QString::number(arrow_pixels)));
    QVERIFY(arrow_left > menu.right() - 30);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below it
// because the class with Q_OBJECT is defined in this source file, and that output needs the full
// class definition above it.
QTEST_MAIN(LauncherAppTest)

#include "launcher_app_test.moc"
