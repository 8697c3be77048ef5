#include "app/qt_translations.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace lorvane::app
{
namespace
{
// Qt's widgets, GUI and core texts, in one catalogue per language.
const QString CATALOGUE = QStringLiteral("qtbase_ko");

QStringList catalogue_dirs()
{
    const QDir program_dir(QCoreApplication::applicationDirPath());
    return {program_dir.filePath(QStringLiteral("translations")),
            program_dir.filePath(QStringLiteral("../Resources/translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}
} // namespace

QString install_qt_translations()
{
    static QString loaded = [] {
        auto* translator = new QTranslator(QCoreApplication::instance());
        for (const QString& dir : catalogue_dirs()) {
            if (translator->load(CATALOGUE, dir) && QCoreApplication::installTranslator(translator))
                return translator->filePath();
        }
        delete translator;
        platform::console_line("Qt 한국어 번역 없음: " + CATALOGUE.toStdString() + ".qm");
        return QString();
    }();
    return loaded;
}

} // namespace lorvane::app
