#pragma once
#include "shape.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace model {

class Document;

// The numbers of a preview, read only: a vector of its own, or a view of a sealed
// memory file mapped for as long as any copy of it is held. Copies share them.
class PreviewNumbers {
public:
    using value_type = double;
    using iterator = const double*;
    using const_iterator = const double*;

    PreviewNumbers() = default;
    PreviewNumbers(std::vector<double> values); // implicit: a vector is numbers of its own
    PreviewNumbers(std::initializer_list<double> values) : PreviewNumbers(std::vector<double>(values)) {}
    // `size` doubles at `data`, alive while `keep` is.
    PreviewNumbers(const double* data, size_t size, std::shared_ptr<const void> keep)
        : keep_(std::move(keep)), data_(size ? data : nullptr), size_(size)
    {
    }

    const double* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const double& operator[](size_t i) const { return data_[i]; }
    const double* begin() const { return data_; }
    const double* end() const { return data_ + size_; }

    friend bool operator==(const PreviewNumbers& a, const PreviewNumbers& b);

private:
    std::shared_ptr<const void> keep_;
    const double* data_ = nullptr;
    size_t size_ = 0;
};

// What a client shows of a construction before making it: copies of one shape's
// outline, copies of a line, and letters, on one page. Not part of the drawing: the
// window draws it above the shapes until its client takes it back.
struct Preview {
    int pageId = 0;
    int sourceId = 0;                 // 0: letters only, from no shape
    // The outline copied (kept from the source when the preview was set).
    Geometry geometry = Geometry::Rectangle;
    double width = 0, height = 0, locPinX = 0, locPinY = 0; // inches
    PreviewNumbers copies;            // pinX, pinY, angle (radians) per copy
    PreviewNumbers lines;             // beginX, beginY, endX, endY per line
    QStringList letters;
    PreviewNumbers letterPlaces;      // pinX, pinY, angle, charSize per letter

    qsizetype copyCount() const { return qsizetype(copies.size() / 3); }
    qsizetype lineCount() const { return qsizetype(lines.size() / 4); }
    qsizetype letterCount() const { return letters.size(); }
    qsizetype count() const { return copyCount() + lineCount() + letterCount(); }
};

// A bus client gets no more than this many items in one preview.
inline constexpr qsizetype kMaxPreviewItems = 2000000;
// Nor letters of more than this many UTF-16 units each (one character, perhaps combined).
inline constexpr qsizetype kMaxPreviewLetterLength = 16;

// Checks a SetPreview call and unpacks it (numbers are little-endian doubles; page 0
// is the active page). `source` must be a shape of that page when copies or lines are
// asked for; 0 otherwise. Throws Error: BadArgument, NoSuchPage, NoSuchShape.
Preview makePreview(const Document& doc, int page, int source, const QByteArray& copies, const QByteArray& lines,
                    const QStringList& letters, const QByteArray& letterPlaces);

// The same from a sealed memory file (SetPreviewShared): `fd` holds the copies, then
// the lines, then the letters' places, little-endian doubles, and exactly that many
// bytes; it must be a memfd sealed against writing, growing and shrinking, so that
// what is checked is what is read. The file is mapped read only and the preview's
// numbers are views of it (the mapping lives while they do); the descriptor is
// neither kept nor closed here. Throws Error: BadArgument (also for a descriptor that is not
// such a file), NoSuchPage, NoSuchShape.
Preview makePreviewShared(const Document& doc, int page, int source, int fd, qint64 copies, qint64 lines,
                          const QStringList& letters);

} // namespace model
