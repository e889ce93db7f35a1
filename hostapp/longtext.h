#pragma once
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

class QPainter;

// A long shape text laid out once and painted line by line. Laying out and drawing
// the whole of a shape's longest text on every paint costs several frames; this keeps
// the layout and, on screen, draws only the lines inside the device, so scrolling
// and zooming over it cost what its visible lines cost.
//
// It places lines exactly as QPainter::drawText with word wrap and no clipping does,
// so a text looks the same whichever way it is painted.
class LongText {
public:
    // Texts at least this long are painted through a LongText; shorter ones are cheap
    // enough to lay out on every paint, and keep no layout in memory.
    static constexpr qsizetype kMinLength = 1000;

    // The layout of `text` in `font` wrapped at `width`, from a small cache shared by
    // every shape: a text that did not change is not laid out again, and the cache
    // holds a bounded number of characters.
    static std::shared_ptr<const LongText> get(const QString& text, const QFont& font, double width, int flags);

    // What drawText would cover in a box of `size` at the origin (the ink box of
    // QFontMetricsF::boundingRect).
    QRectF bounds(QSizeF size) const;
    // Paints into a box of `size` at the origin, as drawText(box, flags, text) would.
    void draw(QPainter* painter, QSizeF size) const;

    // The lines as draw() places them in a box of `size` at the origin: each line's
    // characters (without the spaces it ends with) and the left end of its baseline.
    struct Line {
        QString text;
        QPointF baseline;
    };
    std::vector<Line> lines(QSizeF size) const;

    LongText(const QString& text, const QFont& font, double width, int flags);

private:
    double yOffset(QSizeF size) const;
    double lineX(const QTextLine& line, QSizeF size) const;

    QString source_;   // as given, to tell texts apart in the cache
    QFont font_;
    double width_;
    int flags_;
    QTextLayout layout_;
    double textWidth_ = 0;    // widest line
    double textHeight_ = 0;   // all lines with their leading
};
