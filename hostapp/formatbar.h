#pragma once
#include "model/cellengine.h"

#include <QColor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <functional>
#include <optional>

namespace model { class Document; }
class QAction;
class QComboBox;
class QFontComboBox;
class QMenu;

// A button that shows a colour (or that the shapes differ) and offers a palette, the
// colours chosen lately (kept in the settings, shared by every such button) and
// "More colours..." in a drop-down.
class ColourButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kRecentCount = 8;
    explicit ColourButton(const QString& toolTip, QWidget* parent = nullptr);

    // nullopt: the shapes differ (or none is selected).
    void setColour(std::optional<QColor> colour);
    std::optional<QColor> colour() const { return colour_; }
    // As a click on a swatch: the colour goes to the recent ones and is chosen.
    void choose(const QColor& colour);
    static QStringList recentColours();

    // The colour dialog, replaceable so that tests run without modal windows; an
    // invalid colour is a cancel.
    std::function<QColor(const QColor& initial)> askColour;

signals:
    void chosen(const QColor& colour);

private:
    void fillMenu();
    QMenu* menu_;
    std::optional<QColor> colour_;
};

// The format bar: fill, line and text colours, line weight, pattern and ends, font,
// size, bold and italic of the selected shapes. It shows what they share (an empty or
// "?" entry where they differ), follows the selection and every change of the shapes
// (the bus's and undo's too), and writes a choice into every selected shape as one
// undo step named after it. Line ends go to lines only.
//
// It also holds the Format menu's commands: Copy format, Paste format, Set as default.
class FormatBar : public QToolBar {
    Q_OBJECT
public:
    explicit FormatBar(model::Document& document, QWidget* parent = nullptr);

    // Reads the selection now (a timer does it a moment after a change otherwise).
    void refresh();
    // True when the selected shapes hold different values of the cell.
    bool isMixed(model::CellId cell) const { return !shown_[int(cell)].has_value(); }

    ColourButton* fillColour() const { return fillColour_; }
    ColourButton* lineColour() const { return lineColour_; }
    ColourButton* textColour() const { return textColour_; }
    QComboBox* lineWeight() const { return lineWeight_; }
    QComboBox* linePattern() const { return linePattern_; }
    QComboBox* beginArrow() const { return beginArrow_; }
    QComboBox* endArrow() const { return endArrow_; }
    QFontComboBox* font() const { return font_; }
    QComboBox* size() const { return size_; }
    QAction* bold() const { return bold_; }
    QAction* italic() const { return italic_; }

    QAction* copyFormatAction() const { return copyFormat_; }
    QAction* pasteFormatAction() const { return pasteFormat_; }
    QAction* setDefaultAction() const { return setDefault_; }
    bool hasCopiedFormat() const { return !copied_.isEmpty(); }

    void copyFormat();
    void pasteFormat();
    void setAsDefault();

signals:
    // A refusal or a note for the status bar.
    void message(const QString& text);

private:
    // What the selection shares, per cell: the value (the font's family for Char.Font
    // in `font`), nullopt where the shapes differ.
    using Shown = std::array<std::optional<double>, model::kCellCount>;
    void schedule();
    void apply(const QString& text, const model::ShapeFormat& format, bool linesOnly = false);
    void applyCell(const QString& text, model::CellId cell, const QString& formula,
                   std::optional<double> exact = std::nullopt, bool linesOnly = false);
    void applyColour(const QString& text, model::CellId cell, const QColor& colour);
    void applyPoints(const QString& text, model::CellId cell, const QString& typed);
    QList<int> selectedIds(bool linesOnly) const;
    void showCombo(QComboBox* combo, model::CellId cell);
    void showPoints(QComboBox* combo, model::CellId cell);

    model::Document& doc_;
    QTimer timer_;
    Shown shown_{};
    std::optional<QString> family_;
    ColourButton* fillColour_;
    ColourButton* lineColour_;
    ColourButton* textColour_;
    QComboBox* lineWeight_;
    QComboBox* linePattern_;
    QComboBox* beginArrow_;
    QComboBox* endArrow_;
    QFontComboBox* font_;
    QComboBox* size_;
    QAction* bold_;
    QAction* italic_;
    QAction* copyFormat_;
    QAction* pasteFormat_;
    QAction* setDefault_;
    model::ShapeFormat copied_;
};
