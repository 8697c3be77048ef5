// Usage: failure_screenshot DIR
// Launches against stand-in servers in three failing situations and saves the window with the
// launcher's error box over it: DIR/error-no-connection.png (no server answers),
// DIR/error-untrusted-certificate.png (the servers' certificates are not trusted) and
// DIR/error-disk-full.png (nothing more can be written: the file size limit stands in for a full
// disk). Fails when a launch does not fail, or its reason does not read as Korean. Used by
// scripts/screenshot; needs no display (offscreen).

#include "app/dialogs.h"
#include "demo_rig.h"
#include "support/korean_text.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace
{

using lorvane::test::DemoRig;
using lorvane::test::DemoRigOptions;

// Launches, waits for the launch to fail, opens the launcher's own error box with the title and
// text the launch handed over, and saves the window with the box drawn over its middle.
bool picture_of_failure(const DemoRigOptions& options, const QString& out,
                        const std::function<void()>& before_launch,
                        const std::function<void()>& after_failure)
{
    DemoRig rig(options);
    rig.window->show();
    auto* news = rig.find<QLabel>("news_label");
    auto* button = rig.find<QPushButton>("btn_launch");
    (void)QTest::qWaitFor([&] { return news->text() != QStringLiteral("공지사항을 불러오는 중..."); }, 15000);
    rig.type_login(QString::fromStdString(rig.demo.email), QString::fromStdString(rig.demo.password));
    before_launch();
    button->click();
    const bool failed = QTest::qWaitFor([&] { return !rig.dialogs->boxes.empty(); }, 120000);
    after_failure();
    if (!failed) {
        std::fprintf(stderr, "failure_screenshot: the launch did not fail (%s)\n",
                     out.toLocal8Bit().constData());
        return false;
    }
    const auto box_seen = rig.dialogs->boxes.front();
    const auto korean = lorvane::test::reads_as_korean(box_seen.text.toStdString());
    if (!korean) {
        std::fprintf(stderr, "failure_screenshot: %s\n", korean.message());
        return false;
    }
    std::printf("%s\n%s\n\n", out.toLocal8Bit().constData(), box_seen.text.toUtf8().constData());

    lorvane::app::MessageBoxDialogs real;
    real.error(rig.window.get(), box_seen.title, box_seen.text, {});
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
            return box != nullptr;
        },
        5000);
    if (!box) {
        std::fprintf(stderr, "failure_screenshot: the error box did not open\n");
        return false;
    }
    QTest::qWait(300);
    QPixmap picture = rig.window->grab();
    const QPixmap box_picture = box->grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap((picture.width() - box_picture.width()) / 2,
                           (picture.height() - box_picture.height()) / 2, box_picture);
    }
    box->close();
    if (!picture.save(out)) {
        std::fprintf(stderr, "failure_screenshot: cannot write %s\n", out.toLocal8Bit().constData());
        return false;
    }
    rig.dialogs->close_all();
    return true;
}

rlimit saved_limit{};

} // namespace

int main(int argc, char** argv)
{
    QApplication qt_app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: failure_screenshot DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    auto nothing = [] {};
    try {
        DemoRigOptions unreachable;
        unreachable.file_server_origin = unreachable.account_server_origin = "https://127.0.0.1:1";
        DemoRigOptions untrusted;
        untrusted.trust_servers = false;
        const bool ok =
            picture_of_failure(unreachable, dir.filePath(QStringLiteral("error-no-connection.png")), nothing,
                               nothing) &&
            picture_of_failure(untrusted, dir.filePath(QStringLiteral("error-untrusted-certificate.png")),
                               nothing, nothing) &&
            picture_of_failure(
                {}, dir.filePath(QStringLiteral("error-disk-full.png")),
                [] {
                    // From here on a file cannot grow beyond 4 KiB, as on a disk that is full.
                    getrlimit(RLIMIT_FSIZE, &saved_limit);
                    const rlimit full{4096, saved_limit.rlim_max};
                    std::signal(SIGXFSZ, SIG_IGN);
                    setrlimit(RLIMIT_FSIZE, &full);
                },
                [] { setrlimit(RLIMIT_FSIZE, &saved_limit); });
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failure_screenshot: %s\n", e.what());
        return 1;
    }
}
