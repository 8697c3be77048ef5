#include "app/dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>

namespace lorvane::app
{
namespace
{
bool is_player_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// Keeps the player's input away from one window while a box over it is open, as a modal box would.
// The box itself is not modal: the toolkit ignores the close button of a window that a modal box
// blocks, and closing the launcher's window ends the program whatever is open.
class InputShield : public QObject
{
public:
    InputShield(QWidget* box, QWidget* shielded) : QObject(box), box_(box), shielded_(shielded)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!is_player_input(event->type()) || !target->isWidgetType())
            return false;
        if (static_cast<QWidget*>(target)->window() != shielded_)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            box_->raise();
            box_->activateWindow();
        }
        return true;
    }

private:
    QWidget* box_;
    QWidget* shielded_;
};

void open_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
              std::function<void()> closed)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText); // the text may come from a server
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (parent)
        new InputShield(box, parent->window()); // goes with the box
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
    box->show();
}
} // namespace

void MessageBoxDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                std::function<void()> closed)
{
    open_box(QMessageBox::Warning, parent, title, text, std::move(closed));
}

void MessageBoxDialogs::error(QWidget* parent, const QString& title, const QString& text,
                              std::function<void()> closed)
{
    open_box(QMessageBox::Critical, parent, title, text, std::move(closed));
}

} // namespace lorvane::app
