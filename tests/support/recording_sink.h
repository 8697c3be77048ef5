#pragma once

#include "platform/status.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// Every report made to it, from whatever thread: the status texts, the progress values and the
// maxima, each in the order made.
class RecordingSink : public platform::StatusSink
{
public:
    void update_status(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    void update_progress(long long value) override
    {
        std::lock_guard lock(mutex_);
        progress_.push_back(value);
        ++progress_calls_;
    }
    void set_max_progress(long long value) override
    {
        std::lock_guard lock(mutex_);
        maxima_.push_back(value);
        ++progress_calls_;
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<long long> progress() const
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<long long> maxima() const
    {
        std::lock_guard lock(mutex_);
        return maxima_;
    }
    // How many progress and maximum reports were made.
    int progress_calls() const { return progress_calls_; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<long long> progress_;
    std::vector<long long> maxima_;
    std::atomic<int> progress_calls_ = 0;
};

} // namespace lorvane::test
