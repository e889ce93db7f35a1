/*
 * Shows the cells of the one selected shape as a table of name, formula, value and unit, with only
 * the formula column editable. Document signals call CellsModel::schedule(), which arms a
 * single-shot timer. Its flush() copies the shape's cells into cells_. When the shape, the page or
 * the drawing differs, it resets the model; otherwise it emits dataChanged. setData() passes an
 * edited formula to the document. A refusal is kept per row in errors_ and attempts_, shown in red
 * and reported through lastError. CellsPanel lays out a note label, the table and an error label,
 * and refreshes them on the model's shownChanged and lastErrorChanged.
 */
#include "cellspanel.h"

#include "model/document.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <numbers>

namespace {

using model::CellId;

constexpr int kRefreshMs = 16;   // one frame, as the canvas
constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72;

// What a cell's value measures, for its unit and the reading in everyday units.
enum class Measure { Length, TextLength, Angle, Plain };

// The default case relies on the order of CellId. Any cell declared at or before BottomMargin and
// not named above is a length shown in inches. Any cell after it shows no unit.
Measure measureOf(CellId c)
{
    switch (c) {
    case CellId::Angle: return Measure::Angle;
    case CellId::CharSize:
    case CellId::LineWeight: return Measure::TextLength;
    case CellId::Rounding: return Measure::Length;
    default:
        // Codes, colours, fractions and the style cells after LineWeight measure nothing.
        return int(c) <= int(CellId::BottomMargin) ? Measure::Length : Measure::Plain;
    }
}

// The table is a fixed list of cells: wide enough for a formula and a full value.
class PanelBody : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {380, 520}; }
};

// Keys on a formula cell are the table's, not the window's shortcuts: a letter starts
// editing even when it is a tool's key (the person writes "EndX*2"), F2 edits instead
// of the shape's text, and Delete or Backspace start an empty formula instead of
// deleting the shape.
class CellsTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    // Accepting ShortcutOverride makes Qt deliver the key to the table as a key press instead of
    // firing a window shortcut. This happens only while no editor is open and the current cell is
    // editable. Shift and Keypad are masked out so capitals and keypad digits still count. A key
    // with Ctrl or Alt still reaches the shortcuts.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride && state() != EditingState
            && (model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
            const bool text = !key->text().isEmpty() && key->text().at(0).isPrint();
            const bool ours = key->key() == Qt::Key_F2 || clears(key->key());
            if (mods == Qt::NoModifier && (text || ours)) {
                event->accept();
                return true;
            }
        }
        return QTableView::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Delete or Backspace opens the editor through the AnyKeyPressed trigger. If edit()
        // refuses, as on a non-formula column, the key falls through to QTableView.
        if (state() != EditingState && event->modifiers() == Qt::NoModifier && clears(event->key())
            && edit(currentIndex(), AnyKeyPressed, event)) {
            // Clearing the editor makes the key start an empty formula rather than trimming the
            // old one; an editor that is not a QLineEdit is left as opened.
            if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(currentIndex())))
                editor->clear();
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    static bool clears(int key) { return key == Qt::Key_Delete || key == Qt::Key_Backspace; }
};

} // namespace

// Six significant digits in the formulas' syntax: the formula beside it has them all.
QString CellsModel::shortNumber(double value) const
{
    // 'G' with precision 6 gives, for example, 0.5 as "0.5" and 1234567 as "1.23457E+06". A comma
    // decimal then turns "0.5" into "0,5".
    QString text = QString::number(value, 'G', 6);
    if (doc_.syntax().decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), doc_.syntax().decimal);
    return text;
}

CellsModel::CellsModel(model::Document& document, QObject* parent)
    : QAbstractTableModel(parent), doc_(document)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &CellsModel::flush);
    connect(&doc_, &model::Document::selectionChanged, this, &CellsModel::schedule);
    connect(&doc_, &model::Document::activePageChanged, this, &CellsModel::schedule);
    // reset_ forces a model reset on the next flush even when the new drawing's page and shape IDs
    // match the ones shown.
    connect(&doc_, &model::Document::contentReset, this, [this] {
        reset_ = true;
        schedule();
    });
    // Changes to any other shape are ignored, so editing elsewhere costs the panel nothing.
    connect(&doc_, &model::Document::shapeChanged, this, [this](int pageId, int shapeId) {
        if (shapeId == shapeId_ && pageId == pageId_)
            schedule();
    });
    flush();
}

void CellsModel::schedule()
{
    // Not restarted by later changes: a steady stream still shows once per frame.
    pending_ = true;
    if (!timer_.isActive())
        timer_.start();
}

void CellsModel::flush()
{
    // A flag, not the timer's state: a single-shot timer is no longer active when it
    // calls this.
    if (!pending_ && !reset_)
        return; // nothing changed since the last look
    // Stopping the timer lets a direct flush, as from setData(), absorb a refresh already queued.
    pending_ = false;
    timer_.stop();
    const QList<int>& selection = doc_.selection();
    const int page = doc_.activePageId();
    // A shape is shown only when exactly one is selected. It is looked up on the active page, and
    // id 0 stands for none.
    const model::Shape* shape = selection.size() == 1 ? doc_.activePage().byId(selection.first()) : nullptr;
    const int id = shape ? shape->id : 0;
    // The selection size is tracked separately because the note reads "n shapes selected" even
    // when no table is shown.
    const bool countChanged = selection.size() != selected_;
    selected_ = static_cast<int>(selection.size());

    // A reset is needed because the row count switches between 0 and kCellCount and the stored
    // refusals belong to the old shape; the error line is cleared with them.
    if (reset_ || id != shapeId_ || page != pageId_) {
        beginResetModel();
        reset_ = false;
        pageId_ = page;
        shapeId_ = id;
        errors_.clear();
        attempts_.clear();
        if (shape) {
            shapeName_ = shape->name;
            for (int i = 0; i < model::kCellCount; ++i)
                cells_[i] = shape->cell(CellId(i));
            fontText_ = shape->textValue(CellId::CharFont);
        }
        endResetModel();
        setLastError({});
        emit shownChanged();
        return;
    }
    // For the same shape, only the values are refreshed. errors_ and attempts_ are kept, so a
    // refused formula stays marked after other cells move.
    bool renamed = false;
    if (shape) {
        renamed = shape->name != shapeName_;
        shapeName_ = shape->name;
        for (int i = 0; i < model::kCellCount; ++i)
            cells_[i] = shape->cell(CellId(i));
        fontText_ = shape->textValue(CellId::CharFont);
        emit dataChanged(index(0, 0), index(model::kCellCount - 1, ColumnCount - 1));
    }
    if (countChanged || renamed)
        emit shownChanged();
}

int CellsModel::rowCount(const QModelIndex& parent) const
{
    // With no shape shown the table has no rows, which is also why data() and setData() test
    // shapeId_.
    return parent.isValid() || shapeId_ == 0 ? 0 : model::kCellCount;
}

int CellsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CellsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name: return tr("Cell");
    case Formula: return tr("Formula");
    case Value: return tr("Value");
    case Unit: return tr("Unit");
    default: return {};
    }
}

Qt::ItemFlags CellsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the Formula column is editable, and CellsTable's key handling depends on that flag.
    if (index.isValid() && index.column() == Formula)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant CellsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || shapeId_ == 0 || index.row() >= model::kCellCount)
        return {};
    const int row = index.row();
    const CellId id = CellId(row);
    const model::Cell& cell = cells_[row];
    const Measure measure = measureOf(id);
    const auto error = errors_.constFind(row);
    const bool refused = error != errors_.constEnd();

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name: return model::cellName(id);
        case Formula: return cell.formula;
        case Value:
            // Colour cells show their colour text and text cells the font text; every other cell
            // shows shortNumber().
            if (model::isColourCell(id))
                return model::colourText(cell.value, doc_.syntax().list);
            if (model::isTextCell(id))
                return fontText_;
            return shortNumber(cell.value);
        case Unit:
            switch (measure) {
            case Measure::Length:
            case Measure::TextLength: return tr("in");
            case Measure::Angle: return tr("rad");
            case Measure::Plain: return QString();
            }
        }
        return {};
    case Qt::EditRole:
        if (index.column() == Formula)
            return attempts_.value(row, cell.formula);
        return data(index, Qt::DisplayRole);
    case Qt::ToolTipRole: {
        if (refused)
            return *error;
        if (index.column() == Formula)
            return cell.formula;
        if (index.column() != Value)
            return {};
        if (model::isTextCell(id))
            return fontText_.isEmpty() ? tr("The host's own font") : fontText_;
        // The full value, and what it measures in everyday units.
        const QString full = doc_.syntax().number(cell.value);
        switch (measure) {
        case Measure::Length: return tr("%1 in = %2 mm").arg(full, shortNumber(cell.value * kMmPerInch));
        case Measure::TextLength: return tr("%1 in = %2 pt").arg(full, shortNumber(cell.value * kPointsPerInch));
        case Measure::Angle:
            return tr("%1 rad = %2°").arg(full, shortNumber(cell.value * 180 / std::numbers::pi));
        case Measure::Plain: return full;
        }
        return {};
    }
    case Qt::DecorationRole:
        // A colour cell stores its RGB value as a double; the cast back to QRgb draws the swatch
        // beside the value.
        if (index.column() == Value && model::isColourCell(id))
            return QColor(QRgb(quint32(cell.value)));
        return {};
    case Qt::BackgroundRole:
        // A refused row is tinted across all its columns, not just the formula.
        if (refused)
            return QBrush(QColor(255, 205, 205));
        return {};
    case Qt::ForegroundRole:
        if (refused)
            return QBrush(QColor(140, 0, 0));
        return {};
    default:
        return {};
    }
}

bool CellsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != Formula || shapeId_ == 0)
        return false;
    if (reset_) {
        // A flush here resets the model to the new drawing, so the edit is dropped rather than
        // written to a shape that shares the old ID.
        flush(); // another drawing is open: an ID shown here may now name another shape
        return false;
    }
    const int row = index.row();
    const QString text = value.toString().trimmed();
    // The comparison is made after trimming, so added spaces alone count as unchanged.
    if (text == cells_[row].formula) {
        // Unchanged: no empty undo step; a refusal shown on the row is withdrawn.
        if (errors_.remove(row)) {
            attempts_.remove(row);
            emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
            setLastError({});
        }
        return false;
    }
    const QString name = model::cellName(CellId(row));
    try {
        // The person sees the formula they replace, a GUARD(...) included: like a
        // typed formula elsewhere, it goes in as written.
        doc_.setFormula(pageId_, shapeId_, name, text, true);
    } catch (const model::Error& e) {
        // The row names the cell already: "cell Width: " is left off the reason.
        QString reason = e.message();
        // For example, "cell Width: unknown name" is stored as "unknown name" for the tooltip,
        // while the error line puts the name back in front.
        const QString prefix = QLatin1String("cell ") + name + QLatin1String(": ");
        if (reason.startsWith(prefix))
            reason.remove(0, prefix.size());
        errors_.insert(row, reason);
        attempts_.insert(row, text);
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
        setLastError(tr("%1 was not changed: %2").arg(name, reason));
        return false;
    }
    // On success the row's refusal and attempt are dropped before the flush, so the refreshed row
    // is no longer tinted.
    errors_.remove(row);
    attempts_.remove(row);
    setLastError({});
    flush(); // the new values at once, and the cells the formula moved
    return true;
}

void CellsModel::setLastError(const QString& text)
{
    // The signal is emitted only on a real change, so repeated clears do not touch the label.
    if (text == lastError_)
        return;
    lastError_ = text;
    emit lastErrorChanged();
}

// --- the dock ----------------------------------------------------------------

CellsPanel::CellsPanel(model::Document& document, QWidget* parent)
    : QDockWidget(tr("Cells"), parent), doc_(document)
{
    // QMainWindow::saveState() and restoreState() find the dock by its object name.
    setObjectName(QStringLiteral("cellsPanel"));
    toggleViewAction()->setText(tr("&Cells panel"));
    model_ = new CellsModel(doc_, this);

    auto* body = new PanelBody(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    note_ = new QLabel(body);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table_ = new CellsTable(body);
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing start an edit. CellsTable makes sure letters that are also tool
    // keys arrive as key presses.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(CellsModel::Name, QHeaderView::ResizeToContents);
    // Formula takes the spare width, and the other columns size to their contents.
    header->setSectionResizeMode(CellsModel::Formula, QHeaderView::Stretch);
    header->setSectionResizeMode(CellsModel::Value, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(CellsModel::Unit, QHeaderView::ResizeToContents);
    error_ = new QLabel(body);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    // The error label stays hidden until the model reports an error.
    error_->hide();
    layout->addWidget(note_);
    layout->addWidget(table_, 1);
    layout->addWidget(error_);
    setWidget(body);

    connect(model_, &CellsModel::shownChanged, this, &CellsPanel::updateNote);
    connect(model_, &CellsModel::lastErrorChanged, this, &CellsPanel::updateError);
    updateNote();
}

void CellsPanel::updateNote()
{
    // The note names the shown shape, or says that none or several are selected.
    const int count = model_->selectedCount();
    if (model_->shapeId() != 0) {
        note_->setText(tr("%1 (ID %2)").arg(model_->shapeName()).arg(model_->shapeId()));
    } else if (count == 0) {
        note_->setText(tr("No shape selected"));
    } else {
        note_->setText(tr("%n shapes selected", nullptr, count));
    }
    // The table is hidden whenever no single shape is shown, leaving only the note.
    table_->setVisible(model_->shapeId() != 0);
}

void CellsPanel::updateError()
{
    error_->setText(model_->lastError());
    // An empty message hides the label, so the table gets the space back.
    error_->setVisible(!model_->lastError().isEmpty());
}

QString CellsPanel::noteText() const
{
    return note_->text();
}

QString CellsPanel::errorText() const
{
    // isVisible() is also false while the dock itself is hidden, so this returns an empty string
    // then.
    return error_->isVisible() ? error_->text() : QString();
}
