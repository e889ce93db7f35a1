#include "model/document.h"
#include "model/fileformat.h"

#include <QCoreApplication>
#include <cstdio>

// Writes the sample drawing: a rectangle to copy, a small circle to serve as the
// centre of circular arrays and text on an arc, and a line.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: chz_make_sample <output.chz>\n");
        return 1;
    }
    try {
        model::Document doc(model::Syntax::point());
        const int page = doc.activePageId();
        const int rect = doc.drawRectangle(page, 1.5, 5.0, 3.0, 6.0);
        doc.setName(page, rect, QStringLiteral("Rectangle"));
        const int centre = doc.drawRectangle(page, 5.7, 3.3, 6.0, 3.6, model::Geometry::Ellipse);
        doc.setName(page, centre, QStringLiteral("Centre"));
        const int line = doc.drawLine(page, 1.5, 1.5, 3.5, 2.5);
        doc.setName(page, line, QStringLiteral("Line"));
        doc.deselectAll();
        model::FileFormat::save(doc, QString::fromLocal8Bit(argv[1]));
    } catch (const model::Error& e) {
        std::fprintf(stderr, "chz_make_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
