// Usage: demo_screenshot DIR
// Signs in with the demo account against freshly generated stand-in servers, launches (installing
// the game, Forge, the mods and the agent into a temporary folder) and saves the window after the
// successful launch as DIR/launched.png. Used by scripts/screenshot; needs no display (offscreen).

#include "demo_rig.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    QApplication qt_app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_screenshot DIR\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("launched.png"));
    try {
        lorvane::test::DemoRig rig;
        rig.window->show();
        auto* news = rig.find<QLabel>("news_label");
        auto* status = rig.find<QLabel>("status_label");
        auto* button = rig.find<QPushButton>("btn_launch");
        (void)QTest::qWaitFor([&] { return news->text() != QStringLiteral("공지사항을 불러오는 중..."); },
                              10000);
        rig.type_login(QString::fromStdString(rig.demo.email), QString::fromStdString(rig.demo.password));
        button->click();
        const QString greeting =
            QStringLiteral("반갑습니다, %1님!").arg(QString::fromStdString(rig.demo.profile_name));
        const bool ended = QTest::qWaitFor(
            [&] { return (button->isEnabled() && !rig.window->is_launching) || !rig.dialogs->boxes.empty(); },
            240000);
        if (!ended || status->text() != greeting) {
            const QString why = rig.dialogs->boxes.empty() ? status->text() : rig.dialogs->boxes.front().text;
            std::fprintf(stderr, "demo_screenshot: the launch did not succeed: %s\n",
                         why.toUtf8().constData());
            return 1;
        }
        QTest::qWait(200);
        const bool saved = rig.window->grab().save(out);
        // The game was started detached; let it finish before its folder goes away.
        (void)QTest::qWaitFor([&] { return std::filesystem::exists(rig.game_record()); }, 30000);
        if (!saved) {
            std::fprintf(stderr, "demo_screenshot: cannot write %s\n", out.toLocal8Bit().constData());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_screenshot: %s\n", e.what());
        return 1;
    }
    return 0;
}
