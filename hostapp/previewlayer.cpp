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
constexpr double kWideReach = 2.0;    // an item reaching more cells than this from its centre is always looked at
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
    columns_ = rows_ = 0;
    reach_ = 0;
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
    bounds_ = QRectF();
    columns_ = rows_ = 0;
    reach_ = 0;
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
    // Copies, usually nearly all the items, by their pins alone: each is its pin give or
    // take copyRadius_.
    const qsizetype copies = p.copyCount();
    const double* c = p.copies.data();
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300, sizeSum = 0;
    if (copies > 0) {
        double px1 = 1e300, py1 = 1e300, px2 = -1e300, py2 = -1e300;
        for (qsizetype i = 0; i < copies; ++i) {
            px1 = std::min(px1, c[3 * i]);
            px2 = std::max(px2, c[3 * i]);
            py1 = std::min(py1, c[3 * i + 1]);
            py2 = std::max(py2, c[3 * i + 1]);
        }
        x1 = px1 * kPt - copyRadius_;
        x2 = px2 * kPt + copyRadius_;
        y1 = -py2 * kPt - copyRadius_;
        y2 = -py1 * kPt + copyRadius_;
        sizeSum = double(copies) * 2 * copyRadius_;
    }
    for (qsizetype i = copies; i < n; ++i) {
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

    // Each item goes in the one cell of its centre (so no item is met twice), and a
    // query looks as far around its area as the farthest-reaching item; one reaching
    // farther than kWideReach cells is looked at always instead.
    const double left = bounds_.left(), top = bounds_.top(), inv = 1 / cellSize_;
    auto cellAt = [&](double x, double y) {
        const quint32 cx = quint32(std::clamp((x - left) * inv, 0.0, double(columns_ - 1)));
        const quint32 cy = quint32(std::clamp((y - top) * inv, 0.0, double(rows_ - 1)));
        return cy * quint32(columns_) + cx;
    };
    constexpr quint32 kWide = UINT32_MAX;
    // The item's cell, and how far it reaches from its centre.
    auto cellOf = [&](qsizetype i, double& half) {
        if (i < copies) {
            half = copyRadius_;
            return cellAt(c[3 * i] * kPt, -c[3 * i + 1] * kPt);
        }
        const QRectF b = itemBounds(i);
        half = std::max(b.width(), b.height()) / 2;
        if (half > kWideReach * cellSize_)
            return kWide;
        return cellAt(b.center().x(), b.center().y());
    };

    // A counting sort by cell: counts, then starts, then each item at its cell's next
    // place, which leaves every start one cell on; shifting them back restores them.
    const size_t cells = size_t(columns_) * size_t(rows_);
    cellStart_.assign(cells + 1, 0);
    double half = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const quint32 cell = cellOf(i, half);
        if (cell != kWide)
            reach_ = std::max(reach_, half);
        if (cell == kWide)
            wide_.push_back(quint32(i));
        else
            ++cellStart_[cell + 1];
    }
    for (size_t k = 1; k <= cells; ++k)
        cellStart_[k] += cellStart_[k - 1];
    cellItems_.resize(cellStart_[cells]);
    size_t nextWide = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (nextWide < wide_.size() && wide_[nextWide] == quint32(i)) {
            ++nextWide;
            continue;
        }
        cellItems_[cellStart_[cellOf(i, half)]++] = quint32(i);
    }
    std::copy_backward(cellStart_.begin(), cellStart_.end() - 1, cellStart_.end());
    cellStart_[0] = 0;
}

template <class Visit>
void PreviewLayer::query(const QRectF& area, Visit&& visit) const
{
    if (!preview_ || columns_ == 0 || !area.intersects(bounds_.adjusted(-1, -1, 1, 1)))
        return;
    for (const quint32 i : wide_)
        if (itemBounds(i).intersects(area))
            visit(qsizetype(i));
    // The cells of the items whose centre lies within reach of the area.
    const QRectF near = area.adjusted(-reach_, -reach_, reach_, reach_);
    // Clamped before the conversion: an area far off the preview is no overflow.
    auto column = [&](double x) { return int(std::clamp((x - bounds_.left()) / cellSize_, 0.0, double(columns_ - 1))); };
    auto row = [&](double y) { return int(std::clamp((y - bounds_.top()) / cellSize_, 0.0, double(rows_ - 1))); };
    const int cx1 = column(near.left()), cx2 = column(near.right());
    const int cy1 = row(near.top()), cy2 = row(near.bottom());
    const model::Preview& p = *preview_;
    const quint32 copies = quint32(p.copyCount());
    const double* c = p.copies.data();
    // A copy meets the area when its box (pin give or take copyRadius_) does.
    const double ax1 = area.left() - copyRadius_, ax2 = area.right() + copyRadius_;
    const double ay1 = area.top() - copyRadius_, ay2 = area.bottom() + copyRadius_;
    for (int cy = cy1; cy <= cy2; ++cy) {
        const size_t rowStart = size_t(cy) * size_t(columns_);
        for (quint32 k = cellStart_[rowStart + size_t(cx1)]; k < cellStart_[rowStart + size_t(cx2) + 1]; ++k) {
            const quint32 i = cellItems_[k];
            if (i < copies) {
                const double x = c[3 * size_t(i)] * kPt, y = -c[3 * size_t(i) + 1] * kPt;
                if (x > ax1 && x < ax2 && y > ay1 && y < ay2)
                    visit(qsizetype(i));
            } else if (itemBounds(i).intersects(area)) {
                visit(qsizetype(i));
            }
        }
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
    // Tiny items: one accent pixel each in an image of the area, laid over it in one go
    // afterwards (a rectangle per run of pixels cost more than all the rest).
    bool anyDot = false;
    const QRgb dotPixel = accent().rgba(); // opaque: premultiplied the same
    QRgb* dotBits = nullptr;
    qsizetype dotStride = 0;
    // A view neither turned nor sheared maps a point by two products.
    const bool straight = world.type() <= QTransform::TxScale;
    const double m11 = world.m11(), m22 = world.m22(), mdx = world.dx(), mdy = world.dy();
    auto dot = [&](QPointF scene) {
        const QPointF f = straight ? QPointF(m11 * scene.x() + mdx, m22 * scene.y() + mdy) : world.map(scene);
        // Checked before it is rounded to whole pixels: far off is no overflow.
        if (!(f.x() > device.left() - 1 && f.x() < device.right() + 1 && f.y() > device.top() - 1
              && f.y() < device.bottom() + 1))
            return;
        const QPoint d = f.toPoint();
        const int x = d.x() - device.left(), y = d.y() - device.top();
        if (x < 0 || y < 0 || x >= device.width() || y >= device.height())
            return;
        if (!anyDot) {
            if (dots_.size() != device.size())
                dots_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
            dots_.fill(Qt::transparent);
            dotBits = reinterpret_cast<QRgb*>(dots_.bits());
            dotStride = dots_.bytesPerLine() / qsizetype(sizeof(QRgb));
            anyDot = true;
        }
        dotBits[qsizetype(y) * dotStride + x] = dotPixel;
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
        painter->drawImage(device.topLeft(), dots_);
    }
    painter->restore();
    return looked;
}
