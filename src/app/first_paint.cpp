#include "app/first_paint.h"

#include "platform/files.h"
#include "platform/game_dir.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace lorvane::app
{
namespace
{

long resident_kb()
{
    // Linux only; elsewhere the report says -1.
    std::string status;
    try {
        status = platform::read_file("/proc/self/status");
    } catch (const std::exception&) {
        return -1;
    }
    for (const std::string& line : platform::split_lines(status))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Watches every event until the first paint of a widget in the window. The report waits for the
// end of that paint pass (a zero timer runs after it), when the frame has gone to the screen.
class FirstPaintWatch : public QObject
{
public:
    explicit FirstPaintWatch(QWidget& window) : window_(&window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_ && watched->isWidgetType() && window_ &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf(
                    "lorvane-first-paint monotonic_ns=%lld rss_kb=%ld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                    resident_kb());
                std::fflush(stdout);
                QCoreApplication::instance()->removeEventFilter(this);
                deleteLater();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    bool seen_ = false;
};

} // namespace

void report_first_paint_if_asked(QWidget& window)
{
    const std::optional<std::string> asked = platform::environment_text(FIRST_PAINT_REPORT_VARIABLE);
    if (!asked || asked->empty())
        return;
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatch(window));
}

} // namespace lorvane::app
