// lorvane-bench-minimal-window: the start-up reference, a minimal Qt Widgets window of the
// launcher's size with one label. Reports its first paint like the launcher does when
// LORVANE_REPORT_FIRST_PAINT is set, and runs until it is closed or terminated.
//
// With --korean it is the start-up floor of any Korean window instead: plain labels holding the
// texts of the launcher's first frame, in the launcher's font, sizes and weights, with no styling.

#include "app/first_paint.h"
#include "app/theme.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

namespace
{

void add_korean_texts(QWidget& window)
{
    QApplication::setFont(lorvane::app::base_font());

    struct Text
    {
        const char* text;
        int pixel_size;
        bool bold;
    };
    auto* column = new QVBoxLayout(&window);
    for (const Text& t :
         {Text{"LORVANE\nLAUNCHER", 22, true}, Text{"홈", 14, true}, Text{"설정", 14, true},
          Text{"최신 소식", 20, true}, Text{"계정 로그인", 18, true}, Text{"이메일", 13, false},
          Text{"비밀번호", 13, false}, Text{"로그인 정보 저장", 13, false}, Text{"게임 실행", 16, true},
          Text{"환영합니다! 런처가 준비되었습니다.", 13, false}}) {
        auto* label = new QLabel(QString::fromUtf8(t.text));
        QFont f = label->font();
        f.setPixelSize(t.pixel_size);
        f.setBold(t.bold);
        label->setFont(f);
        column->addWidget(label);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.setFixedSize(950, 650);
    if (argc > 1 && std::strcmp(argv[1], "--korean") == 0) {
        add_korean_texts(window);
    } else {
        QLabel* label = new QLabel(QStringLiteral("Hello"), &window);
        label->move(20, 20);
    }
    lorvane::app::report_first_paint_if_asked(window);
    window.show();
    return app.exec();
}
