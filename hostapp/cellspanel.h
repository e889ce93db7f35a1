#pragma once
#include "model/shape.h"

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QHash>
#include <QTimer>
#include <array>

namespace model { class Document; }
class QLabel;
class QTableView;

// The cells of the window's selected shape, one row per cell in the bus's CellNames
// order: name, formula, value and the unit of the value. Cells at their default are
// listed like the others; a colour's value shows as RGB(...) beside a swatch, the font
// cell's as its text.
//
// Only the shown shape is read: a change of any other shape costs one comparison, and
// changes are applied together a frame later (flush() does it at once), so a build of
// thousands of copies does not redraw the table for each one.
//
// A formula is edited in place and written as one undo step. A refused write (a bad
// formula, a circular reference, a value out of range, an add-on's open undo step)
// leaves the drawing as it was and marks the cell's row with the reason.
class CellsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Formula, Value, Unit, ColumnCount };

    explicit CellsModel(model::Document& document, QObject* parent = nullptr);

    int shapeId() const { return shapeId_; }      // 0 when no single shape is shown
    const QString& shapeName() const { return shapeName_; }
    int selectedCount() const { return selected_; }
    // The reason the last edit was refused; empty once an edit succeeds.
    const QString& lastError() const { return lastError_; }
    QString rowError(int row) const { return errors_.value(row); }
    int rowOf(model::CellId cell) const { return static_cast<int>(cell); }

    // Applies pending document changes now (a timer does it otherwise).
    void flush();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The shown shape or the number of selected shapes changed.
    void shownChanged();
    void lastErrorChanged();

private:
    void schedule();
    QString shortNumber(double value) const;
    void setLastError(const QString& text);

    model::Document& doc_;
    QTimer timer_;
    bool reset_ = true;          // the drawing was replaced: the shown shape is read anew
    bool pending_ = false;       // a change came since the last flush
    int pageId_ = 0;
    int shapeId_ = 0;
    int selected_ = 0;
    QString shapeName_;
    std::array<model::Cell, model::kCellCount> cells_;
    QString fontText_;               // the text cell's text, unquoted
    QHash<int, QString> errors_;     // row: why its last edit was refused
    QHash<int, QString> attempts_;   // row: the refused text, offered again for editing
    QString lastError_;
};

// A dock listing the selected shape's cells (CellsModel in a table), with a note above
// naming the shape or saying why none is shown, and the last refusal below.
class CellsPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit CellsPanel(model::Document& document, QWidget* parent = nullptr);

    CellsModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QString noteText() const;
    QString errorText() const;   // empty while no refusal is shown

private:
    void updateNote();
    void updateError();

    model::Document& doc_;
    CellsModel* model_;
    QTableView* table_;
    QLabel* note_;
    QLabel* error_;
};
