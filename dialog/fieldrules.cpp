#include "fieldrules.h"

#include "tavrin.h"

#include <cmath>

namespace fieldrules {

std::optional<double> parseLocaleNumber(const QString& text, const QLocale& locale)
{
    // Digit grouping is refused: in a locale with a decimal comma a stray "1,000"
    // would otherwise be a thousand in one locale and one in another.
    QLocale strict = locale;
    strict.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text, &ok);
    // QLocale reads "inf" and "nan" as numbers; no field means them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint16> toCount16(const QString& text, const QLocale& locale)
{
    const std::optional<double> value = parseLocaleNumber(text, locale);
    if (!value)
        return std::nullopt;
    // Half to even, independent of the floating-point rounding mode.
    double rounded = std::floor(*value);
    const double fraction = *value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0))
        rounded += 1.0;
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

QString formatLocaleNumber(double value, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // + 0.0 turns a negative zero into "0" rather than "-0".
    return plain.toString(value + 0.0, 'G', 15);
}

QString normaliseWholeCount(const QString& typed, int replacement, const QLocale& locale)
{
    const std::optional<double> value = parseLocaleNumber(typed, locale);
    if (!value)
        return formatLocaleNumber(replacement, locale);
    // The rounded-down value is what the field keeps; its 16-bit reading decides.
    const QString floored = formatLocaleNumber(std::floor(*value), locale);
    const std::optional<qint16> count = toCount16(floored, locale);
    if (!count || *count < 0)
        return formatLocaleNumber(replacement, locale);
    return floored;
}

QString normaliseNumber(const QString& typed, const QLocale& locale)
{
    return parseLocaleNumber(typed, locale) ? typed : formatLocaleNumber(0, locale);
}

QString normaliseMagnitude(const QString& typed, const QLocale& locale)
{
    const std::optional<double> value = parseLocaleNumber(typed, locale);
    if (!value)
        return formatLocaleNumber(0, locale);
    // The square root of the square is the absolute value; taken directly, a value
    // beyond about 1.34E+154 keeps its size instead of overflowing to infinity in
    // the square (and a tiny one is not squashed to 0).
    return formatLocaleNumber(std::fabs(*value), locale);
}

} // namespace fieldrules

// ---- handlers of the dialog's fields and options ---------------------------

using namespace fieldrules;

namespace {
void writeBack(FormTextBox* box, const QString& text)
{
    if (box->text() != text)
        box->setValue(text);
}
} // namespace

void Tavrin::Shtuk_Exit(bool& /*Cancel*/)
{
    writeBack(Shtuk, normaliseWholeCount(Shtuk->text(), 0, QLocale::system()));
}

void Tavrin::NambeRey_Exit(bool& /*Cancel*/)
{
    writeBack(NambeRey, normaliseWholeCount(NambeRey->text(), 1, QLocale::system()));
}

void Tavrin::NambeCol_Exit(bool& /*Cancel*/)
{
    writeBack(NambeCol, normaliseWholeCount(NambeCol->text(), 1, QLocale::system()));
}

void Tavrin::UgolDugi_Exit(bool& /*Cancel*/)
{
    writeBack(UgolDugi, normaliseNumber(UgolDugi->text(), QLocale::system()));
}

void Tavrin::MegduStrok_Exit(bool& /*Cancel*/)
{
    writeBack(MegduStrok, normaliseNumber(MegduStrok->text(), QLocale::system()));
}

void Tavrin::MegduCol_Exit(bool& /*Cancel*/)
{
    writeBack(MegduCol, normaliseNumber(MegduCol->text(), QLocale::system()));
}

void Tavrin::SdvigStrok_Exit(bool& /*Cancel*/)
{
    writeBack(SdvigStrok, normaliseNumber(SdvigStrok->text(), QLocale::system()));
}

void Tavrin::SdvigCol_Exit(bool& /*Cancel*/)
{
    writeBack(SdvigCol, normaliseNumber(SdvigCol->text(), QLocale::system()));
}

void Tavrin::Radius_Exit(bool& /*Cancel*/)
{
    // An empty text is no number, so it becomes 0 as well.
    writeBack(Radius, normaliseMagnitude(Radius->text(), QLocale::system()));
}

void Tavrin::UgolDugiT_Exit(bool& /*Cancel*/)
{
    writeBack(UgolDugiT, normaliseMagnitude(UgolDugiT->text(), QLocale::system()));
}

void Tavrin::TextBox_DblClick(bool& /*Cancel*/)
{
    TextBox->setText(QString());
}

void Tavrin::PoKrugu_Click()
{
    writeBack(UgolDugi, formatLocaleNumber(360, QLocale::system()));
    UgolDugi->setEnabled(false);
    TextUgol->setText(QStringLiteral("По кругу"));
}

void Tavrin::PoDuge_Click()
{
    UgolDugi->setEnabled(true);
    TextUgol->setText(QStringLiteral("Угол дуги"));
}

void Tavrin::Shag_Click()
{
    UgolDugi->setEnabled(true);
    TextUgol->setText(QStringLiteral("Угол шага"));
}

void Tavrin::PoDugeT_Click()
{
    TextUgolT->setText(QStringLiteral("Угол дуги"));
}

void Tavrin::ShagT_Click()
{
    TextUgolT->setText(QStringLiteral("Угол шага"));
}
