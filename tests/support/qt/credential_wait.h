#pragma once

#include "app/launcher_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace lorvane::test
{

// Runs the event loop until every credential store call the window has asked for so far has ended
// and its outcome has been handed to the window. False when that took longer than `timeout_ms`.
inline bool wait_for_credential_calls(app::LauncherApp& window, int timeout_ms = 30000)
{
    auto done = std::make_shared<bool>(false);
    window.after_credential_calls([done] { *done = true; });
    QElapsedTimer timer;
    timer.start();
    while (!*done && timer.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *done;
}

} // namespace lorvane::test
