#include "app/launcher_app.h"

#include "app/first_paint.h"
#include "app/fraction_bar.h"
#include "app/keychain_store.h"
#include "app/network_services.h"
#include "app/theme.h"
#include "platform/failure_text.h"
#include "settings/config.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace lorvane::app
{
namespace
{
// These texts are also the saved values and what read_ram_choice returns. Rewording an entry makes
// a value saved under the old wording count as unlisted.
const QStringList RAM_CHOICES = {QStringLiteral("2 GB"), QStringLiteral("4 GB"),  QStringLiteral("6 GB"),
                                 QStringLiteral("8 GB"), QStringLiteral("12 GB"), QStringLiteral("16 GB")};
const QString LAUNCH_IDLE_TEXT = QStringLiteral("게임 실행");
const QString LAUNCH_BUSY_TEXT = QStringLiteral("실행 준비 중...");
// Ends with the label for the reason, which is appended when the exception carries one; otherwise
// the text is shown as it stands.
const QString NEWS_SYNC_FAILED = QStringLiteral("공지사항을 동기화할 수 없습니다.\n오류내용: ");

QString css(const char* colour)
{
    return QString::fromLatin1(colour);
}

// Docks `widget` in `layout` with space around it. Without an alignment the widget fills its slot
// across the layout's direction; `stretch` hands it the layout's spare room.
void dock(QBoxLayout* layout, QWidget* widget, QMargins margins, Qt::Alignment alignment = {},
          int stretch = 0)
{
    // A box layout has one set of margins for its whole content and none per widget, so each
    // docked widget gets a small layout of its own to carry them. The widget gets its parent from
    // the layouts once they are installed on an owner.
    auto* slot = new QVBoxLayout;
    slot->setContentsMargins(margins);
    slot->setSpacing(0);
    slot->addWidget(widget, 0, alignment);
    layout->addLayout(slot, stretch);
}

// The style's default margins and spacing are zeroed, so the margins passed to dock are the whole
// gap between widgets. Widgets added later become children of `owner`.
QVBoxLayout* column(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout* row(QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A frame's fill and corner radius. The fill is also kept in the "fill" property.
void set_frame_fill(QFrame* frame, const char* fill, int radius = 0)
{
    frame->setProperty("fill", css(fill));
    // The name selector confines the rule to this frame; a rule without one would also style the
    // child widgets. The object name must therefore be set before this call. The two-text arg
    // fills %1 and %2 together and the next arg takes %3: login_card with radius 15 ends in
    // "border-radius: 15px".
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: none; border-radius: %3px; }")
                             .arg(frame->objectName(), css(fill))
                             .arg(radius));
}

// Replaces the button's whole style sheet, so the hover rule is written again with each fill and
// works for the marked and the unmarked button alike.
void set_nav_fill(QPushButton* button, const char* fill)
{
    button->setProperty("fill", css(fill));
    button->setStyleSheet(
        QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; "
                       "border-radius: 6px; text-align: left; padding-left: 15px; }"
                       "QPushButton#%1:hover { background: %4; }")
            .arg(button->objectName(), css(fill), css(colours::TEXT), css(colours::NAV_HOVER)));
}

// The hover colour needs the enabled state as well, so a button disabled for a running launch
// keeps its busy fill under the pointer.
void set_launch_fill(QPushButton* button, const char* fill)
{
    button->setProperty("fill", css(fill));
    button->setStyleSheet(
        QStringLiteral("QPushButton#btn_launch { background: %1; color: #FFFFFF; border: none; "
                       "border-radius: 8px; }"
                       "QPushButton#btn_launch:hover:enabled { background: %2; }"
                       "QPushButton#btn_launch:disabled { color: #D0D0D0; }")
            .arg(css(fill), css(colours::GREEN_HOVER)));
}

// Returns the same pointer with its own type, so a widget can be created and named in one
// expression, before any style rule that selects it by name.
template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* plain_label(const QString& text, const char* name, int pixel_size, bool bold = false)
{
    auto* label = named(new QLabel(text), name);
    // News, status and failure texts come from outside this window. As plain text, a "<b>" in them
    // appears literally instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme_font(pixel_size, bold));
    return label;
}
} // namespace

// A null dialogs or credentials entry in `setup` is replaced by the real message boxes or
// keychain; each is tested before it is moved from. An empty fetch_news stays empty and turns
// load_news off.
LauncherApp::LauncherApp(LauncherSetup setup, QWidget* parent)
    : QMainWindow(parent), dirs_(std::move(setup.dirs)), stages_(std::move(setup.stages)),
      dialogs_(setup.dialogs ? std::move(setup.dialogs) : std::make_shared<MessageBoxDialogs>()),
      fetch_news_(std::move(setup.fetch_news)),
      credentials_(setup.credentials ? std::move(setup.credentials) : std::make_shared<KeychainStore>())
{
    setWindowTitle(QStringLiteral("Lorvane Minecraft Launcher"));
    setFixedSize(950, 650);
    apply_theme();
    // status_var, ram_var, progress_max and is_launching start with their member initialisers.
    build_ui();
    // Must exist before load_config, which may queue a read on it.
    credential_worker_ = std::make_unique<CredentialWorker>(credentials_, dispatcher_);
    // Clearing both flags makes a store read that is still under way ignored when it arrives, and
    // lets the next save_config act on the field's own content again.
    auto player_changed_password = [this] {
        password_pending_ = false;
        password_unreadable_ = false;
    };
    // textEdited and clicked come from the player's actions, not from setText or setChecked. With
    // textChanged, the setText calls in load_config would clear the very flags that describe the
    // stored password.
    connect(entry_pw, &QLineEdit::textEdited, this, player_changed_password);
    connect(check_remember, &QCheckBox::clicked, this, [player_changed_password](bool checked) {
        if (!checked)
            player_changed_password();
    });
    load_config();
    watch_first_frame();
    load_news();
}

LauncherApp::~LauncherApp() = default;

void LauncherApp::build_ui()
{
    central_ = named(new QWidget(this), "central");
    setCentralWidget(central_);
    auto* window_row = row(central_);

    sidebar_frame = named(new QFrame, "sidebar_frame");
    sidebar_frame->setFixedWidth(200);
    set_frame_fill(sidebar_frame, colours::SIDEBAR);
    window_row->addWidget(sidebar_frame);
    auto* sidebar = column(sidebar_frame);

    logo_label = plain_label(QStringLiteral("LORVANE\nLAUNCHER"), "logo_label", 22, true);
    logo_label->setAlignment(Qt::AlignCenter);
    dock(sidebar, logo_label, {0, 40, 0, 30}, Qt::AlignHCenter);

    btn_nav_home = named(new QPushButton(QStringLiteral("홈")), "btn_nav_home");
    btn_nav_settings = named(new QPushButton(QStringLiteral("설정")), "btn_nav_settings");
    for (QPushButton* nav : {btn_nav_home, btn_nav_settings}) {
        nav->setFixedHeight(45);
        nav->setFont(theme_font(14, true));
        nav->setCursor(Qt::PointingHandCursor);
        nav->setFocusPolicy(Qt::NoFocus);
        set_nav_fill(nav, colours::TRANSPARENT);
        dock(sidebar, nav, {15, 5, 15, 5});
    }
    // The spare height gathers below the buttons and keeps them at the top.
    sidebar->addStretch(1);
    connect(btn_nav_home, &QPushButton::clicked, this, [this] { show_frame(QStringLiteral("home")); });
    connect(btn_nav_settings, &QPushButton::clicked, this,
            [this] { show_frame(QStringLiteral("settings")); });

    // Created before the pages, since build_home_frame and build_settings_frame use it as their
    // parent.
    main_frame = named(new QFrame, "main_frame");
    set_frame_fill(main_frame, colours::TRANSPARENT);
    window_row->addWidget(main_frame, 1);
    auto* main_column = column(main_frame);

    bottom_frame = named(new QFrame, "bottom_frame");
    set_frame_fill(bottom_frame, colours::TRANSPARENT);
    auto* bottom = column(bottom_frame);
    status_label = plain_label(QString(), "status_label", 13);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long text is cut at the edge instead of widening the fixed-size window.
    status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label itself holds the status text. The lambdas copy its pointer, so status_var must not
    // be used once the label is gone.
    status_var.bind([label = status_label] { return label->text(); },
                    [label = status_label](const QString& text) { label->setText(text); });
    dock(bottom, status_label, {0, 0, 0, 5});
    progress_bar = named(new FractionBar, "progress_bar");
    progress_bar->setFixedHeight(12);
    progress_bar->set_fraction(0.0);
    bottom->addWidget(progress_bar);

    build_home_frame();
    build_settings_frame();
    // Both pages share one slot with the page margin; show_frame keeps exactly one of them in view.
    auto* page_slot = new QVBoxLayout;
    page_slot->setContentsMargins(20, 20, 20, 20);
    page_slot->setSpacing(0);
    for (QFrame* page : {home_frame, settings_frame}) {
        // An explicitly hidden page does not appear along with its parent when the window is
        // shown. A hidden widget takes no room in the layout, so the visible page gets the whole
        // slot.
        page->hide();
        page_slot->addWidget(page, 1);
    }
    main_column->addLayout(page_slot, 1);
    dock(main_column, bottom_frame, {25, 25, 25, 25});

    // Needs both pages and both navigation buttons in place, because it changes all four.
    show_frame(QStringLiteral("home"));
}

void LauncherApp::build_home_frame()
{
    home_frame = named(new QFrame(main_frame), "home_frame");
    set_frame_fill(home_frame, colours::TRANSPARENT);
    auto* home = row(home_frame);

    home_left = named(new QFrame, "home_left");
    set_frame_fill(home_left, colours::TRANSPARENT);
    // The stretch gives the news column what the card leaves: 950 less the 200 sidebar and 40 of
    // page margins is 710; the card with its margins takes 320, and the column's own margins 20,
    // so 370 pixels remain.
    dock(home, home_left, {10, 10, 10, 10}, {}, 1);
    auto* left = column(home_left);
    auto* news_title = plain_label(QStringLiteral("최신 소식"), "news_title", 20, true);
    dock(left, news_title, {0, 10, 0, 20}, Qt::AlignLeft | Qt::AlignTop);
    news_label = plain_label(QStringLiteral("공지사항을 불러오는 중..."), "news_label", 14);
    news_label->setWordWrap(true);
    news_label->setMaximumWidth(420);
    news_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    news_label->setStyleSheet(
        QStringLiteral("QLabel#news_label { color: %1; }").arg(css(colours::NEWS_TEXT)));
    // A long notice is cut at the bottom of the column instead of growing the page.
    news_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    left->addWidget(news_label, 1); // fills the column; the text itself sits at the top left

    login_card = named(new QFrame, "login_card");
    login_card->setFixedWidth(300);
    set_frame_fill(login_card, colours::CARD, 15);
    dock(home, login_card, {10, 10, 10, 10});
    auto* card = column(login_card);

    auto* login_title = plain_label(QStringLiteral("계정 로그인"), "login_title", 18, true);
    dock(card, login_title, {0, 40, 0, 20}, Qt::AlignHCenter);

    entry_email = named(new QLineEdit, "entry_email");
    entry_email->setPlaceholderText(QStringLiteral("이메일"));
    entry_pw = named(new QLineEdit, "entry_pw");
    entry_pw->setPlaceholderText(QStringLiteral("비밀번호"));
    entry_pw->setEchoMode(QLineEdit::Password);
    for (QLineEdit* entry : {entry_email, entry_pw}) {
        entry->setFixedSize(250, 40);
        entry->setFont(theme_font(14));
        dock(card, entry, {0, 10, 0, 10}, Qt::AlignHCenter);
    }

    check_remember = named(new QCheckBox(QStringLiteral("로그인 정보 저장")), "check_remember");
    check_remember->setFont(theme_font(13));
    remember_var.bind([box = check_remember] { return box->isChecked(); },
                      [box = check_remember](const bool& on) { box->setChecked(on); });
    // The left margin lines the box up with the centred fields above: (300 - 250) / 2 = 25.
    dock(card, check_remember, {25, 10, 25, 10}, Qt::AlignLeft);

    card->addStretch(1);
    btn_launch = named(new QPushButton(LAUNCH_IDLE_TEXT), "btn_launch");
    btn_launch->setFixedSize(250, 50);
    btn_launch->setFont(theme_font(16, true));
    btn_launch->setCursor(Qt::PointingHandCursor);
    btn_launch->setAutoDefault(false);
    set_launch_fill(btn_launch, colours::GREEN);
    dock(card, btn_launch, {0, 30, 0, 30}, Qt::AlignHCenter);
    connect(btn_launch, &QPushButton::clicked, this, [this] { start_launch_thread(); });
}

void LauncherApp::build_settings_frame()
{
    settings_frame = named(new QFrame(main_frame), "settings_frame");
    set_frame_fill(settings_frame, colours::TRANSPARENT);
    auto* page = column(settings_frame);

    auto* settings_title = plain_label(QStringLiteral("런처 설정"), "settings_title", 20, true);
    dock(page, settings_title, {0, 10, 0, 20}, Qt::AlignLeft | Qt::AlignTop);

    auto* ram_group = named(new QFrame, "ram_group");
    set_frame_fill(ram_group, colours::CARD, 10);
    dock(page, ram_group, {5, 10, 5, 10});
    auto* group = row(ram_group);

    auto* ram_label = plain_label(QStringLiteral("최대 RAM 할당량 (-Xmx)"), "ram_label", 14, true);
    dock(group, ram_label, {20, 20, 20, 20}, Qt::AlignVCenter);
    group->addStretch(1);

    ram_option = named(new QComboBox, "ram_option");
    ram_option->addItems(RAM_CHOICES);
    ram_option->setFont(theme_font(13));
    ram_option->setCursor(Qt::PointingHandCursor);
    // A value that is not one of the entries (from the settings file) is still shown, as the
    // placeholder of an empty selection.
    ram_var.bind(
        [box = ram_option] { return box->currentIndex() >= 0 ? box->currentText() : box->placeholderText(); },
        [box = ram_option](const QString& value) {
            // The match is exact and case-sensitive. "8 GB" gives index 3 and clears the
            // placeholder; "10 GB" gives -1 and becomes the placeholder, which the getter returns,
            // so a later save writes "10 GB" back instead of losing it.
            const int index = box->findText(value);
            box->setPlaceholderText(index >= 0 ? QString() : value);
            box->setCurrentIndex(index);
        });
    dock(group, ram_option, {20, 20, 20, 20}, Qt::AlignVCenter);
    // The chosen text is already in ram_var when the handler runs; save_config reads it from there.
    connect(ram_option, &QComboBox::activated, this, [this](int) { save_config(); });

    page->addStretch(1);
}

// An unknown name changes nothing: the current page and its mark stay.
void LauncherApp::show_frame(const QString& frame_name)
{
    QFrame* shown = nullptr;
    QFrame* hidden = nullptr;
    if (frame_name == QLatin1String("home")) {
        shown = home_frame;
        hidden = settings_frame;
    } else if (frame_name == QLatin1String("settings")) {
        shown = settings_frame;
        hidden = home_frame;
    } else {
        return;
    }
    // Hiding comes first so that the two pages are not both visible in the shared slot, which
    // would split its height between them.
    hidden->hide();
    shown->show();
    const bool home = shown == home_frame;
    set_nav_fill(btn_nav_home, home ? colours::NAV_MARK : colours::TRANSPARENT);
    set_nav_fill(btn_nav_settings, home ? colours::TRANSPARENT : colours::NAV_MARK);
}

void LauncherApp::watch_first_frame()
{
    // A promise accepts one value and throws on a second, so this relies on the callback running
    // once and on this method being called once per window.
    when_first_painted(*this, [this] { first_frame_.set_value(); });
}

void LauncherApp::load_news()
{
    // Without a fetcher the label keeps its loading text.
    if (!fetch_news_)
        return;
    try {
        // The thread takes its own copies of the fetcher and of the shared future, so it uses
        // neither member while it waits and fetches.
        std::thread([this, fetch = fetch_news_, shown = first_frame_shown_] {
            // The window first (a window that is never drawn waits a little only).
            shown.wait_for(std::chrono::seconds(2));
            QString text;
            // An exception leaving a thread's function would end the process, so a failure of any
            // type becomes the text to show.
            try {
                text = QString::fromStdString(fetch());
            } catch (const std::exception& e) {
                text = NEWS_SYNC_FAILED + QString::fromStdString(platform::failure_reason(e));
            } catch (...) {
                text = NEWS_SYNC_FAILED;
            }
            dispatcher_.post([this, text] {
                news_label->setText(text);
                flush_drawing();
            });
        }).detach();
    } catch (const std::system_error& e) {
        // No thread could be started. This is still the caller's UI thread, so the label is set
        // directly.
        news_label->setText(NEWS_SYNC_FAILED + QString::fromStdString(platform::failure_reason(e)));
    }
}

void LauncherApp::load_config()
{
    settings::LoadedConfig loaded = settings::load_config_file(dirs_.config_file);
    if (loaded.ram)
        ram_var.set(QString::fromStdString(*loaded.ram));
    if (!loaded.remember_me)
        return;
    remember_var.set(true);
    entry_email->setText(QString::fromStdString(loaded.email));
    if (!loaded.password.empty())
        entry_pw->setText(QString::fromStdString(loaded.password));
    older_password_form_ = loaded.older_form;
    password_pending_ = true;
    credential_worker_->read([this, loaded](const settings::StoreRead& read) mutable {
        if (!password_pending_)
            return; // the player has typed or unticked meanwhile: that wins
        password_pending_ = false;
        settings::apply_store_read(loaded, read);
        password_unreadable_ = loaded.password_unreadable;
        if (!loaded.password.empty())
            entry_pw->setText(QString::fromStdString(loaded.password));
    });
}

bool LauncherApp::finish_credential_calls(int timeout_ms)
{
    auto handed_over = std::make_shared<bool>(false);
    // With the window closed nothing is handed over any more: then the calls' end itself counts.
    const auto ended = credential_worker_->after_pending([handed_over] { *handed_over = true; });
    auto done = [&] { return dispatcher_.is_closed() ? ended->load() : *handed_over; };
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void LauncherApp::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    dispatcher_.close();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            child->hide();
    }
}

void LauncherApp::stop_if_closed() const
{
    dispatcher_.hold_if_closed();
}

void LauncherApp::save_config()
{
    settings::ConfigValues values;
    values.ram = ram_var.get().toStdString();
    values.remember_me = remember_var.get();
    if (values.remember_me) {
        values.email = entry_email->text().toStdString();
        values.password = entry_pw->text().toStdString();
        values.leave_store = password_pending_ || password_unreadable_;
        values.older_form = older_password_form_;
    }
    settings::save_config_file(dirs_.minecraft_dir, dirs_.config_file, values);
    credential_worker_->save(settings::store_change_for(values), values.password);
}

void LauncherApp::update_status(const std::string& text)
{
    stop_if_closed();
    try {
        dispatcher_.post([this, shown = QString::fromStdString(text)] {
            status_var.set(shown);
            emit status_changed(shown);
            flush_drawing();
        });
    } catch (...) {
        // A report never fails the caller.
    }
}

void LauncherApp::update_progress(long long value)
{
    stop_if_closed();
    try {
        // The maximum in force now, not when the UI thread gets to it.
        const long long max = progress_max.load();
        std::optional<double> fraction;
        if (max > 0)
            fraction = static_cast<double>(value) / static_cast<double>(max);
        dispatcher_.post([this, fraction] {
            if (fraction)
                progress_bar->set_fraction(*fraction);
            flush_drawing();
        });
    } catch (...) {
    }
}

void LauncherApp::set_max_progress(long long value)
{
    stop_if_closed();
    try {
        progress_max.store(value);
        dispatcher_.post([this] { flush_drawing(); });
    } catch (...) {
    }
}

// The choice lives in a combo box, so the worker has it read on the UI thread and waits for the
// answer. The result is the display text, such as "4 GB", not a number.
std::string LauncherApp::read_ram_choice()
{
    return dispatcher_.call<std::string>([this] { return ram_var.get().toStdString(); });
}

void LauncherApp::fill_progress()
{
    stop_if_closed();
    dispatcher_.post([this] {
        progress_bar->set_fraction(1.0);
        flush_drawing();
    });
}

// Call on the UI thread. The check of is_launching and the later store then cannot interleave with
// a second click.
void LauncherApp::start_launch_thread()
{
    if (is_launching.load())
        return;
    const QString email = entry_email->text();
    const QString password = entry_pw->text();
    // Nothing is trimmed, so a field with a single space counts as filled in.
    if (email.isEmpty() || password.isEmpty()) {
        dialogs_->warning(this, QStringLiteral("입력 오류"),
                          QStringLiteral("이메일과 비밀번호를 정확히 기입하십시오."), {});
        return;
    }
    // Raised before the thread starts. If it were set afterwards, a worker that ended quickly
    // could clear it first, and the late store would block every further launch.
    is_launching.store(true);
    set_launch_look(true);
    save_config();
    try {
        // The worker owns copies of both texts and does not read the fields, so editing them
        // during a launch has no effect on it.
        std::thread([this, username = email.toStdString(), secret = password.toStdString()] {
            launch_game(username, secret);
        }).detach();
    } catch (const std::system_error& e) {
        // No worker: report it the way a failed launch is reported, then give the button back.
        is_launching.store(false);
        const std::string why = platform::failure_reason(e);
        const QString reason = QString::fromStdString(why);
        update_status(std::string(LAUNCH_FAILURE_PREFIX) + why);
        // The button stays disabled until the box reports that it is done, although is_launching
        // is already down.
        dialogs_->error(this, QStringLiteral("구동 프로세스 에러"), reason,
                        [this] { set_launch_look(false); });
    }
}

void LauncherApp::download_mods(const std::filesystem::path& mc_dir)
{
    network_services().sync_mods(mc_dir, *this);
}

void LauncherApp::launch_game(const std::string& username, const std::string& password)
{
    try {
        launch::LaunchValues values;
        values.username = username;
        values.password = password;
        for (const launch::LaunchStage& stage : stages_) {
            stop_if_closed();
            stage(values, *this);
        }
    } catch (const std::exception& e) {
        report_failure(platform::failure_reason(e));
    } catch (...) {
        report_failure("알 수 없는 오류");
    }
    stop_if_closed();
    is_launching.store(false);
    // Last touch of this window by the worker.
    dispatcher_.post([this] { set_launch_look(false); });
}

void LauncherApp::report_failure(const std::string& reason) noexcept
{
    stop_if_closed();
    try {
        update_status(LAUNCH_FAILURE_PREFIX + reason);
        const QString text = QString::fromStdString(reason);
        dispatcher_.call_until_done([this, text](std::function<void()> done) {
            dialogs_->error(this, QStringLiteral("구동 프로세스 에러"), text, std::move(done));
        });
    } catch (...) {
        // The box could not be shown; the launch still ends normally.
    }
}

// Changes the button's appearance and whether it can be clicked, not is_launching, which the
// callers handle separately. Call on the UI thread.
void LauncherApp::set_launch_look(bool launching)
{
    btn_launch->setEnabled(!launching);
    btn_launch->setText(launching ? LAUNCH_BUSY_TEXT : LAUNCH_IDLE_TEXT);
    set_launch_fill(btn_launch, launching ? colours::BUSY : colours::GREEN);
    flush_drawing();
}

// Shows a change at once instead of when the event loop gets to it, which matters while reports
// arrive in quick succession. Call on the UI thread: the null receiver stands for the objects of
// the calling thread, so from a worker the widgets would be missed.
void LauncherApp::flush_drawing()
{
    // Pending layout first, then the repaints it and the change asked for. Only these two kinds of
    // event are sent, so no other queued work jumps ahead.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

} // namespace lorvane::app
