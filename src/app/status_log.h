#pragma once

#include <filesystem>

namespace lorvane::app
{

class LauncherApp;

// From the moment of the call, appends every text the status line of `window` shows to `file`, one
// UTF-8 line each, as it is shown (LORVANE_STATUS_LOG: the Windows installer test drives the
// installed launcher from outside and reads what the player would read).
void log_statuses(LauncherApp& window, const std::filesystem::path& file);

} // namespace lorvane::app
