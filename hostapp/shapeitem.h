#pragma once
#include "model/shape.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRgb>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <array>
#include <memory>
#include <vector>
#include <optional>

class LongText;
class QPainter;

// Scene units are points (1/72 inch) with Y downward; the page has inches with Y upward.
namespace units {
constexpr double kPointsPerInch = 72.0;
constexpr double kMmPerInch = 25.4;
inline QPointF pageToScene(QPointF inches) { return {inches.x() * kPointsPerInch, -inches.y() * kPointsPerInch}; }
inline QPointF sceneToPage(QPointF scene) { return {scene.x() / kPointsPerInch, -scene.y() / kPointsPerInch}; }
inline double inchesToMm(double in) { return in * kMmPerInch; }
inline double mmToInches(double mm) { return mm / kMmPerInch; }
} // namespace units

// What the canvas draws for one shape: a plain value holding the few numbers it needs,
// copied from the model's Shape (which may change or go away before the canvas catches
// up). Not a scene item: a page of a million shapes keeps a million of these in one
// array, so it stays small; the rarer text parts live apart.
class ShapeItem {
public:
    enum class Mark : unsigned char { None, Selected, Primary };

    explicit ShapeItem(int shapeId = 0) : id_(shapeId) {}

    // How a shape looks beyond its kind: colours, line pattern and ends, corners, font.
    // Unstyled shapes share one default and keep nothing of it.
    struct Style {
        QRgb line = 0xff000000;
        QRgb fill;                   // alpha from the fill's transparency
        QRgb text = 0xff000000;
        unsigned char pattern = 1;   // model::LinePattern
        unsigned char beginEnd = 0;  // model::LineEnd
        unsigned char endEnd = 0;
        bool bold = false;
        bool italic = false;
        float rounding = 0;          // corner radius asked for, points
        QString family;              // empty: the host's own font
        Style();
        bool operator==(const Style&) const = default;
    };
    static const Style& defaultStyle();
    // `fillPattern`, when given, gets the FillPattern cell (1 unless styled).
    static Style styleOf(const model::Shape& shape, double* fillPattern = nullptr);

    // Where and how a shape's text is laid out, text or not: the in-place editor needs
    // it for a shape still without text.
    struct TextFrame {
        QTransform toScene;     // item coordinates to scene
        QRectF box;             // the text box, item coordinates
        double charSize = 0;    // points
        unsigned char hAlign = 1;   // 0 left, 1 centre, 2 right
        unsigned char vAlign = 1;   // 0 top, 1 middle, 2 bottom
        QRgb colour = 0xff000000;
        QString family;         // as Style: empty for the host's own font
        bool bold = false;
        bool italic = false;
    };
    static TextFrame textFrame(const model::Shape& shape);
    // Text is laid out in this font and scaled by charSize / kRefPixels: pixel sizes are
    // whole numbers, character sizes are not.
    static const QFont& referenceFont();
    // The reference font in a shape's family and weight.
    static QFont textFont(const QString& family, bool bold, bool italic);
    static constexpr double kRefPixels = 100.0;
    // How far a line of text in this font ends below its baseline, in font sizes, as
    // the shapes' text is laid out.
    static double textDescent(const QString& family, bool bold, bool italic);

    int shapeId() const { return id_; }
    void setShape(const model::Shape& shape);
    Mark mark() const { return mark_; }
    void setMark(Mark mark) { mark_ = mark; }

    // Scene place of the item's origin (the shape's pin) and its turn in degrees,
    // clockwise on screen.
    QPointF pos() const { return pos_; }
    double rotation() const { return rotation_; }
    QTransform sceneTransform() const;
    // What the item may paint, selection marks included, in scene units.
    QRectF sceneBoundingRect() const { return sceneBounds_; }
    // The outline used for picking, in item coordinates.
    QPainterPath shape() const;
    // The scene rectangle around the outline (not the marks): what a rubber band must hold.
    QRectF outlineSceneRect() const;

    // Shape box (for a line: from begin to end along the x axis) and text box (box
    // less margins), in item coordinates.
    QRectF box() const { return box_; }
    QRectF textBox() const { return hasText() ? extra_->text->box : QRectF(); }

    bool isOneD() const { return oneD_; }
    bool hasLine() const { return line_; }
    bool hasFill() const { return fill_; }
    bool isEllipse() const { return geometry_ == model::Geometry::Ellipse; }
    bool isPath() const { return geometry_ == model::Geometry::Path; }
    // A path shape's outline in item coordinates (empty for other shapes).
    QPainterPath outline() const { return hasOutline() ? extra_->outline->path : QPainterPath(); }
    bool hasText() const { return extra_ && extra_->text; }
    float penWidth() const { return penWidth_; }
    const Style& style() const { return extra_ ? extra_->style : defaultStyle(); }
    // Corner radius of a rectangle, within half its shorter side (scene units).
    double cornerRadius() const;
    // The outline's pen `width` wide in the painter's units (0: a hairline).
    QPen linePen(double width) const;
    QColor fillColour() const { return QColor::fromRgba(style().fill); }
    // The colour of the shape drawn as one block of a few pixels.
    QColor blockColour() const;

    // What a line draws, in item coordinates, with `pen` (its width and cap matter):
    // the stroke from a to b, shortened under its ends, and the ends themselves.
    struct LineEndMark {
        model::LineEnd kind = model::LineEnd::None;
        std::array<QPointF, 3> points{};   // a head's three corners; a dot's centre first
        double radius = 0;                 // a dot's
    };
    struct LineDrawing {
        bool stroke = true;
        QPointF a, b;
        std::vector<LineEndMark> ends;
    };
    LineDrawing lineDrawing(const QPen& pen) const;

    // Draws the shape (not its marks) with the painter set to item coordinates; lod is
    // device pixels per scene unit. Without `withText`, its text is left out.
    void paint(QPainter* painter, double lod, bool withText = true) const;
    void paintMarks(QPainter* painter, double lod) const;

private:
    struct Text {
        QRectF box;
        QString text;
        float charSize = 0;     // points
        unsigned char hAlign = 1;
        unsigned char vAlign = 1;
        QRectF ink;             // what the text covers, in item coordinates
        // A long text's layout, while the shared cache keeps it.
        mutable std::weak_ptr<const LongText> laidOut;
    };
    // A path shape's outline in item coordinates, and the part of it that is filled
    // (its closed subpaths).
    struct Outline {
        QPainterPath path;
        QPainterPath filled;
        bool closed = true;
    };
    // What only some shapes have: text, a style, an outline.
    struct Extra {
        Style style;
        std::optional<Text> text;
        std::optional<Outline> outline;
    };
    bool hasOutline() const { return extra_ && extra_->outline; }
    static Outline outlineOf(const model::Path& path, const QRectF& box);
    void paintOutline(QPainter* painter, const QPen& pen) const;
    void paintLineEnds(QPainter* painter, const QPen& pen, const LineDrawing& drawing) const;

    int id_;
    model::Geometry geometry_ = model::Geometry::Rectangle;
    bool oneD_ = false;
    bool fill_ = true;
    bool line_ = true;
    Mark mark_ = Mark::None;
    float penWidth_ = 0;
    double rotation_ = 0;
    QPointF pos_;
    QRectF box_;
    QRectF sceneBounds_;
    std::unique_ptr<const Extra> extra_;   // only shapes with text or a style
};
