#pragma once

#include "platform/status.h"

#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// Status reports, kept in the order made.
class RecordingSink : public platform::StatusSink
{
public:
    void update_status(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

} // namespace lorvane::test
