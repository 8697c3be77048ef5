#pragma once

#include "platform/status.h"

#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// Records every progress callback the installation engine makes, from whatever thread: the status
// texts, the progress values and the maxima, each in the order made. Read the lists once the calls
// have ended.
struct ProgressRecorder
{
    std::mutex mutex;
    std::vector<std::string> statuses;
    std::vector<long long> progress;
    std::vector<long long> maxima;

    // Callbacks that append to the lists above.
    platform::ProgressCallbacks callbacks()
    {
        return {[this](const std::string& t) {
                    std::lock_guard l(mutex);
                    statuses.push_back(t);
                },
                [this](long long v) {
                    std::lock_guard l(mutex);
                    progress.push_back(v);
                },
                [this](long long v) {
                    std::lock_guard l(mutex);
                    maxima.push_back(v);
                }};
    }
};

} // namespace lorvane::test
