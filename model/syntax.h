#pragma once
#include <QChar>
#include <QLocale>
#include <QString>

namespace model {

// The local formula syntax: the decimal separator of the user's locale, and the
// argument separator that goes with it (";" where the decimal separator is ",").
struct Syntax {
    QChar decimal = QLatin1Char('.');
    QChar list = QLatin1Char(',');

    static Syntax fromLocale(const QLocale& locale);
    static Syntax system(); // QLocale::system(), i.e. LC_ALL / LC_NUMERIC / LANG
    static Syntax point() { return {QLatin1Char('.'), QLatin1Char(',')}; }
    static Syntax comma() { return {QLatin1Char(','), QLatin1Char(';')}; }

    // General format, 15 significant digits, local decimal separator ("1E-05", "2.5E+15").
    QString number(double value) const;
};

} // namespace model
