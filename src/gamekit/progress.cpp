/*
 * Forwards install progress to the caller's callbacks under one mutex. A value that comes too soon
 * waits in held_ until a later report or flush() sends or replaces it; no timer does.
 */
#include "gamekit/progress.h"

namespace lorvane::gamekit
{

ProgressThrottle::ProgressThrottle(platform::ProgressCallbacks callbacks, std::chrono::milliseconds interval)
    : callbacks_(std::move(callbacks)), interval_(interval)
{}

void ProgressThrottle::status(const std::string& text)
{
    std::lock_guard lock(mutex_);
    if (held_)
        emit_progress_locked(*held_);
    if (callbacks_.status)
        callbacks_.status(text);
}

void ProgressThrottle::maximum(long long value)
{
    std::lock_guard lock(mutex_);
    if (last_max_ == value)
        return;
    // The held value was measured against the old maximum, so it goes out before the new one.
    if (held_)
        emit_progress_locked(*held_);
    last_max_ = value;
    if (callbacks_.max)
        callbacks_.max(value);
}

void ProgressThrottle::progress(long long value)
{
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // At 75 ms, values 10, 20 and 30 sent at 0, 30 and 60 ms pass on 10, then hold 20, then 30 in
    // its place.
    if (now - last_progress_ >= interval_)
        emit_progress_locked(value);
    else
        held_ = value;
}

void ProgressThrottle::flush()
{
    std::lock_guard lock(mutex_);
    if (held_)
        emit_progress_locked(*held_);
}

// Callers hold mutex_; `value` is a copy, so clearing held_ first loses nothing.
void ProgressThrottle::emit_progress_locked(long long value)
{
    held_.reset();
    last_progress_ = std::chrono::steady_clock::now();
    if (callbacks_.progress)
        callbacks_.progress(value);
}

platform::DownloadProgressHandler batch_progress(ProgressThrottle& report, std::string fetching_text)
{
    // Keeps a reference to `report`, which must outlive the handler.
    return [&report, text = std::move(fetching_text),
            checking = true](const platform::DownloadProgress& p) mutable {
        if (checking && !p.checking) {
            checking = false;
            report.status(text);
        }
        if (p.lists_open > 0)
            return; // the lists' files have yet to join: the total would jump
        report.maximum(p.bytes_total);
        report.progress(p.bytes_done);
    };
}

} // namespace lorvane::gamekit
