/*
 * Writes one page to an SVG, PNG or PDF file or to a printer. PNG, PDF and printing go through a
 * Renderer, a callable that paints a source rectangle of the page into a target rectangle on a
 * QPainter: of() wraps a live Canvas, while writePage builds its own PageItems from a model::Page
 * so that it works without a window, and serve() hands writePage to the automation server. SVG
 * bypasses the renderer and comes from svgwriter. Each file is written through QSaveFile and each
 * failure becomes a model::Error.
 */
#include "pageexport.h"

#include "automation/server.h"
#include "canvas.h"
#include "model/document.h"
#include "model/error.h"
#include "pageitems.h"
#include "pagepainter.h"
#include "svgwriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <cmath>

namespace {

constexpr int kPdfDpi = 1200;
constexpr double kMaxPngPixels = 64e6;   // beyond this an export would not fit in memory comfortably

[[noreturn]] void cannotWrite(const QString& path, const QString& why)
{
    throw model::Error(model::err::File, PageExport::tr("Cannot write \"%1\": %2").arg(path, why));
}

void writeWhole(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed or
    // short write leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        cannotWrite(path, file.errorString());
}

// Qt writes a PDF page's size in whole points, and the sheet's is not whole (A4 is
// 841.89 x 595.28 points). The numbers of the one MediaBox are put right in place,
// padded to the same length so that the file's cross-reference offsets stay true.
bool setExactMediaBox(QByteArray& pdf, QSizeF whole, QSizeF exact)
{
    const QByteArray key = "/MediaBox [";
    const qsizetype at = pdf.indexOf(key);
    // No MediaBox, or a second occurrence of the key, makes the patch refuse rather than guess
    // which one to change.
    if (at < 0 || pdf.indexOf(key, at + 1) >= 0)
        return false;
    const qsizetype from = at + key.size();
    const qsizetype to = pdf.indexOf(']', from);
    if (to < 0)
        return false;
    const QList<QByteArray> numbers = pdf.mid(from, to - from).simplified().split(' ');
    // Only the expected box is changed: it must start at 0 0 and its width and height must equal
    // the whole-point size within 0.001.
    if (numbers.size() != 4 || numbers[0].toDouble() != 0 || numbers[1].toDouble() != 0
        || std::abs(numbers[2].toDouble() - whole.width()) > 1e-3
        || std::abs(numbers[3].toDouble() - whole.height()) > 1e-3)
        return false;
    // For A4, 210 x 297 mm, this is "0 0 595.2756 841.8898", 21 bytes; if it is longer than the
    // text it replaces, nothing changes, since a longer box would shift every later offset.
    QByteArray box = "0 0 " + QByteArray::number(exact.width(), 'f', 4) + ' '
                     + QByteArray::number(exact.height(), 'f', 4);
    if (box.size() > to - from)
        return false;
    box.append(QByteArray(to - from - box.size(), ' '));
    // Same length in and out: the padding from the previous line keeps the file's size and
    // offsets.
    pdf.replace(from, to - from, box);
    return true;
}

QByteArray renderPdf(const PageExport::Renderer& render, const QString& title, bool exactBox)
{
    const QSizeF mm = PageExport::sheetMm();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSizeF whole;
    {
        // Writer and painter live in this block only: leaving it ends the painter and finishes the
        // PDF into `bytes`, which must happen before the MediaBox is patched.
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfDpi);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Chertezh"));
        writer.setPageLayout(QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        whole = writer.pageLayout().fullRectPoints().size();
        // At 1200 dots per inch one point is 1200 / 72 ≈ 16.67 device units.
        const double perPoint = kPdfDpi / 72.0;
        const QSizeF exact = mm / 25.4 * 72.0;
        QPainter painter(&writer);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Qt turns the page upside down about its whole-point height: the top of the
        // exact page lies that much higher.
        const double lift = exactBox ? (whole.height() - exact.height()) * perPoint : 0.0;
        render(&painter, QRectF(QPointF(0, lift), exact * perPoint), Canvas::sheetRect());
    }
    // When the patch is refused the lifted render is dropped and the empty result tells writePdf
    // to render again with no lift.
    if (exactBox && !setExactMediaBox(bytes, whole, PageExport::sheetMm() / 25.4 * 72.0))
        return {};
    return bytes;
}

} // namespace

PageExport::Renderer PageExport::of(Canvas& canvas)
{
    // The canvas is captured by reference, so the Renderer must not outlive it.
    return [&canvas](QPainter* painter, const QRectF& target, const QRectF& source) {
        canvas.renderPage(painter, target, source);
    };
}

QSizeF PageExport::sheetMm()
{
    const QSizeF points = Canvas::sheetRect().size();
    // Points to tenths of a millimetre, rounded, then to millimetres: 595 pt gives 595 / 72 × 254
    // ≈ 2099.03, so 209.9 mm.
    return QSizeF(std::round(points.width() / 72.0 * 254.0) / 10.0, std::round(points.height() / 72.0 * 254.0) / 10.0);
}

void PageExport::writeSvg(const model::Page& page, const QString& path, const QString& title)
{
    writeWhole(path, svgwriter::write(page, title, tr("Page exported from Chertezh")));
}

void PageExport::writePdf(const Renderer& render, const QString& path, const QString& title)
{
    QByteArray bytes = renderPdf(render, title, true);
    if (bytes.isEmpty())   // a PDF writer that writes its page box otherwise: its own size then
        bytes = renderPdf(render, title, false);
    writeWhole(path, bytes);
}

void PageExport::writePng(const Renderer& render, const QString& path, double dotsPerInch, const QRectF& area)
{
    const QRectF source = area.isEmpty() ? Canvas::sheetRect() : area;   // else the sheet, as the other exports
    double scale = dotsPerInch / units::kPointsPerInch;
    // With 72 points per inch, an 842 x 595 pt area at 1200 dpi would need about 139.2 million
    // pixels; the scale then shrinks by √(64 / 139.2) ≈ 0.678 to about 11.30, giving roughly 9517
    // x 6725 pixels.
    const double pixels = source.width() * source.height() * scale * scale;
    if (pixels > kMaxPngPixels)
        scale *= std::sqrt(kMaxPngPixels / pixels);
    // A degenerate area still yields a 1 x 1 image.
    const QSize size = (source.size() * scale).toSize().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A null image means the pixels could not be allocated.
    if (image.isNull())
        throw model::Error(model::err::File, tr("The page is too large to export as PNG."));
    image.fill(Qt::white);
    // Uses the capped scale, so the stored resolution matches the pixels actually drawn: 11.30 ×
    // 72 / 0.0254 ≈ 32040 dots per metre.
    const int dotsPerMeter = qRound(scale * units::kPointsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    {
        const pagepainter::TrueSizes trueSizes;
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        render(&painter, QRectF(QPointF(0, 0), size), source);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        cannotWrite(path, file.errorString());
}

PageExport::Format PageExport::formatOf(const QString& path)
{
    // The suffix after the last dot, case-insensitive: "Plan.PDF" counts as PDF.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("svg"))
        return Format::Svg;
    if (suffix == QLatin1String("png"))
        return Format::Png;
    if (suffix == QLatin1String("pdf"))
        return Format::Pdf;
    return Format::None;
}

void PageExport::writePage(const model::Page& page, const QString& path, const QRectF& pngArea)
{
    const Format format = formatOf(path);
    // A bad name is an argument error, not a file error: nothing has been written yet.
    if (format == Format::None)
        throw model::Error(model::err::BadArgument,
                           tr("Cannot export to \"%1\": the file name must end in .svg, .png or .pdf.").arg(path));
    // The page's own items, as the canvas would show it: any page, with or without a window.
    PageItems items;
    items.reset(page);
    // The renderer holds `items` by reference and is used only within this call.
    const Renderer render = [&items](QPainter* painter, const QRectF& target, const QRectF& source) {
        pagepainter::render(painter, items, target, source);
    };
    switch (format) {
    case Format::Svg:
        writeSvg(page, path, page.name());
        break;
    case Format::Png:
        writePng(render, path, kPngDotsPerInch, pngArea);
        break;
    case Format::Pdf:
        writePdf(render, path, page.name());
        break;
    case Format::None:
        break;
    }
}

void PageExport::serve(AutomationServer& server, const model::Document& document)
{
    // The document is captured by reference and must outlive the server's use of exportPage.
    server.exportPage = [&document](int pageId, const QString& path) { writePage(document.page(pageId), path); };
}

void PageExport::preparePrinter(QPrinter& printer, const QString& documentName)
{
    const QSizeF mm = sheetMm();
    const bool landscape = mm.width() > mm.height();
    const QSizeF portrait = landscape ? mm.transposed() : mm;
    // The size goes in as portrait with a separate orientation; FuzzyMatch lets Qt use a nearby
    // standard paper size for it.
    printer.setPageSize(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(documentName);
}

void PageExport::print(Canvas& canvas, QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw model::Error(model::err::File, tr("The printer could not be started."));
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QSizeF area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    const QSizeF sheet = Canvas::sheetRect().size();
    // The sheet is scaled to fit the printable area and centred: for 4800 x 6600 pixels and a 595
    // x 842 sheet, the scale is min(8.07, 7.84) = 7.84, the size 4664 x 6600 and the corner (68,
    // 0).
    const double scale = std::min(area.width() / sheet.width(), area.height() / sheet.height());
    const QSizeF size = sheet * scale;
    const QPointF corner((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    canvas.renderPage(&painter, QRectF(corner, size), Canvas::sheetRect());
    // end() reports whether the job could be finished, which begin() alone does not show.
    if (!painter.end())
        throw model::Error(model::err::File, tr("The page could not be printed."));
}
