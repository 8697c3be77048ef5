#pragma once

#include <functional>

class QWidget;

namespace lorvane::app
{

// Calls `then` once, on the UI thread, after the first paint pass of a widget in `window`, when
// that frame has gone to the screen. The watch belongs to `window`: gone with it, it calls nothing.
// Call on the UI thread after the window exists.
void when_first_painted(QWidget& window, std::function<void()> then);

#ifdef LORVANE_TEST_HOOKS
// The environment variable that asks for the start-up report below. Set by the benchmarks
// (bench/); a player never sets it, and the players' build (LORVANE_TEST_HOOKS off) has no report.
inline constexpr const char* FIRST_PAINT_REPORT_VARIABLE = "LORVANE_REPORT_FIRST_PAINT";

// When LORVANE_REPORT_FIRST_PAINT is set (to anything but empty), prints one line to standard
// output once `window` has been painted and shown on screen for the first time:
//   lorvane-first-paint monotonic_ns=<steady clock now, in ns> rss_kb=<resident memory, -1 if unknown>
// Nothing happens otherwise. Call on the UI thread after the window exists, before the event loop.
void report_first_paint_if_asked(QWidget& window);
#endif

} // namespace lorvane::app
