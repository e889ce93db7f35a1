/*
 * Turns shapes of the active page into clipboard data and back. mimeData serialises the chosen
 * shapes under the host's own type and refuses them when paste would refuse them too; for up to
 * kMaxImageShapes shapes it also adds SVG and PNG drawings made from the canvas items, with group
 * members included. paste parses a payload within the same bounds, except for a duplicate, which
 * reads without them. It then finds the fewest diagonal steps that keep every top-level pasted pin
 * off the page's top-level pins, and adds the shapes as one undo step. pasteSvg passes another
 * program's SVG to the importer for the active page.
 */
#include "clipboard.h"

#include "model/document.h"
#include "model/fileformat.h"
#include "model/groups.h"
#include "model/svgimport.h"
#include "pageitems.h"
#include "pagepainter.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <limits>

const QString ShapeClipboard::kMimeType = QStringLiteral("application/x-chertezh-shapes");
const QString ShapeClipboard::kSvgMimeType = QStringLiteral("image/svg+xml");

// Null data gives false. Either format is enough, so a true result does not mean the host's own
// type is present.
bool ShapeClipboard::canPaste(const QMimeData* data)
{
    return data && (data->hasFormat(kMimeType) || data->hasFormat(kSvgMimeType));
}

model::SvgImport ShapeClipboard::pasteSvg(model::Document& document, const QByteArray& svg, const QString& text)
{
    return model::importSvg(document, document.activePageId(), model::readSvg(svg), 0, 0, text);
}

namespace {

void addImages(QMimeData& data, PageItems& shown, const QList<int>& shapeIds)
{
    // QRectF::isNull holds only when both width and height are zero, so an outline that collapses
    // to a point adds no images.
    const QRectF source = shown.outlineRect(shapeIds);
    if (source.isNull())
        return;
    // A line along an axis has no height: give images a point of it.
    const QRectF area = source.adjusted(0, 0, std::max(0.0, 1 - source.width()), std::max(0.0, 1 - source.height()));
    // Rendering is limited to these ids, so other shapes lying inside the area stay out of the
    // images.
    const QSet<int> only(shapeIds.begin(), shapeIds.end());
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setResolution(72);   // one unit a point, as the page export
        generator.setSize(area.size().toSize().expandedTo(QSize(1, 1)));
        generator.setViewBox(QRectF(QPointF(0, 0), area.size()));
        QPainter painter(&generator);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        pagepainter::render(&painter, shown, QRectF(QPointF(0, 0), area.size()), area, &only);
        painter.end();
        data.setData(QStringLiteral("image/svg+xml"), buffer.data());
    }
    // With 72 points to the inch this is about 2.08 pixels per page unit. For example, a 4000 by
    // 3000 area would need about 52e6 pixels. The scale is then multiplied by sqrt(16e6 / 52e6),
    // about 0.55, which gives roughly 4616 by 3462 pixels, just under the limit.
    double scale = ShapeClipboard::kImageDotsPerInch / units::kPointsPerInch;
    const double pixels = area.width() * area.height() * scale * scale;
    if (pixels > ShapeClipboard::kMaxImagePixels)
        scale *= std::sqrt(ShapeClipboard::kMaxImagePixels / pixels);
    const QSize size = (area.size() * scale).toSize().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // An image too large to allocate comes back null. The SVG is already set by then, so the data
    // still carries that image.
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        pagepainter::render(&painter, shown, QRectF(QPointF(0, 0), QSizeF(size)), area, &only);
    }
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (image.save(&png, "PNG"))
        data.setData(QStringLiteral("image/png"), png.data());
}

// Pins of a page's shapes, to a millionth of an inch.
using PinKey = std::pair<qint64, qint64>;
// Rounding to millionths makes pins that differ only by floating-point noise equal. For example,
// 1.0000000004 and 1.0 both become 1000000.
PinKey pinKey(double x, double y)
{
    return {std::llround(x * 1e6), std::llround(y * 1e6)};
}

} // namespace

std::unique_ptr<QMimeData> ShapeClipboard::mimeData(model::Document& document, PageItems& shown,
                                                    const QList<int>& shapeIds)
{
    // These are the same bounds that a non-duplicate paste applies. Copy refuses here rather than
    // put data on the clipboard that paste would reject.
    if (shapeIds.size() > kMaxShapes)
        throw model::Error(model::err::BadArgument,
                           tr("%1 shapes are too many to copy; at most %2 go to the clipboard at once.")
                               .arg(shapeIds.size()).arg(kMaxShapes));
    const QByteArray payload = model::FileFormat::shapesToJson(document, document.activePageId(), shapeIds);
    if (payload.size() > kMaxBytes)
        throw model::Error(model::err::BadArgument,
                           tr("The shapes take %1 MB, too much for the clipboard (at most %2 MB).")
                               .arg(payload.size() / (1024 * 1024)).arg(kMaxBytes / (1024 * 1024)));
    auto data = std::make_unique<QMimeData>();
    data->setData(kMimeType, payload);
    // The limit counts only the shapes asked for. Group descendants added below can push the
    // number of drawn shapes past it.
    if (shapeIds.size() <= kMaxImageShapes) {
        // The images show what groups hold.
        QList<int> drawn = shapeIds;
        const model::Page& page = document.activePage();
        for (const int id : shapeIds)
            if (const model::Shape* s = page.byId(id); s && !s->members.empty())
                for (const int m : model::descendantsOf(page, *s))
                    drawn.append(m);
        addImages(*data, shown, drawn);
    }
    return data;
}

QList<int> ShapeClipboard::paste(model::Document& document, const QByteArray& payload, const QString& text,
                                 bool duplicate)
{
    const int pageId = document.activePageId();
    // This check comes before parsing, so a refusal leaves the document and the clipboard
    // untouched.
    document.checkNoUndoScope(text);   // refused at once while an add-on's step is open
    std::vector<model::Shape> shapes;
    try {
        // A duplicate's payload is the host's own serialisation of the selection, so both bounds
        // are raised to their type's maximum.
        shapes = model::FileFormat::shapesFromJson(document.syntax(), payload,
                                                   duplicate ? std::numeric_limits<qsizetype>::max() : kMaxBytes,
                                                   duplicate ? std::numeric_limits<int>::max() : kMaxShapes);
    } catch (const model::Error& e) {
        throw model::Error(model::err::BadArgument, tr("The clipboard's shapes were not pasted. %1").arg(e.message()));
    }
    // An empty payload adds nothing and creates no undo step.
    if (shapes.empty())
        return {};

    // The smallest number of steps that puts no pasted pin on a pin of the page.
    QSet<PinKey> pins;
    const model::Page& page = document.page(pageId);
    pins.reserve(page.count());
    for (const auto& [id, s] : page.shapes())
        if (!s->parent) // a member's pin is in its group's frame
            pins.insert(pinKey(s->value(model::CellId::PinX), s->value(model::CellId::PinY)));
    const double step = units::mmToInches(kOffsetMm);
    constexpr int kMaxSteps = 100;
    int k = duplicate ? 1 : 0;
    // A duplicate starts at one step so that it never lands on its originals. With a step of 5 mm,
    // about 0.197 in, pasting over a shape pinned at (2, 3) fails at k = 0 and succeeds at k = 1,
    // at (2.197, 2.803). If all 100 tries collide, k ends at 100 and that offset is used.
    for (; k < kMaxSteps; ++k) {
        const bool covers = std::any_of(shapes.begin(), shapes.end(), [&](const model::Shape& s) {
            return !s.parent && pins.contains(pinKey(s.value(model::CellId::PinX) + k * step,
                                        s.value(model::CellId::PinY) - k * step));
        });
        if (!covers)
            break;
    }
    return document.addShapes(pageId, std::move(shapes), k * step, -k * step, text);
}
