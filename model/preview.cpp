#include "preview.h"

#include "cells.h"
#include "document.h"
#include "error.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace model {

namespace {

// A shared file is memory: checking it takes milliseconds. Anything slower is refused.
constexpr qint64 kSharedReadBoundMs = 2000;
constexpr size_t kCheckChunk = size_t(1) << 17; // doubles checked between looks at the clock

[[noreturn]] void refuseShared(const QString& why)
{
    throw Error(err::BadArgument, QStringLiteral("SetPreviewShared: %1").arg(why));
}

// Refuses the first number that is not finite or beyond cell range; with `clock`, also
// a check that takes longer than the bound.
void checkValues(const double* values, size_t count, const char* what, const char* call = "SetPreview",
                 const QElapsedTimer* clock = nullptr)
{
    for (size_t from = 0; from < count; from += kCheckChunk) {
        if (clock && clock->elapsed() > kSharedReadBoundMs)
            refuseShared(QStringLiteral("reading the data took longer than %1 ms.").arg(kSharedReadBoundMs));
        const size_t to = std::min(count, from + kCheckChunk);
        // One test for the whole chunk: NaN fails every comparison.
        bool fine = true;
        for (size_t i = from; i < to; ++i)
            fine &= std::abs(values[i]) <= kMaxCellValue;
        if (fine)
            continue;
        for (size_t i = from; i < to; ++i)
            if (!(std::abs(values[i]) <= kMaxCellValue))
                throw Error(err::BadArgument, QStringLiteral("%1: number %2 of %3 is not finite or beyond %4.")
                                                  .arg(QLatin1String(call)).arg(i).arg(QLatin1String(what)).arg(kMaxCellValue));
    }
}

// `bytes` as doubles, `per` to an item; refused unless whole, finite and within cell range.
PreviewNumbers unpack(const QByteArray& bytes, int per, const char* what)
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
    checkValues(values.data(), values.size(), what);
    return PreviewNumbers(std::move(values));
}

// A read-only mapping of a whole sealed file, unmapped with its last holder.
std::shared_ptr<const void> mapShared(int fd, size_t bytes)
{
    // Populated at once: one call instead of a page fault per page, which costs far
    // more in a virtual machine.
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED)
        refuseShared(QStringLiteral("the memory file could not be mapped (%1).").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return std::shared_ptr<const void>(at, [bytes](const void* p) { ::munmap(const_cast<void*>(p), bytes); });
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

PreviewNumbers::PreviewNumbers(std::vector<double> values)
{
    if (values.empty())
        return;
    auto own = std::make_shared<const std::vector<double>>(std::move(values));
    data_ = own->data();
    size_ = own->size();
    keep_ = std::move(own);
}

bool operator==(const PreviewNumbers& a, const PreviewNumbers& b)
{
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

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
    if (expected > 0) {
        // The seals keep the file as it is while mapped: what is checked here is what
        // is painted later, and it cannot shrink under the mapping.
        const std::shared_ptr<const void> mapping = mapShared(fd, size_t(expected));
        const double* at = static_cast<const double*>(mapping.get());
        const size_t counts[3] = {size_t(3 * copies), size_t(4 * lines), size_t(4 * letters.size())};
        const char* names[3] = {"copies", "lines", "letterPlaces"};
        PreviewNumbers* parts[3] = {&p.copies, &p.lines, &p.letterPlaces};
        for (int k = 0; k < 3; ++k) {
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
                *parts[k] = PreviewNumbers(at, counts[k], mapping);
            } else {
                std::vector<double> own(counts[k]);
                for (size_t i = 0; i < own.size(); ++i)
                    own[i] = qFromLittleEndian<double>(at + i);
                *parts[k] = PreviewNumbers(std::move(own));
            }
            checkValues(parts[k]->data(), parts[k]->size(), names[k], "SetPreviewShared", &clock);
            at += counts[k];
        }
    }
    return finish(doc, page, source, std::move(p), letters);
}

} // namespace model
