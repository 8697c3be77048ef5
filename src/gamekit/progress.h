#pragma once

#include "platform/download_engine.h"
#include "platform/status.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace lorvane::gamekit
{

// The least time between two progress values an installation passes on.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{75};

// Passes reports on to a caller's three callbacks without flooding it: status texts and maxima go
// through at once (they change once per phase), progress values at most once per interval, the
// latest value winning; flush() hands over a value still held back. Safe from any thread; the
// callbacks are called one at a time, in the order of the reports.
class ProgressThrottle
{
public:
    explicit ProgressThrottle(platform::ProgressCallbacks callbacks,
                              std::chrono::milliseconds interval = PROGRESS_INTERVAL);

    void status(const std::string& text);
    void maximum(long long value);
    void progress(long long value);
    void flush();

private:
    void emit_progress_locked(long long value);

    platform::ProgressCallbacks callbacks_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_progress_{};
    std::optional<long long> held_;
    std::optional<long long> last_max_;
};

// A batch download's progress for `report`: the bar follows the bytes once every list in the batch
// has named its files (before, the total would still grow), and once the download has checked what
// is on disk and starts fetching, the status line says `fetching_text` (once).
platform::DownloadProgressHandler batch_progress(ProgressThrottle& report, std::string fetching_text);

} // namespace lorvane::gamekit
