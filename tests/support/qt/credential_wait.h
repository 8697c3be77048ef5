#pragma once

#include "app/launcher_app.h"

namespace lorvane::test
{

// Runs the event loop until every credential store call the window has asked for so far has ended
// and its outcome has been handed to the window. False when that took longer than `timeout_ms`.
inline bool wait_for_credential_calls(app::LauncherApp& window, int timeout_ms = 30000)
{
    return window.finish_credential_calls(timeout_ms);
}

} // namespace lorvane::test
