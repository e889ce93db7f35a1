#pragma once
#include <QLocale>
#include <QTranslator>

// The host's texts are English in the code; a translation (built from
// translations/chertezh_<lang>.ts into the resources) replaces them for the user's
// language, and Qt's own texts (standard buttons, file dialogs, --help) follow in the
// same language. Installed on construction; QTranslator removes itself when destroyed.
class HostLanguage {
public:
    // The locale's UI languages are tried in order (QLocale::system() reads LANGUAGE,
    // LC_ALL, LC_MESSAGES and LANG); without a translation the host stays English.
    explicit HostLanguage(const QLocale& locale = QLocale());
    HostLanguage(const HostLanguage&) = delete;
    HostLanguage& operator=(const HostLanguage&) = delete;

    // The language of the host's translation in use ("ru_RU"), empty for English.
    QString language() const { return language_; }
    bool hasQtTexts() const { return qtLoaded_; }

private:
    QTranslator host_;
    QTranslator qt_;
    QString language_;
    bool qtLoaded_ = false;
};
