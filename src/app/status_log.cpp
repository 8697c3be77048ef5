#include "app/status_log.h"

#include "app/launcher_app.h"
#include "platform/files.h"

#include <string>

namespace lorvane::app
{

void log_statuses(LauncherApp& window, const std::filesystem::path& file)
{
    // Never through a link: one planted at that name would turn the appends into another file.
    QObject::connect(&window, &LauncherApp::status_changed, &window, [file](const QString& text) {
        platform::append_to_own_file(file, text.toStdString() + "\n");
    });
}

} // namespace lorvane::app
