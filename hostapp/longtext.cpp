#include "longtext.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Characters of text the cache keeps laid out: a layout takes 40 to 60 bytes a
// character (text_bench), so at most 30 MB, enough for the longest texts of several
// shapes at once.
constexpr qsizetype kCacheCharacters = 500'000;

struct Cache {
    std::vector<std::shared_ptr<const LongText>> entries;   // newest last
    qsizetype characters = 0;
};

Cache& cache()
{
    static Cache c;
    return c;
}

} // namespace

std::shared_ptr<const LongText> LongText::get(const QString& text, const QFont& font, double width, int flags)
{
    Cache& c = cache();
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        const LongText& t = **it;
        if (t.width_ == width && t.flags_ == flags && t.font_ == font && t.source_ == text) {
            std::rotate(it, it + 1, c.entries.end());
            return c.entries.back();
        }
    }
    auto made = std::make_shared<const LongText>(text, font, width, flags);
    c.entries.push_back(made);
    c.characters += text.size();
    while (c.characters > kCacheCharacters && c.entries.size() > 1) {
        c.characters -= c.entries.front()->source_.size();
        c.entries.erase(c.entries.begin());
    }
    return made;
}

LongText::LongText(const QString& text, const QFont& font, double width, int flags)
    : source_(text), font_(font), width_(width), flags_(flags)
{
    // As drawText prepares a text: line breaks become line separators, returns and
    // tabs (no tab stops are asked for) become spaces.
    QString prepared = text;
    for (QChar& ch : prepared) {
        if (ch == QLatin1Char('\n'))
            ch = QChar::LineSeparator;
        else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\t'))
            ch = QLatin1Char(' ');
    }
    layout_.setText(prepared);
    layout_.setFont(font);
    layout_.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);   // each line is aligned when drawn
    option.setWrapMode(QTextOption::WordWrap);
    layout_.setTextOption(option);

    const double leading = QFontMetricsF(font).leading();
    double height = -leading;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(std::max(0.0, width));
        // As drawText: each line starts on a whole unit, the last one ends where it ends.
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        textWidth_ = std::max(textWidth_, line.naturalTextWidth());
    }
    layout_.endLayout();
    textHeight_ = height;
}

double LongText::yOffset(QSizeF size) const
{
    if (flags_ & Qt::AlignBottom)
        return size.height() - textHeight_;
    if (!(flags_ & Qt::AlignVCenter))
        return 0;
    return (size.height() - textHeight_) / 2;
}

QRectF LongText::bounds(QSizeF size) const
{
    double x = 0;
    if (flags_ & Qt::AlignRight)
        x = size.width() - textWidth_;
    else if (flags_ & Qt::AlignHCenter)
        x = (size.width() - textWidth_) / 2;
    return QRectF(x, yOffset(size), textWidth_, textHeight_);
}

double LongText::lineX(const QTextLine& line, QSizeF size) const
{
    if (flags_ & Qt::AlignRight)
        return size.width() - line.horizontalAdvance();
    if (flags_ & Qt::AlignHCenter)
        return (size.width() - line.horizontalAdvance()) / 2;
    return 0;
}

std::vector<LongText::Line> LongText::lines(QSizeF size) const
{
    const double y = yOffset(size);
    const QString& text = layout_.text();
    std::vector<Line> out;
    out.reserve(layout_.lineCount());
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        QString part = text.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        out.push_back({part, QPointF(lineX(line, size) + line.x(), y + line.y() + line.ascent())});
    }
    return out;
}

void LongText::draw(QPainter* painter, QSizeF size) const
{
    const double y = yOffset(size);
    int first = 0;
    int last = layout_.lineCount() - 1;
    // On screen only the lines inside the device are drawn; printers and vector
    // exports get every line.
    const QPaintEngine* engine = painter->paintEngine();
    if (engine && engine->type() == QPaintEngine::Raster && painter->device()) {
        bool invertible = false;
        const QTransform toText = painter->combinedTransform().inverted(&invertible);
        if (invertible) {
            const QPaintDevice* device = painter->device();
            QRectF visible = toText.mapRect(QRectF(0, 0, device->width(), device->height()));
            if (painter->hasClipping())
                visible &= painter->clipBoundingRect();
            // A glyph may reach a little above or below its line.
            const double slack = QFontMetricsF(font_).height();
            const double top = visible.top() - y - slack;
            const double bottom = visible.bottom() - y + slack;
            auto lineBottom = [&](int i) {
                const QTextLine l = layout_.lineAt(i);
                return l.y() + l.height();
            };
            int lo = 0, hi = layout_.lineCount();
            while (lo < hi) {   // the first line ending below the top
                const int mid = (lo + hi) / 2;
                if (lineBottom(mid) < top)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            first = lo;
            hi = layout_.lineCount();
            while (lo < hi) {   // the first line starting below the bottom
                const int mid = (lo + hi) / 2;
                if (layout_.lineAt(mid).y() <= bottom)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            last = lo - 1;
        }
    }
    for (int i = first; i <= last; ++i) {
        const QTextLine line = layout_.lineAt(i);
        line.draw(painter, QPointF(lineX(line, size), y));
    }
}
