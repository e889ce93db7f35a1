#include "preview.h"

#include "cells.h"
#include "document.h"
#include "error.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

void checkValues(const std::vector<double>& values, const char* what, const char* call = "SetPreview")
{
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!std::isfinite(v) || std::abs(v) > kMaxCellValue)
            throw Error(err::BadArgument, QStringLiteral("%1: number %2 of %3 is not finite or beyond %4.")
                                              .arg(QLatin1String(call)).arg(i).arg(QLatin1String(what)).arg(kMaxCellValue));
    }
}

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
    for (size_t i = 0; i < values.size(); ++i, p += sizeof(double))
        values[i] = qFromLittleEndian<double>(p);
    checkValues(values, what);
    return values;
}

// A shared file is memory: reading it takes milliseconds. Anything slower is refused.
constexpr qint64 kSharedReadBoundMs = 2000;
constexpr size_t kSharedChunk = size_t(1) << 20;

[[noreturn]] void refuseShared(const QString& why)
{
    throw Error(err::BadArgument, QStringLiteral("SetPreviewShared: %1").arg(why));
}

// `values.size()` doubles from `fd` at `offset`, in chunks, within the time bound.
void readShared(int fd, off_t offset, std::vector<double>& values, const QElapsedTimer& clock)
{
    char* to = reinterpret_cast<char*>(values.data());
    size_t left = values.size() * sizeof(double);
    while (left > 0) {
        if (clock.elapsed() > kSharedReadBoundMs)
            refuseShared(QStringLiteral("reading the data took longer than %1 ms.").arg(kSharedReadBoundMs));
        const ssize_t got = ::pread(fd, to, std::min(left, kSharedChunk), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            refuseShared(got == 0 ? QStringLiteral("the data ended early.")
                                  : QStringLiteral("the data could not be read (%1).").arg(QString::fromLocal8Bit(std::strerror(errno))));
        to += got;
        offset += got;
        left -= size_t(got);
    }
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        for (double& v : values)
            v = qFromLittleEndian<double>(&v);
}

// The checks both forms share, with the numbers unpacked into `p`.
Preview finish(const Document& doc, int page, int source, Preview p, const QStringList& letters)
{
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

} // namespace

Preview makePreview(const Document& doc, int page, int source, const QByteArray& copies, const QByteArray& lines,
                    const QStringList& letters, const QByteArray& letterPlaces)
{
    Preview p;
    p.copies = unpack(copies, 3, "copies");
    p.lines = unpack(lines, 4, "lines");
    p.letterPlaces = unpack(letterPlaces, 4, "letterPlaces");
    return finish(doc, page, source, std::move(p), letters);
}

Preview makePreviewShared(const Document& doc, int page, int source, int fd, qint64 copies, qint64 lines,
                          const QStringList& letters)
{
    QElapsedTimer clock;
    clock.start();
    if (copies < 0 || lines < 0 || copies > kMaxPreviewItems || lines > kMaxPreviewItems
        || letters.size() > kMaxPreviewItems || copies + lines + letters.size() > kMaxPreviewItems)
        refuseShared(QStringLiteral("counts below 0 or more than %1 items.").arg(kMaxPreviewItems));
    if (fd < 0)
        refuseShared(QStringLiteral("no file descriptor."));
    // Within the limit the size cannot overflow.
    const qint64 doubles = 3 * copies + 4 * lines + 4 * qint64(letters.size());
    const qint64 expected = doubles * qint64(sizeof(double));
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        refuseShared(QStringLiteral("the descriptor is not open (%1).").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        refuseShared(QStringLiteral("the descriptor is not a memory file."));
    // Only memory files take seals: a plain file, pipe or socket is refused here.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (seals < 0 || (seals & needed) != needed)
        refuseShared(QStringLiteral("the memory file must be sealed against writing, growing and shrinking."));
    if (qint64(st.st_size) != expected)
        refuseShared(QStringLiteral("the memory file holds %1 bytes, not the %2 its counts take.")
                         .arg(qint64(st.st_size)).arg(expected));
    Preview p;
    p.copies.resize(size_t(3 * copies));
    p.lines.resize(size_t(4 * lines));
    p.letterPlaces.resize(size_t(4 * letters.size()));
    off_t at = 0;
    for (std::vector<double>* part : {&p.copies, &p.lines, &p.letterPlaces}) {
        readShared(fd, at, *part, clock);
        at += off_t(part->size() * sizeof(double));
    }
    checkValues(p.copies, "copies", "SetPreviewShared");
    checkValues(p.lines, "lines", "SetPreviewShared");
    checkValues(p.letterPlaces, "letterPlaces", "SetPreviewShared");
    return finish(doc, page, source, std::move(p), letters);
}

} // namespace model
