#pragma once

#include "platform/status.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// Status reports, kept in the order made; progress reports only counted.
class RecordingSink : public platform::StatusSink
{
public:
    void update_status(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    void update_progress(long long) override { ++progress_calls_; }
    void set_max_progress(long long) override { ++progress_calls_; }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    int progress_calls() const { return progress_calls_; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::atomic<int> progress_calls_ = 0;
};

} // namespace lorvane::test
