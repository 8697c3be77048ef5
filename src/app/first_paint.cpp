#include "app/first_paint.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace lorvane::app
{
namespace
{

#ifdef LORVANE_TEST_HOOKS
long resident_kb()
{
    // Linux only; elsewhere the report says -1 (on Windows "/proc/self/status" would name a folder
    // on the current drive, which any user may create).
#ifndef __linux__
    return -1;
#else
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
#endif
}
#endif

// Watches every event until the first paint of a widget in the window. The call waits for the end
// of that paint pass (a zero timer runs after it), when the frame has gone to the screen.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget& window, std::function<void()> then)
        : QObject(&window), window_(&window), then_(std::move(then))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                then_();
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget* window_; // the watch's parent: outlives it
    std::function<void()> then_;
    bool seen_ = false;
};

} // namespace

void when_first_painted(QWidget& window, std::function<void()> then)
{
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatch(window, std::move(then)));
}

#ifdef LORVANE_TEST_HOOKS
void report_first_paint_if_asked(QWidget& window)
{
    const std::optional<std::string> asked = platform::environment_text(FIRST_PAINT_REPORT_VARIABLE);
    if (!asked || asked->empty())
        return;
    when_first_painted(window, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("lorvane-first-paint monotonic_ns=%lld rss_kb=%ld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                    resident_kb());
        std::fflush(stdout);
    });
}
#endif

} // namespace lorvane::app
