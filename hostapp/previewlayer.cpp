#include "previewlayer.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kPt = 72.0;          // points per inch; scene Y points down
constexpr double kTinyPixels = 3.0;   // an item smaller than this is a pixel block
constexpr double kTextPixels = 6.0;   // a letter this large on screen shows its character
constexpr int kMaxGridSide = 2048;
constexpr int kWideCells = 16;        // an item over more cells than this is always looked at
constexpr double kRefPixels = 100.0;  // letters are laid out at this size and scaled

QPointF scenePoint(double x, double y) { return {x * kPt, -y * kPt}; }

} // namespace

void PreviewLayer::set(std::shared_ptr<const model::Preview> preview)
{
    preview_ = std::move(preview);
    buildIndex();
}

void PreviewLayer::clear()
{
    preview_.reset();
    bounds_ = QRectF();
    cellStart_.clear();
    cellItems_.clear();
    wide_.clear();
    seen_.clear();
    columns_ = rows_ = 0;
}

QRectF PreviewLayer::itemBounds(qsizetype i) const
{
    const model::Preview& p = *preview_;
    if (i < p.copyCount()) {
        const QPointF c = scenePoint(p.copies[size_t(3 * i)], p.copies[size_t(3 * i + 1)]);
        return QRectF(c.x() - copyRadius_, c.y() - copyRadius_, 2 * copyRadius_, 2 * copyRadius_);
    }
    i -= p.copyCount();
    if (i < p.lineCount()) {
        const double* l = &p.lines[size_t(4 * i)];
        return QRectF(scenePoint(l[0], l[1]), scenePoint(l[2], l[3])).normalized();
    }
    i -= p.lineCount();
    const double* l = &p.letterPlaces[size_t(4 * i)];
    const double r = std::abs(l[3]) * kPt * M_SQRT1_2;
    const QPointF c = scenePoint(l[0], l[1]);
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

void PreviewLayer::buildIndex()
{
    cellStart_.clear();
    cellItems_.clear();
    wide_.clear();
    seen_.clear();
    bounds_ = QRectF();
    columns_ = rows_ = 0;
    if (!preview_)
        return;
    const model::Preview& p = *preview_;
    const double w = p.width * kPt, h = p.height * kPt;
    const double lx = p.locPinX * kPt, ly = p.locPinY * kPt;
    copyRadius_ = 0;
    for (const QPointF corner : {QPointF(-lx, ly - h), QPointF(w - lx, ly - h), QPointF(-lx, ly), QPointF(w - lx, ly)})
        copyRadius_ = std::max(copyRadius_, std::hypot(corner.x(), corner.y()));

    const qsizetype n = p.count();
    if (n == 0)
        return;
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300, sizeSum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QRectF b = itemBounds(i);
        x1 = std::min(x1, b.left());
        y1 = std::min(y1, b.top());
        x2 = std::max(x2, b.right());
        y2 = std::max(y2, b.bottom());
        sizeSum += std::max(b.width(), b.height());
    }
    bounds_ = QRectF(QPointF(x1, y1), QPointF(x2, y2));
    // About one item per cell, but no cell much smaller than a typical item.
    const double area = std::max(bounds_.width(), 1e-9) * std::max(bounds_.height(), 1e-9);
    cellSize_ = std::max({std::sqrt(area / double(n)), sizeSum / double(n), 1e-6});
    cellSize_ = std::max({cellSize_, bounds_.width() / kMaxGridSide, bounds_.height() / kMaxGridSide});
    columns_ = std::clamp(int(bounds_.width() / cellSize_) + 1, 1, kMaxGridSide);
    rows_ = std::clamp(int(bounds_.height() / cellSize_) + 1, 1, kMaxGridSide);

    auto cellsOf = [this](const QRectF& b, int& cx1, int& cy1, int& cx2, int& cy2) {
        cx1 = std::clamp(int((b.left() - bounds_.left()) / cellSize_), 0, columns_ - 1);
        cx2 = std::clamp(int((b.right() - bounds_.left()) / cellSize_), 0, columns_ - 1);
        cy1 = std::clamp(int((b.top() - bounds_.top()) / cellSize_), 0, rows_ - 1);
        cy2 = std::clamp(int((b.bottom() - bounds_.top()) / cellSize_), 0, rows_ - 1);
        return (cx2 - cx1 + 1) * (cy2 - cy1 + 1) <= kWideCells;
    };
    // Two passes: count per cell, then fill in place.
    cellStart_.assign(size_t(columns_) * size_t(rows_) + 1, 0);
    for (qsizetype i = 0; i < n; ++i) {
        int cx1, cy1, cx2, cy2;
        if (!cellsOf(itemBounds(i), cx1, cy1, cx2, cy2)) {
            wide_.push_back(quint32(i));
            continue;
        }
        for (int cy = cy1; cy <= cy2; ++cy)
            for (int cx = cx1; cx <= cx2; ++cx)
                ++cellStart_[size_t(cy) * columns_ + cx + 1];
    }
    for (size_t c = 1; c < cellStart_.size(); ++c)
        cellStart_[c] += cellStart_[c - 1];
    cellItems_.resize(cellStart_.back());
    std::vector<quint32> fill(cellStart_.begin(), cellStart_.end() - 1);
    size_t nextWide = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (nextWide < wide_.size() && wide_[nextWide] == quint32(i)) {
            ++nextWide;
            continue;
        }
        int cx1, cy1, cx2, cy2;
        cellsOf(itemBounds(i), cx1, cy1, cx2, cy2);
        for (int cy = cy1; cy <= cy2; ++cy)
            for (int cx = cx1; cx <= cx2; ++cx)
                cellItems_[fill[size_t(cy) * columns_ + cx]++] = quint32(i);
    }
}

template <class Visit>
void PreviewLayer::query(const QRectF& area, Visit&& visit) const
{
    if (!preview_ || columns_ == 0 || !area.intersects(bounds_.adjusted(-1, -1, 1, 1)))
        return;
    const size_t n = size_t(preview_->count());
    if (seen_.size() != n) {
        seen_.assign(n, 0);
        generation_ = 0;
    }
    if (++generation_ == 0) { // wrapped: start the stamps afresh
        std::fill(seen_.begin(), seen_.end(), 0);
        generation_ = 1;
    }
    auto once = [&](quint32 i) {
        if (seen_[i] == generation_)
            return;
        seen_[i] = generation_;
        if (itemBounds(i).intersects(area))
            visit(qsizetype(i));
    };
    for (const quint32 i : wide_)
        once(i);
    const int cx1 = std::clamp(int((area.left() - bounds_.left()) / cellSize_), 0, columns_ - 1);
    const int cx2 = std::clamp(int((area.right() - bounds_.left()) / cellSize_), 0, columns_ - 1);
    const int cy1 = std::clamp(int((area.top() - bounds_.top()) / cellSize_), 0, rows_ - 1);
    const int cy2 = std::clamp(int((area.bottom() - bounds_.top()) / cellSize_), 0, rows_ - 1);
    for (int cy = cy1; cy <= cy2; ++cy)
        for (int cx = cx1; cx <= cx2; ++cx) {
            const size_t c = size_t(cy) * columns_ + cx;
            for (quint32 k = cellStart_[c]; k < cellStart_[c + 1]; ++k)
                once(cellItems_[k]);
        }
}

qsizetype PreviewLayer::paint(QPainter* painter, const QRectF& area) const
{
    if (!preview_)
        return 0;
    const model::Preview& p = *preview_;
    const QTransform world = painter->worldTransform();
    const double lod = std::sqrt(std::abs(world.determinant()));   // device pixels per scene unit
    QRect device = world.mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (const QPaintDevice* target = painter->device())
        device &= QRect(0, 0, target->width(), target->height());
    if (device.isEmpty() || !(lod > 0))
        return 0;
    // Tiny items: one bit per device pixel of the area, painted in runs afterwards.
    std::vector<bool> dots;
    bool anyDot = false;
    auto dot = [&](QPointF scene) {
        const QPoint d = world.map(scene).toPoint();
        if (!device.contains(d))
            return;
        if (dots.empty())
            dots.assign(size_t(device.width()) * size_t(device.height()), false);
        dots[size_t(d.y() - device.top()) * device.width() + (d.x() - device.left())] = true;
        anyDot = true;
    };

    QColor fill = accent();
    fill.setAlpha(48);
    QPen pen(accent(), 0);   // cosmetic: one pixel at every zoom
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    // The fills are laid without smoothing (several times cheaper): the smoothed
    // outlines drawn over them afterwards cover their edges.
    const bool smooth = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double w = p.width * kPt, h = p.height * kPt;
    const QRectF box = QRectF(-p.locPinX * kPt, p.locPinY * kPt - h, w, h).normalized();
    const bool ellipse = p.geometry == model::Geometry::Ellipse;
    const double tinyCopy = 2 * copyRadius_ * lod;
    QFont font;
    font.setPixelSize(int(kRefPixels));
    bool fontSet = false;
    qsizetype looked = 0;
    // The outlines of copies and lines large enough to show them are gathered and
    // drawn at the end in one go (one list of lines, one path for ellipses), over
    // all the fills: thousands of small outlines cost far more one by one.
    QPainterPath outlines;
    QPainterPath unitEllipse;
    if (ellipse)
        unitEllipse.addEllipse(box);
    std::vector<QLineF> lines;

    query(area, [&](qsizetype i) {
        ++looked;
        if (i < p.copyCount()) {
            const double* c = &p.copies[size_t(3 * i)];
            const QPointF pin = scenePoint(c[0], c[1]);
            if (tinyCopy < kTinyPixels) {
                dot(pin);
                return;
            }
            const double a = -c[2];   // page angles turn anticlockwise; scene Y is down
            const double cs = std::cos(a), sn = std::sin(a);
            if (ellipse) {
                const QTransform t(cs, sn, -sn, cs, pin.x(), pin.y());
                painter->setWorldTransform(t * world);
                painter->drawEllipse(box);
                painter->setWorldTransform(world);
                outlines.addPath(t.map(unitEllipse));
                return;
            }
            auto at = [&](QPointF q) { return QPointF(pin.x() + q.x() * cs - q.y() * sn, pin.y() + q.x() * sn + q.y() * cs); };
            const QPointF corners[4] = {at(box.topLeft()), at(box.topRight()), at(box.bottomRight()), at(box.bottomLeft())};
            painter->drawPolygon(corners, 4);
            for (int k = 0; k < 4; ++k)
                lines.emplace_back(corners[k], corners[(k + 1) % 4]);
            return;
        }
        const qsizetype li = i - p.copyCount();
        if (li < p.lineCount()) {
            const double* l = &p.lines[size_t(4 * li)];
            const QPointF b = scenePoint(l[0], l[1]), e = scenePoint(l[2], l[3]);
            if (std::max(std::abs(e.x() - b.x()), std::abs(e.y() - b.y())) * lod < kTinyPixels)
                dot((b + e) / 2);
            else
                lines.emplace_back(b, e);
            return;
        }
        const qsizetype ti = li - p.lineCount();
        const double* l = &p.letterPlaces[size_t(4 * ti)];
        const QPointF pin = scenePoint(l[0], l[1]);
        const double size = std::abs(l[3]) * kPt;
        if (size * lod < kTinyPixels) {
            dot(pin);
            return;
        }
        QTransform t;
        t.translate(pin.x(), pin.y());
        t.rotateRadians(-l[2]);
        painter->setWorldTransform(t * world);
        // Letters are few: each is drawn whole, smoothed, outline and character.
        painter->setRenderHint(QPainter::Antialiasing, smooth);
        painter->setPen(pen);
        const QRectF square(-size / 2, -size / 2, size, size);
        painter->drawRect(square);
        if (size * lod >= kTextPixels) {
            if (!fontSet) {
                painter->setFont(font);
                fontSet = true;
            }
            painter->scale(size / kRefPixels, size / kRefPixels);
            painter->drawText(QRectF(-kRefPixels / 2, -kRefPixels / 2, kRefPixels, kRefPixels), Qt::AlignCenter,
                              p.letters.at(ti));
        }
        painter->setWorldTransform(world);
        painter->setPen(Qt::NoPen);
        painter->setRenderHint(QPainter::Antialiasing, false);
    });

    painter->setRenderHint(QPainter::Antialiasing, smooth);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    if (!outlines.isEmpty())
        painter->drawPath(outlines);
    if (!lines.empty())
        painter->drawLines(lines.data(), int(std::min<size_t>(lines.size(), INT_MAX)));

    if (anyDot) {
        painter->resetTransform();
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent());
        const int width = device.width();
        for (int y = 0; y < device.height(); ++y) {
            const size_t row = size_t(y) * width;
            for (int x = 0; x < width;) {
                if (!dots[row + x]) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < width && dots[row + end])
                    ++end;
                painter->fillRect(QRect(device.left() + x, device.top() + y, end - x, 1), accent());
                x = end;
            }
        }
    }
    painter->restore();
    return looked;
}
