#include "app/status_log.h"

#include "app/launcher_app.h"
#include "platform/files.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QObject>

#include <string>

namespace lorvane::app
{
namespace
{
// Watches every object of the application for a message box being shown.
class MessageBoxLog : public QObject
{
public:
    MessageBoxLog(QObject* app, std::filesystem::path file) : QObject(app), file_(std::move(file)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
        if (box) {
            QString line = box->windowTitle();
            for (const QAbstractButton* button : box->buttons())
                line += QStringLiteral(" | ") + button->text();
            platform::append_to_own_file(file_, line.toStdString() + "\n");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::filesystem::path file_;
};
} // namespace

void log_statuses(LauncherApp& window, const std::filesystem::path& file)
{
    // Never through a link: one planted at that name would turn the appends into another file.
    QObject::connect(&window, &LauncherApp::status_changed, &window, [file](const QString& text) {
        platform::append_to_own_file(file, text.toStdString() + "\n");
    });
}

void log_message_boxes(QObject& app, const std::filesystem::path& file)
{
    app.installEventFilter(new MessageBoxLog(&app, file));
}

} // namespace lorvane::app
