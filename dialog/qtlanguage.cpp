/*
 * Loads Qt's Russian qtbase translation from Qt's translations directory and installs it on the
 * application; the caller owns the result.
 */
#include "qtlanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace dialog {

std::unique_ptr<QTranslator> installRussianQtTexts()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // Installed only after a successful load, so a null result means nothing was installed.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace dialog
