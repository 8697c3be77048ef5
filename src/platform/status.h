#pragma once

#include <functional>
#include <string>

namespace lorvane::platform
{

// Where a long-running activity reports what it is doing. The window implements it (handing each
// call to its UI thread); tests record the calls. Every call may come from any thread and none of
// them throws to its caller.
class StatusSink
{
public:
    virtual ~StatusSink() = default;
    virtual void update_status(const std::string& text) = 0;
    virtual void update_progress(long long value) = 0;
    virtual void set_max_progress(long long value) = 0;
};

// The same three reports as plain callbacks, the form the installation engine takes.
struct ProgressCallbacks
{
    std::function<void(const std::string&)> status;
    std::function<void(long long)> progress;
    std::function<void(long long)> max;

    static ProgressCallbacks to(StatusSink& sink)
    {
        return {[&sink](const std::string& t) { sink.update_status(t); },
                [&sink](long long v) { sink.update_progress(v); },
                [&sink](long long v) { sink.set_max_progress(v); }};
    }
};

} // namespace lorvane::platform
