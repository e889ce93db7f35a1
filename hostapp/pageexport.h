#pragma once
#include <QCoreApplication>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

namespace model { class Document; class Page; }
class AutomationServer;
class Canvas;
class QPainter;
class QPrinter;

// A page's sheet as vector SVG and PDF, as PNG, and on a printer: always the sheet
// exactly, as paper is (shapes reaching off it are cut at its edge), without
// selection marks.
class PageExport {
    Q_DECLARE_TR_FUNCTIONS(PageExport)
public:
    // Draws a page's shapes in `source` (scene units) scaled into `target`, without marks.
    using Renderer = std::function<void(QPainter* painter, const QRectF& target, const QRectF& source)>;
    // The canvas's active page as it shows it.
    static Renderer of(Canvas& canvas);

    // The sheet's size in millimetres, to a tenth of one.
    static QSizeF sheetMm();
    static constexpr double kPngDotsPerInch = 150;

    // Each throws model::Error(err::File) naming the cause; a file is written whole
    // or not at all.
    // SVG is written from the page's shapes (see svgwriter), not painted.
    static void writeSvg(const model::Page& page, const QString& path, const QString& title);
    static void writePdf(const Renderer& render, const QString& path, const QString& title);
    // `area`: the part of the scene to draw (empty: the sheet).
    static void writePng(const Renderer& render, const QString& path, double dotsPerInch = kPngDotsPerInch,
                         const QRectF& area = {});

    // The formats by their suffixes, whatever the case: ".svg", ".png", ".pdf".
    enum class Format { None, Svg, Png, Pdf };
    static Format formatOf(const QString& path);
    // Writes `page` in the format its suffix names, exactly as File > Export writes the
    // active page. Throws model::Error: BadArgument for any other suffix (nothing is
    // written), File when the file cannot be written.
    // A PNG may show only `area` of the scene instead of the sheet (an imported SVG's
    // own box); the other formats always show the sheet.
    static void writePage(const model::Page& page, const QString& path, const QRectF& pngArea = {});
    // Gives the automation server ExportPage over `document`'s pages.
    static void serve(AutomationServer& server, const model::Document& document);

    // The sheet's paper size and orientation, as the print dialog should first offer.
    static void preparePrinter(QPrinter& printer, const QString& documentName);
    // The sheet on one page of the printer, as large as its printable area allows,
    // centred.
    static void print(Canvas& canvas, QPrinter& printer);
};
