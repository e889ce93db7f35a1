#include "preview.h"

#include "cells.h"
#include "document.h"
#include "error.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace model {

namespace {

// `bytes` as doubles, `per` to an item; refused unless whole, finite and within cell range.
std::vector<double> unpack(const QByteArray& bytes, int per, const char* what)
{
    const qsizetype itemBytes = qsizetype(per) * qsizetype(sizeof(double));
    if (bytes.size() % itemBytes != 0)
        throw Error(err::BadArgument, QStringLiteral("SetPreview: %1 must hold %2 doubles per item, not %3 bytes.")
                                          .arg(QLatin1String(what)).arg(per).arg(bytes.size()));
    if (bytes.size() / itemBytes > kMaxPreviewItems)
        throw Error(err::BadArgument, QStringLiteral("SetPreview: more than %1 items.").arg(kMaxPreviewItems));
    std::vector<double> values(size_t(bytes.size()) / sizeof(double));
    const char* p = bytes.constData();
    for (size_t i = 0; i < values.size(); ++i, p += sizeof(double)) {
        const double v = qFromLittleEndian<double>(p);
        if (!std::isfinite(v) || std::abs(v) > kMaxCellValue)
            throw Error(err::BadArgument, QStringLiteral("SetPreview: number %1 of %2 is not finite or beyond %3.")
                                              .arg(i).arg(QLatin1String(what)).arg(kMaxCellValue));
        values[i] = v;
    }
    return values;
}

} // namespace

Preview makePreview(const Document& doc, int page, int source, const QByteArray& copies, const QByteArray& lines,
                    const QStringList& letters, const QByteArray& letterPlaces)
{
    Preview p;
    p.copies = unpack(copies, 3, "copies");
    p.lines = unpack(lines, 4, "lines");
    p.letterPlaces = unpack(letterPlaces, 4, "letterPlaces");
    if (qsizetype(p.letterPlaces.size() / 4) != letters.size())
        throw Error(err::BadArgument, QStringLiteral("SetPreview: %1 letters but %2 letter places.")
                                          .arg(letters.size()).arg(p.letterPlaces.size() / 4));
    for (const QString& letter : letters)
        if (letter.size() > kMaxPreviewLetterLength)
            throw Error(err::BadArgument, QStringLiteral("SetPreview: a letter longer than %1 characters.")
                                              .arg(kMaxPreviewLetterLength));
    p.letters = letters;
    if (p.count() > kMaxPreviewItems)
        throw Error(err::BadArgument, QStringLiteral("SetPreview: more than %1 items.").arg(kMaxPreviewItems));

    p.pageId = page == 0 ? doc.activePageId() : doc.page(page).id();
    p.sourceId = source;
    if (p.copies.empty() && p.lines.empty()) {
        if (source != 0)
            doc.shape(p.pageId, source); // named, so it must be there
        return p;
    }
    const Shape& s = doc.shape(p.pageId, source);
    if (!p.copies.empty() && s.oneD)
        throw Error(err::BadArgument, QStringLiteral("SetPreview: copies need a 2-D source; shape %1 is a line.").arg(source));
    if (!p.lines.empty() && !s.oneD)
        throw Error(err::BadArgument, QStringLiteral("SetPreview: lines need a line as source; shape %1 is 2-D.").arg(source));
    p.geometry = s.geometry;
    p.width = s.value(CellId::Width);
    p.height = s.value(CellId::Height);
    p.locPinX = s.value(CellId::LocPinX);
    p.locPinY = s.value(CellId::LocPinY);
    return p;
}

} // namespace model
