#pragma once
#include "model/shape.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPointF>
#include <QString>

// Scene units are points (1/72 inch) with Y downward; the page has inches with Y upward.
namespace units {
constexpr double kPointsPerInch = 72.0;
constexpr double kMmPerInch = 25.4;
inline QPointF pageToScene(QPointF inches) { return {inches.x() * kPointsPerInch, -inches.y() * kPointsPerInch}; }
inline QPointF sceneToPage(QPointF scene) { return {scene.x() / kPointsPerInch, -scene.y() / kPointsPerInch}; }
inline double inchesToMm(double in) { return in * kMmPerInch; }
inline double mmToInches(double mm) { return mm / kMmPerInch; }
} // namespace units

// The scene of one page. Selection marks are hidden while exporting.
class PageScene : public QGraphicsScene {
public:
    using QGraphicsScene::QGraphicsScene;
    bool marksVisible = true;
};

// One shape of the page, drawn from a copy of the few values it needs (not the model's
// Shape, which may change or go away before the canvas catches up).
class ShapeItem : public QGraphicsItem {
public:
    enum class Mark : unsigned char { None, Selected, Primary };
    enum { Type = UserType + 1 };

    explicit ShapeItem(int shapeId);

    int shapeId() const { return id_; }
    void setShape(const model::Shape& shape);
    Mark mark() const { return mark_; }
    void setMark(Mark mark);

    int type() const override { return Type; }
    QRectF boundingRect() const override { return bounds_; }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Text box (box less margins) in item coordinates; for tests of the layout.
    QRectF textBox() const { return textBox_; }
    QRectF box() const { return box_; }

private:
    int id_;
    model::Geometry geometry_ = model::Geometry::Rectangle;
    bool oneD_ = false;
    bool fill_ = true;
    bool line_ = true;
    Mark mark_ = Mark::None;
    unsigned char hAlign_ = 1;
    unsigned char vAlign_ = 1;
    float penWidth_ = 0;
    float charSize_ = 0;        // points
    QRectF box_;                // shape box (for a line: from begin to end along the x axis)
    QRectF textBox_;
    QRectF bounds_;
    QString text_;
};
