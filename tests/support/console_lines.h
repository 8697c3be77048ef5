#pragma once

#include "platform/console.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// A test that keeps the launcher's console lines: from SetUp to TearDown they go to lines_ (under
// lines_mutex_, as the store's and the engine's threads may write them) instead of the console.
// Fixtures that override either call this one's first (SetUp) or last (TearDown).
class ConsoleLinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous_sink_ = platform::set_console_sink([this](const std::string& line) {
            std::lock_guard lock(lines_mutex_);
            lines_.push_back(line);
        });
    }
    void TearDown() override { platform::set_console_sink(previous_sink_); }

    // The console lines so far that start with `prefix`.
    std::vector<std::string> lines_starting(const std::string& prefix)
    {
        std::lock_guard lock(lines_mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.starts_with(prefix))
                found.push_back(line);
        return found;
    }

    std::mutex lines_mutex_;
    std::vector<std::string> lines_;

private:
    platform::ConsoleSink previous_sink_;
};

} // namespace lorvane::test
