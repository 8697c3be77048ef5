#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace lorvane::app
{

// The launcher's modal boxes. Each opens a box over `parent` and returns; `closed` runs on the UI
// thread once the player has closed the box. Texts are shown as plain text, never as markup.
// Usage: the window holds one; tests put in a fake that records the boxes and closes them on cue.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text,
                         std::function<void()> closed) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text,
                       std::function<void()> closed) = 0;
};

// Dialogs as message boxes, opened without a nested event loop. While one is open the player's input
// to its window is refused, as a modal box's would be, but the window can still be closed.
class MessageBoxDialogs : public Dialogs
{
public:
    void warning(QWidget* parent, const QString& title, const QString& text,
                 std::function<void()> closed) override;
    void error(QWidget* parent, const QString& title, const QString& text,
               std::function<void()> closed) override;
};

} // namespace lorvane::app
