#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

HostLanguage::HostLanguage(const QLocale& locale)
{
    // ":/i18n/chertezh_ru.qm": where qt_add_translations puts the compiled .ts files.
    if (!host_.load(locale, QStringLiteral("chertezh"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        return;
    QCoreApplication::installTranslator(&host_);
    language_ = host_.language().isEmpty() ? locale.name() : host_.language();
    // Qt's texts only in the host's language: an English host keeps Qt's English too,
    // rather than mixing languages in one dialog.
    qtLoaded_ = qt_.load(QLocale(language_), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (qtLoaded_)
        QCoreApplication::installTranslator(&qt_);
}
