#pragma once

#include <QString>

namespace lorvane::app
{

// Qt's own texts in Korean: the standard buttons of message boxes ("확인"), the context menus of the
// text fields ("잘라내기", "붙여넣기", ...). Loads Qt's Korean catalogue into the application, once;
// later calls change nothing. It is looked for beside the program in translations/ (Windows), in the
// bundle's Resources/translations (macOS) and in Qt's own translations folder (Linux, Debian's
// qt6-translations-l10n). Returns the file it loaded, or an empty text when there is none: Qt's texts
// then stay English.
// Usage: call once the QApplication exists, before the first box can open.
QString install_qt_translations();

} // namespace lorvane::app
