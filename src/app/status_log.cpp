#include "app/status_log.h"

#include "app/launcher_app.h"
#include "platform/files.h"

#include <cstdio>
#include <string>

namespace lorvane::app
{

void log_statuses(LauncherApp& window, const std::filesystem::path& file)
{
    QObject::connect(&window, &LauncherApp::status_changed, &window, [file](const QString& text) {
        if (platform::FilePtr out = platform::open_file(file, "ab")) {
            const std::string line = text.toStdString() + "\n";
            std::fwrite(line.data(), 1, line.size(), out.get());
        }
    });
}

} // namespace lorvane::app
