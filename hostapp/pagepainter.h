#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <vector>

class PageItems;
class QPainter;

// Painting what the canvas shows, given what to paint: the sheet, its grid and the
// shapes. The painter is set to scene units.
namespace pagepainter {

// Paints the items in `visible` (drawing order) of `items`; those of the shapes in
// `moving` moved by `offset` scene units; with `marks`, their selection marks on top.
// Shapes of a few device pixels are blocks filled in runs, unturned rectangles and
// ellipses in an evenly scaled view are drawn in device coordinates, the rest as items.
// The text of shape `textless` is left out (it is being edited in place).
void paintShapes(QPainter* painter, const PageItems& items, const std::vector<int>& visible, const QList<int>& moving,
                 QPointF offset, bool marks, int textless = 0);

// While one lives, shapes are painted at their true sizes, as on paper: a line
// thinner than a pixel and a half is not widened to a hairline, a shape of a few
// pixels is not a block. A picture of the page (an export) is made in one.
class TrueSizes {
public:
    TrueSizes();
    ~TrueSizes();
    TrueSizes(const TrueSizes&) = delete;
    TrueSizes& operator=(const TrueSizes&) = delete;
    static bool active();
};

// Draws the shapes of `items` in `source` (scene units) scaled evenly into the corner
// of `target`, without marks; with `only`, just those shapes.
void render(QPainter* painter, PageItems& items, const QRectF& target, const QRectF& source,
            const QSet<int>* only = nullptr);

// The desk over `rect`, and the sheet on it with a shadow `shadow` scene units off.
void paintSheet(QPainter* painter, const QRectF& rect, const QRectF& sheet, double shadow);
// Grid lines `step` scene units apart on the sheet, within `rect`.
void paintGrid(QPainter* painter, const QRectF& rect, const QRectF& sheet, double step);

} // namespace pagepainter
