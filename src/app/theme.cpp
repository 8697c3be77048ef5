#include "app/theme.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>

// The theme's images are a resource of this static library, registered by hand (outside any
// namespace, as Qt's macro wants).
static void register_theme_images()
{
    Q_INIT_RESOURCE(theme);
}

namespace lorvane::app
{
namespace
{
QString c(const char* colour)
{
    return QString::fromLatin1(colour);
}

// Fusion, with the check box drawn as a rounded green box: Fusion's own box disappears on a dark card.
class ThemeStyle : public QProxyStyle
{
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
            return 20;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        const bool hover = enabled && (option->state & State_MouseOver);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(c(hover ? colours::GREEN_HOVER : colours::GREEN)));
            painter->drawRoundedRect(box, 4, 4);
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.71);
            tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
            painter->setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else {
            painter->setPen(QPen(QColor(hover ? QStringLiteral("#B8BEC3") : QStringLiteral("#949A9F")), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        painter->restore();
    }
};

QString style_sheet()
{
    // Per-widget fills (navigation marks, the launch button, frames) are set on the widgets themselves.
    return QStringLiteral(R"(
QMainWindow, QWidget#central { background: %1; }
QWidget { color: %2; }
QToolTip { color: %2; background: %3; border: 1px solid %4; }
QLineEdit {
    background: %3; border: 2px solid %4; border-radius: 6px;
    padding: 0 8px; color: %2; selection-background-color: %5;
    lineedit-password-character: 42;
}
QLineEdit:focus { border-color: %5; }
QCheckBox { spacing: 10px; background: transparent; }
QComboBox {
    background: %5; color: #FFFFFF; border: none; border-radius: 6px;
    padding: 0 10px; min-width: 120px; min-height: 30px;
}
QComboBox:hover { background: %6; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right;
    width: 24px; border: none; background: transparent;
}
QComboBox::down-arrow { image: url(:/theme/menu-arrow.xpm); width: 12px; height: 7px; }
QComboBox QAbstractItemView {
    background: #2B2B2B; color: %2; border: 1px solid %4;
    selection-background-color: %5; selection-color: #FFFFFF; outline: 0;
}
QProgressBar { background: %7; border: none; border-radius: 6px; }
QProgressBar::chunk { background: %5; border-radius: 6px; }
QMessageBox { background: #242424; }
QMessageBox QPushButton {
    background: %5; color: #FFFFFF; border: none; border-radius: 6px;
    min-width: 80px; min-height: 28px; padding: 0 12px;
}
QMessageBox QPushButton:hover { background: %6; }
)")
        .arg(c(colours::WINDOW), c(colours::TEXT), c(colours::ENTRY), c(colours::ENTRY_BORDER),
             c(colours::GREEN), c(colours::GREEN_HOVER), c(colours::TROUGH));
}
} // namespace

QFont base_font()
{
    // Noto Sans CJK KR (Linux), Malgun Gothic (Windows) and Apple SD Gothic Neo (macOS) carry Hangul.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Malgun Gothic"),
                      QStringLiteral("Apple SD Gothic Neo"), font.family()});
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QFont theme_font(int pixel_size, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

void apply_theme()
{
    register_theme_images();
    QApplication::setStyle(new ThemeStyle);

    QPalette palette;
    const QColor window(c(colours::WINDOW));
    const QColor text(c(colours::TEXT));
    const QColor green(c(colours::GREEN));
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(c(colours::ENTRY)));
    palette.setColor(QPalette::AlternateBase, QColor(c(colours::CARD)));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(c(colours::PLACEHOLDER)));
    palette.setColor(QPalette::Button, QColor(c(colours::CARD)));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, green);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(c(colours::ENTRY)));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, green);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(palette);

    const QFont font = base_font();
    QApplication::setFont(font);
    // Windows gives menus, the option menu's list, message boxes and tool tips fonts of their own
    // (the system's menu and message fonts): the launcher's font there too.
    for (const char* kind : {"QMenu", "QComboMenuItem", "QMessageBox", "QTipLabel"})
        QApplication::setFont(font, kind);

    qApp->setStyleSheet(style_sheet());
}

} // namespace lorvane::app
