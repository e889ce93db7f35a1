#pragma once
#include "model/preview.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <memory>
#include <vector>

class QPainter;

// A construction preview on the canvas: the items of a model::Preview in flat arrays,
// a bucket grid over their bounds, and the painting of those meeting an exposed area,
// above the shapes, as "not yet made" (a thin accent outline with a translucent fill).
// Items of a few device pixels are painted as one pixel block each, at most once per
// pixel, so a million of them cost about what a million small shapes cost.
class PreviewLayer {
public:
    static QColor accent() { return QColor(0, 120, 215); }

    void set(std::shared_ptr<const model::Preview> preview);
    void clear();
    bool isEmpty() const { return !preview_; }
    const model::Preview* preview() const { return preview_.get(); }
    int pageId() const { return preview_ ? preview_->pageId : 0; }
    // Scene area (points, Y down) every item lies in; empty without a preview.
    QRectF bounds() const { return bounds_; }

    // Paints the items meeting `area` (scene units); the painter is set to scene units.
    // Returns how many items were looked at (for tests and benchmarks).
    qsizetype paint(QPainter* painter, const QRectF& area) const;

    // Scene bounds of item i (copies first, then lines, then letters): conservative.
    QRectF itemBounds(qsizetype i) const;

private:
    void buildIndex();
    template <class Visit>
    void query(const QRectF& area, Visit&& visit) const;

    std::shared_ptr<const model::Preview> preview_;
    double copyRadius_ = 0;   // points: the farthest box corner from the pin
    QRectF bounds_;
    // The bucket grid: cell c = cy * columns_ + cx holds the items centred in it,
    // cellItems_[cellStart_[c] .. cellStart_[c + 1]); a row's cells are consecutive.
    double cellSize_ = 1;
    int columns_ = 0, rows_ = 0;
    double reach_ = 0;           // how far from its centre any item in the grid reaches
    std::vector<quint32> cellStart_;
    std::vector<quint32> cellItems_;
    std::vector<quint32> wide_;  // items reaching many cells, always looked at
    mutable QImage dots_;        // paint's pixels of tiny items, kept for its memory
};
