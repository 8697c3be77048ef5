/*
 * Builds both kinds of message box through one helper, which leaves the box open on return and
 * reports its closing through the callback.
 */
#include "app/dialogs.h"

#include <QMessageBox>

namespace lorvane::app
{
namespace
{
void open_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
              std::function<void()> closed)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText); // the text may come from a server
    // Nothing keeps the pointer, so the box must delete itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // QDialog emits finished for OK, Escape and the title bar's close button alike; an empty
    // `closed` is skipped.
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
    // Unlike exec(), show() returns at once, so work that must wait for the player belongs in
    // `closed`.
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
