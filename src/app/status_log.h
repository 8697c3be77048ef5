#pragma once

#include <filesystem>

class QObject;

namespace lorvane::app
{

class LauncherApp;

// From the moment of the call, appends every text the status line of `window` shows to `file`, one
// UTF-8 line each, as it is shown (LORVANE_STATUS_LOG: the Windows installer test drives the
// installed launcher from outside and reads what the player would read).
void log_statuses(LauncherApp& window, const std::filesystem::path& file);

// From the moment of the call, appends a line for every message box of `app` as it opens to `file`:
// its title, then the texts of its buttons, each after " | " (LORVANE_DIALOG_LOG: the same test
// reads the boxes, their buttons' Korean among it).
void log_message_boxes(QObject& app, const std::filesystem::path& file);

} // namespace lorvane::app
