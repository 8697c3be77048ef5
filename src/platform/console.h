#pragma once

#include <functional>
#include <string>

namespace lorvane::platform
{

// Diagnostic lines on standard output, one line each, written whole even when threads race.
void console_line(const std::string& text);

// Tests route the lines elsewhere (nullptr restores standard output). Returns the previous sink.
using ConsoleSink = std::function<void(const std::string&)>;
ConsoleSink set_console_sink(ConsoleSink sink);

} // namespace lorvane::platform
