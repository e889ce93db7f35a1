/*
 * Strips a trailing ".<digits>" from a name to get a copy's base, caching the base for repeated
 * copies.
 */
#include "naming.h"

#include <QRegularExpression>

namespace model {

QString CopyNames::copyOf(const QString& name, int newId)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\.\\d+$"));
    // Only a changed name re-runs the expression.
    if (name != lastName_) {
        lastName_ = name;
        lastBase_ = name;
        if (const auto m = numbered.match(name); m.hasMatch())
            lastBase_ = m.captured(1);
    }
    if (lastBase_.isEmpty() || lastBase_ == QLatin1String("Sheet"))
        return {};
    return lastBase_ + QLatin1Char('.') + QString::number(newId);
}

} // namespace model
