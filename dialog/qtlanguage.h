#pragma once
#include <QTranslator>
#include <memory>

// The add-on speaks Russian whatever the locale, and so do Qt's own texts in it:
// standard buttons of message boxes ("Да", "Нет", "Отмена"), the context menu of
// text boxes. Installs Qt's Russian translation on the application; null when the
// system has none (Debian: qt6-translations-l10n), leaving Qt's English. The
// translation is removed when the returned translator is destroyed.
namespace dialog {

std::unique_ptr<QTranslator> installRussianQtTexts();

} // namespace dialog
