// lorvane-bench-minimal-window: the start-up reference, a minimal Qt Widgets window of the
// launcher's size with one label. Reports its first paint like the launcher does when
// LORVANE_REPORT_FIRST_PAINT is set, and runs until it is closed or terminated.

#include "app/first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.setFixedSize(950, 650);
    QLabel label(QStringLiteral("Hello"), &window);
    label.move(20, 20);
    lorvane::app::report_first_paint_if_asked(window);
    window.show();
    return app.exec();
}
