/*
 * Sends each diagnostic line to a replaceable sink, or to standard output when none is set, under
 * one mutex.
 */
#include "platform/console.h"

#include <cstdio>
#include <mutex>

namespace lorvane::platform
{
namespace
{
std::mutex console_mutex;
ConsoleSink console_sink;
} // namespace

void console_line(const std::string& text)
{
    // Held while the sink runs too, so a sink must not call console_line or set_console_sink
    // itself.
    std::lock_guard lock(console_mutex);
    if (console_sink) {
        console_sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

ConsoleSink set_console_sink(ConsoleSink sink)
{
    std::lock_guard lock(console_mutex);
    ConsoleSink previous = std::move(console_sink);
    console_sink = std::move(sink);
    return previous;
}

} // namespace lorvane::platform
