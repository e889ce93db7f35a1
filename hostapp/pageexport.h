#pragma once
#include <QCoreApplication>
#include <QSizeF>
#include <QString>

class Canvas;
class QPrinter;

// The active page's sheet as vector SVG and PDF, and on a printer: always the sheet
// exactly, as paper is (shapes reaching off it are cut at its edge), without
// selection marks.
class PageExport {
    Q_DECLARE_TR_FUNCTIONS(PageExport)
public:
    // The sheet's size in millimetres, to a tenth of one.
    static QSizeF sheetMm();

    // Each throws model::Error(err::File) naming the cause; a file is written whole
    // or not at all.
    static void writeSvg(Canvas& canvas, const QString& path, const QString& title, const QString& description);
    static void writePdf(Canvas& canvas, const QString& path, const QString& title);

    // The sheet's paper size and orientation, as the print dialog should first offer.
    static void preparePrinter(QPrinter& printer, const QString& documentName);
    // The sheet on one page of the printer, as large as its printable area allows,
    // centred.
    static void print(Canvas& canvas, QPrinter& printer);
};
