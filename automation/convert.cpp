/*
 * Converts the model's result variants to the C++ types of the typed methods, answering a mismatch
 * with false, and sorts each Run result into its typed column by kind.
 */
#include "convert.h"

namespace chz {

bool convert(const QVariant& v, int* out)
{
    bool ok = false;
    *out = v.toInt(&ok);
    // toInt would accept a numeric string such as "12"; a QString is refused even when it parses,
    // so only numeric variants count.
    return ok && v.metaType() != QMetaType::fromType<QString>();
}

bool convert(const QVariant& v, double* out)
{
    bool ok = false;
    *out = v.toDouble(&ok);
    return ok && v.metaType() != QMetaType::fromType<QString>();
}

bool convert(const QVariant& v, quint64* out)
{
    // Only an exact quint64 variant is accepted; an int of the same value is refused.
    if (v.metaType() != QMetaType::fromType<quint64>())
        return false;
    *out = v.value<quint64>();
    return true;
}

bool convert(const QVariant& v, QString* out)
{
    if (v.metaType() != QMetaType::fromType<QString>())
        return false;
    *out = v.toString();
    return true;
}

bool convert(const QVariant& v, QStringList* out)
{
    if (v.metaType() != QMetaType::fromType<QStringList>())
        return false;
    *out = v.toStringList();
    return true;
}

bool convert(const QVariant& v, QList<int>* out)
{
    // A QVariantList qualifies only when every item converts as int; at a bad item false returns
    // with the earlier items already in out.
    if (v.metaType() == QMetaType::fromType<QList<int>>()) {
        *out = v.value<QList<int>>();
        return true;
    }
    if (v.metaType() != QMetaType::fromType<QVariantList>())
        return false;
    out->clear();
    for (const QVariant& item : v.toList()) {
        int id = 0;
        if (!convert(item, &id))
            return false;
        out->append(id);
    }
    return true;
}

bool convert(const QVariant& v, PageList* out)
{
    if (v.metaType() != QMetaType::fromType<QVariantList>())
        return false;
    out->clear();
    for (const QVariant& item : v.toList()) {
        // Each page is a two-item list, id then name; the name must be a QString variant.
        const QVariantList pair = item.toList();
        PageInfo page;
        if (pair.size() != 2 || !convert(pair[0], &page.id) || !convert(pair[1], &page.name))
            return false;
        out->append(page);
    }
    return true;
}

namespace {

template <class T>
bool appendTo(const QVariant& value, QList<T>& column)
{
    T v{};
    if (!convert(value, &v))
        return false;
    column.append(v);
    return true;
}

} // namespace

bool appendResult(char kind, const QVariant& value, TypedResults& out)
{
    switch (kind) {
    case 'i':
        return appendTo(value, out.ints);
    case 'd':
        return appendTo(value, out.doubles);
    case 's':
        return appendTo(value, out.strings);
    // Kind '-' keeps no value: nothing is appended and it counts as fitting.
    case '-':
        return true;
    default: {
        QVariant v;
        if (!toWire(value, &v))
            return false;
        out.others.append(v);
        return true;
    }
    }
}

} // namespace chz
