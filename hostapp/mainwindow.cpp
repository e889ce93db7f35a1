/*
 * Main window of a drawing editor: it lays out the canvas, a page tab strip, status labels, a dock
 * and toolbars around one shared model::Document, and turns menu and tab actions into document
 * calls. Dialogs are reached only through the function members askLine, askPath, showError,
 * askSaveChanges and askPrinter, filled in by the constructor, so each command asks through them.
 * Commands record the document's identity before a dialog and pass it to sameDrawing afterwards,
 * dropping the answer if the drawing was replaced meanwhile. Document failures arrive as
 * model::Error and are shown by report, which returns false. The file path, read-only flag and
 * recent list change only after a load or save returns without throwing.
 */
#include "mainwindow.h"

#include <malloc.h>

#include "addonwindow.h"
#include "canvas.h"
#include "cellspanel.h"
#include "formatbar.h"
#include "model/document.h"
#include "model/fileformat.h"
#include "model/svgimport.h"
#include "pageexport.h"
#include "recentfiles.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Keys for values kept in QSettings between sessions: the shape limit is read by storedShapeLimit
// and written by editShapeLimit, the view keys by addGridToggle, and the window state by the
// constructor and closeEvent.
const QString kShapeLimitKey = QStringLiteral("limits/maxShapes");
const QString kWindowStateKey = QStringLiteral("window/state");
const QString kShowGridKey = QStringLiteral("view/showGrid");
const QString kShowPreviewsKey = QStringLiteral("view/showPreviews");
const QString kSnapToGridKey = QStringLiteral("view/snapToGrid");
// Upper bound for the shape limit, used both when reading settings and when checking the dialog's
// answer; the accepted range is 1 to this value.
constexpr qint64 kMaxShapeLimit = 2'000'000'000;
QString drawingFilter()
{
    // Used by Save as only; Open uses openFilter, which also admits SVG.
    return QCoreApplication::translate("MainWindow", "Chertezh drawings (*.chz);;All files (*)");
}
// Open also takes SVG images: each opens as a new untitled drawing.
QString openFilter()
{
    return QCoreApplication::translate("MainWindow",
                                       "Drawings and SVG images (*.chz *.svg);;Chertezh drawings (*.chz);;"
                                       "SVG images (*.svg);;All files (*)");
}
// Compares only the part after the last dot, ignoring case: "a.SVG" counts, "a.svg.chz" does not.
bool isSvgPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
}
constexpr int kReplacedMessageMs = 10000;   // long enough to read after closing a dialog

// Adds the suffix only when the name has none: "plan" becomes "plan.chz", "plan.old" stays as it
// is.
QString withSuffix(QString path, const QString& suffix)
{
    // An empty path (a cancelled dialog) is returned empty, so callers can still test isEmpty on
    // the result.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    return path;
}

// A drawing Save cannot write in place: the file, or its folder (a save writes a new
// file beside it and renames it over the old one). A file no one may write counts
// too when the system would let the administrator write it anyway.
bool cannotWriteInPlace(const QString& path)
{
    const QFileInfo file(path);
    // A path that does not exist yet counts as writable, so a first save to a new name goes ahead.
    if (!file.exists())
        return false;
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !file.isWritable() || !(file.permissions() & anyWrite) || !QFileInfo(file.absolutePath()).isWritable();
}
} // namespace

MainWindow::MainWindow(model::Document& document, QWidget* parent)
    : QMainWindow(parent), doc_(document)
{
    // The add-on is looked for in the folder of the running executable; addonPath joins its name
    // to this.
    addonDirectory = QCoreApplication::applicationDirPath();
    canvas_ = new Canvas(doc_, this);
    recent_ = new RecentFiles(QString(), this);

    // The tab strip sits under the canvas, tabs keep their natural width, and right-clicks are
    // handled by the customContextMenuRequested handler below.
    tabs_ = new QTabBar(this);
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    tabs_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* addPageButton = new QToolButton(this);
    addPageButton->setText(QStringLiteral("+"));
    addPageButton->setToolTip(tr("Add a page"));
    addPageButton->setAutoRaise(true);
    connect(addPageButton, &QToolButton::clicked, this, &MainWindow::addPage);

    // Shown by rebuildTabs only when there are more pages than tabs.
    pageRangeLabel_ = new QLabel(this);
    pageRangeLabel_->hide();
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->addWidget(tabs_);
    tabRow->addWidget(addPageButton);
    tabRow->addWidget(pageRangeLabel_);
    tabRow->addStretch(1);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the canvas all spare height; the tab row keeps its own height.
    layout->addWidget(canvas_, 1);
    layout->addLayout(tabRow);
    setCentralWidget(central);

    pointerLabel_ = new QLabel(this);
    pointerLabel_->setMinimumWidth(200);
    selectionLabel_ = new QLabel(this);
    automationLabel_ = new QLabel(this);
    heldLabel_ = new QLabel(this);
    // Hidden until updateHeldNote finds an add-on's undo step open.
    heldLabel_->setStyleSheet(QStringLiteral("QLabel { color: #a04000; }"));
    heldLabel_->hide();
    statusBar()->addWidget(selectionLabel_, 1);
    statusBar()->addWidget(heldLabel_);
    pickHint_ = new PickHint(statusBar(), canvas_, this);
    statusBar()->addPermanentWidget(automationLabel_);
    statusBar()->addPermanentWidget(pointerLabel_);

    // Returns nullopt on Cancel, so callers can tell a cancelled dialog from an empty answer.
    askLine = [this](const QString& title, const QString& label, const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, label, QLineEdit::Normal, initial, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    // Starts in the current file's folder, or the home folder when untitled; offeredPath_, set
    // only by askPathOffering, takes precedence. forSaving picks the save or the open dialog;
    // either returns an empty string on Cancel.
    askPath = [this](const QString& title, const QString& filter, bool forSaving) {
        QString dir = filePath_.isEmpty() ? QDir::homePath() : QFileInfo(filePath_).absolutePath();
        if (!offeredPath_.isEmpty())
            dir = offeredPath_;
        return forSaving ? QFileDialog::getSaveFileName(this, title, dir, filter)
                         : QFileDialog::getOpenFileName(this, title, dir, filter);
    };
    showError = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };
    // Returns the button pressed; Save is the default, so Enter saves.
    askSaveChanges = [this](const QString& text) {
        QMessageBox box(QMessageBox::Question, tr("Unsaved changes"), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Save);
        // Qt's own word for Discard reads badly in some languages (Russian "Отклонить").
        box.button(QMessageBox::Discard)->setText(tr("Do&n't save"));
        // With standard buttons exec returns the chosen StandardButton, so the cast keeps its
        // value.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    askPrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(tr("Print"));
        return dialog.exec() == QDialog::Accepted;
    };

    // Canvas positions come in inches and are shown in millimetres with one decimal in the user's
    // locale: a point at 1 inch shows as 25.4 mm.
    connect(canvas_, &Canvas::pointerMoved, this, [this](QPointF p) {
        const QLocale locale;
        pointerLabel_->setText(tr("X %1 mm   Y %2 mm")
                                   .arg(locale.toString(units::inchesToMm(p.x()), 'f', 1),
                                        locale.toString(units::inchesToMm(p.y()), 'f', 1)));
    });
    connect(canvas_, &Canvas::refreshed, this, &MainWindow::updateSelectionLabel);
    // Canvas messages stay five seconds in the status bar.
    connect(canvas_, &Canvas::message, this, [this](const QString& text) { statusBar()->showMessage(text, 5000); });

    // syncingTabs_ is set while rebuildTabs moves the current tab, so its own changes don't go
    // back to the document; index is negative when the bar is empty.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (syncingTabs_ || index < 0)
            return;
        const int id = tabPageId(index);
        // Only a real change reaches the document, and a refusal is shown through report.
        if (id != doc_.activePageId())
            report(tr("Page"), [&] { doc_.setActivePage(id); });
    });
    // A double-click on empty bar space gives -1 and does nothing.
    connect(tabs_, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index >= 0)
            renamePage(tabPageId(index));
    });
    // Add page is always offered; rename and delete only over a tab, and delete is disabled while
    // a single page remains.
    connect(tabs_, &QTabBar::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int index = tabs_->tabAt(pos);
        QMenu menu(this);
        menu.addAction(tr("Add page"), this, &MainWindow::addPage);
        if (index >= 0) {
            const int id = tabPageId(index);
            menu.addAction(tr("Rename page..."), this, [this, id] { renamePage(id); });
            menu.addAction(tr("Delete page"), this, [this, id] { deletePage(id); })
                ->setEnabled(doc_.pages().size() > 1);
        }
        // Its entries name pages of this drawing: it closes when another replaces it.
        connect(&doc_, &model::Document::contentReset, &menu, &QMenu::close);
        menu.exec(tabs_->mapToGlobal(pos));
    });
    // The tab strip is reconciled whenever the page list changes, the content is replaced or
    // another page becomes active.
    connect(&doc_, &model::Document::pagesChanged, this, &MainWindow::rebuildTabs);
    connect(&doc_, &model::Document::contentReset, this, &MainWindow::rebuildTabs);
    connect(&doc_, &model::Document::activePageChanged, this, &MainWindow::showActivePageTab);
    connect(&doc_, &model::Document::modifiedChanged, this, &MainWindow::updateTitle);
    connect(&doc_, &model::Document::undoScopeChanged, this, &MainWindow::updateHeldNote);

    cellsPanel_ = new CellsPanel(doc_, this);
    addDockWidget(Qt::RightDockWidgetArea, cellsPanel_);

    formatBar_ = new FormatBar(doc_, this);
    connect(formatBar_, &FormatBar::message, this, [this](const QString& text) { statusBar()->showMessage(text, 5000); });
    buildMenus();
    // Called after buildMenus because the toolbars and dock it restores must already exist under
    // their object names.
    restoreState(QSettings().value(kWindowStateKey).toByteArray());
    rebuildTabs();
    updateTitle();
    updateSelectionLabel();
    pointerLabel_->setText(tr("X — mm   Y — mm"));
    resize(1100, 760);
}

MainWindow::~MainWindow() = default;

// Builds every menu and toolbar; run once from the constructor, before the saved window state is
// restored.
void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&New"), QKeySequence::New, this, &MainWindow::fileNew);
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &MainWindow::fileOpen);
    // A recent entry goes through fileOpenPath, with the same undo-step and unsaved-changes checks
    // as Open but no file dialog.
    recent_->attach(file->addMenu(tr("Open &recent")), [this](const QString& path) { fileOpenPath(path); });
    file->addAction(tr("&Save"), QKeySequence::Save, this, &MainWindow::fileSave);
    file->addAction(tr("Save &as..."), QKeySequence(QStringLiteral("Ctrl+Shift+S")), this, &MainWindow::fileSaveAs);
    file->addSeparator();
    file->addAction(tr("&Import SVG..."), this, &MainWindow::fileImportSvg);
    file->addAction(tr("Export page as S&VG..."), this, &MainWindow::fileExportSvg);
    file->addAction(tr("Export page as &PNG..."), this, &MainWindow::fileExportPng);
    file->addAction(tr("Export page as P&DF..."), this, &MainWindow::fileExportPdf);
    file->addSeparator();
    file->addAction(tr("&Print..."), QKeySequence::Print, this, &MainWindow::filePrint);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // Actions made by the document's undo stack enable themselves and show the next command's
    // text.
    QAction* undo = doc_.undoStack()->createUndoAction(this, tr("&Undo"));
    undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    QAction* redo = doc_.undoStack()->createRedoAction(this, tr("&Redo"));
    redo->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))});
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    edit->addAction(tr("Cu&t"), QKeySequence::Cut, canvas_, &Canvas::cutSelection);
    edit->addAction(tr("&Copy"), QKeySequence::Copy, canvas_, &Canvas::copySelection);
    edit->addAction(tr("&Paste"), QKeySequence::Paste, canvas_, &Canvas::paste);
    edit->addAction(tr("D&uplicate"), QKeySequence(QStringLiteral("Ctrl+D")), canvas_, &Canvas::duplicateSelection);
    edit->addAction(tr("&Delete"), QKeySequence::Delete, canvas_, &Canvas::deleteSelection);
    edit->addAction(tr("Select &all"), QKeySequence::SelectAll, canvas_, &Canvas::selectAll);
    edit->addAction(tr("Edit &text"), QKeySequence(Qt::Key_F2), canvas_, &Canvas::editText);
    // Disabled until updateHeldNote sees an add-on's step open.
    endHeldStepAction_ = edit->addAction(tr("&End the add-on's undo step"), this, &MainWindow::endHeldStep);
    endHeldStepAction_->setEnabled(false);
    edit->addSeparator();
    edit->addAction(tr("Shape &limit..."), this, &MainWindow::editShapeLimit);

    QMenu* arrange = menuBar()->addMenu(tr("&Arrange"));
    canvas_->addStackActions(arrange);
    arrange->addSeparator();
    canvas_->addGroupActions(arrange);
    arrange->addSeparator();
    canvas_->addArrangeActions(arrange);

    QMenu* format = menuBar()->addMenu(tr("F&ormat"));
    format->addAction(formatBar_->copyFormatAction());
    format->addAction(formatBar_->pasteFormatAction());
    format->addSeparator();
    format->addAction(formatBar_->setDefaultAction());

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // Zoom out uses the reciprocal factor, so zooming in and then out returns to the same scale.
    view->addAction(tr("Zoom &in"), QKeySequence::ZoomIn, this, [this] { canvas_->zoomBy(1.25); });
    view->addAction(tr("Zoom &out"), QKeySequence::ZoomOut, this, [this] { canvas_->zoomBy(1 / 1.25); });
    view->addAction(tr("&Fit page"), QKeySequence(QStringLiteral("Ctrl+0")), canvas_, &Canvas::fitPage);
    view->addAction(tr("&Actual size"), QKeySequence(QStringLiteral("Ctrl+1")), canvas_, &Canvas::resetZoom);
    view->addSeparator();
    // Each toggle applies its stored value at startup and writes it back when the user changes it.
    addGridToggle(view, tr("Show &grid"), kShowGridKey, [this] { return canvas_->showGrid(); },
                  [this](bool on) { canvas_->setShowGrid(on); });
    addGridToggle(view, tr("&Snap to grid"), kSnapToGridKey, [this] { return canvas_->snapToGrid(); },
                  [this](bool on) { canvas_->setSnapToGrid(on); });
    addGridToggle(view, tr("Show construction &previews"), kShowPreviewsKey, [this] { return canvas_->showPreviews(); },
                  [this](bool on) { canvas_->setShowPreviews(on); });
    view->addSeparator();
    view->addAction(cellsPanel_->toggleViewAction());
    view->addAction(formatBar_->toggleViewAction());

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    QToolBar* toolBar = addToolBar(tr("Tools"));
    toolBar->setObjectName(QStringLiteral("tools"));
    toolGroup_ = new QActionGroup(this);
    // Each tool's enum value is kept as the action's data, so the toolChanged handler can find its
    // action.
    const struct { Canvas::Tool tool; QString text; QString key; } toolList[] = {
        {Canvas::Tool::Select, tr("Select"), QStringLiteral("V")},
        {Canvas::Tool::Rectangle, tr("Rectangle"), QStringLiteral("R")},
        {Canvas::Tool::Ellipse, tr("Ellipse"), QStringLiteral("E")},
        {Canvas::Tool::Line, tr("Line"), QStringLiteral("L")},
        {Canvas::Tool::Text, tr("Text"), QStringLiteral("T")},
        {Canvas::Tool::Polyline, tr("Polyline"), QStringLiteral("P")},
        {Canvas::Tool::Curve, tr("Curve"), QStringLiteral("C")},
    };
    for (const auto& entry : toolList) {
        QAction* action = tools->addAction(entry.text);
        action->setShortcut(QKeySequence(entry.key));
        action->setCheckable(true);
        // The starting checkmark follows the canvas's current tool.
        action->setChecked(entry.tool == canvas_->tool());
        action->setData(static_cast<int>(entry.tool));
        toolGroup_->addAction(action);
        toolBar->addAction(action);
        const Canvas::Tool tool = entry.tool;
        connect(action, &QAction::triggered, canvas_, [this, tool] { canvas_->setTool(tool); });
    }
    // Keeps the checkmark in step when the tool changes other than through these actions; the
    // exclusive action group unchecks the previous one.
    connect(canvas_, &Canvas::toolChanged, this, [this](Canvas::Tool tool) {
        for (QAction* action : toolGroup_->actions())
            if (action->data().toInt() == static_cast<int>(tool))
                action->setChecked(true);
    });

    QMenu* pages = menuBar()->addMenu(tr("&Page"));
    pages->addAction(tr("&Add page"), this, &MainWindow::addPage);
    // Rename and delete in this menu act on the active page.
    pages->addAction(tr("&Rename page..."), this, [this] { renamePage(doc_.activePageId()); });
    pages->addAction(tr("&Delete page"), this, [this] { deletePage(doc_.activePageId()); });
    pages->addSeparator();
    pages->addAction(tr("&Next page"), QKeySequence(QStringLiteral("Ctrl+PgDown")), this, [this] { stepPage(1); });
    pages->addAction(tr("&Previous page"), QKeySequence(QStringLiteral("Ctrl+PgUp")), this, [this] { stepPage(-1); });
    // Ctrl+G groups, as in other drawing programs.
    pages->addAction(tr("&Go to page..."), QKeySequence(QStringLiteral("Ctrl+Alt+G")), this, &MainWindow::goToPage);
    canvas_->pageActions = pages->actions();

    QMenu* addons = menuBar()->addMenu(tr("&Add-ons"));
    // The same action appears in the menu and on the tools toolbar.
    QAction* massiv = addons->addAction(tr("&Arrays and text on arc (massiv)"), this, &MainWindow::startAddon);
    toolBar->addSeparator();
    toolBar->addAction(massiv);
    // A row of its own under the tools: together they are wider than the window.
    addToolBarBreak();
    addToolBar(formatBar_);
}

// A checkable View entry for a grid setting, kept in the settings and following the canvas.
void MainWindow::addGridToggle(QMenu* menu, const QString& text, const QString& key, const std::function<bool()>& get,
                               const std::function<void(bool)>& set)
{
    set(QSettings().value(key, get()).toBool());
    // By this point the stored value, or the canvas's own value when none is stored, has been
    // applied, so the checkmark starts from what the canvas holds.
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(get());
    // Only a user toggle writes the setting; a change reported by the canvas updates the checkmark
    // alone.
    connect(action, &QAction::triggered, this, [key, set](bool on) {
        set(on);
        QSettings().setValue(key, on);
    });
    // With the action as context object, the connection ends when the action is destroyed.
    connect(canvas_, &Canvas::gridChanged, action, [action, get] { action->setChecked(get()); });
}

// --- titles and labels -----------------------------------------------------

void MainWindow::updateTitle()
{
    // Untitled drawings have no path; otherwise only the file name is shown, not its folder.
    const QString name = filePath_.isEmpty() ? tr("Untitled") : QFileInfo(filePath_).fileName();
    // The "[*]" placeholder shows the modified marker whenever setWindowModified is true.
    setWindowTitle(readOnly_ ? tr("%1 (read-only)[*] — Chertezh").arg(name) : tr("%1[*] — Chertezh").arg(name));
    setWindowModified(doc_.isModified());
}

// While an add-on's undo step is open the window's own edits are refused by the
// document; this note says why, for as long as it lasts.
void MainWindow::updateHeldNote()
{
    // The window acts as the empty client; the signal may come during the client's call.
    const bool held = doc_.undoScopeDepth() > 0 && !doc_.undoScopeOwner().isEmpty();
    // The action exists only once buildMenus has run.
    if (endHeldStepAction_)
        endHeldStepAction_->setEnabled(held);
    if (held) {
        // The step's text is cut to 60 characters so a long name cannot stretch the status bar.
        heldLabel_->setText(tr("An add-on is making the step \"%1\": editing here is paused until it ends "
                                "(or Edit > End the add-on's undo step)")
                                .arg(doc_.undoScopeText().left(60)));
        heldLabel_->show();
    } else {
        heldLabel_->clear();
        heldLabel_->hide();
    }
}

void MainWindow::endHeldStep()
{
    // Closes every scope of the current owner; a step owned by the window itself has an empty
    // owner and is not closed here.
    if (doc_.undoScopeDepth() > 0 && !doc_.undoScopeOwner().isEmpty())
        doc_.closeUndoScopesOf(doc_.undoScopeOwner());
}

QString MainWindow::heldText() const
{
    // Empty while no step is held, rather than the label's last text.
    return heldLabel_->isVisible() ? heldLabel_->text() : QString();
}

QString MainWindow::selectionText() const { return selectionLabel_->text(); }
QString MainWindow::pointerText() const { return pointerLabel_->text(); }

void MainWindow::updateSelectionLabel()
{
    // The first selected id is the primary one and is looked up on the active page; if it is not
    // found the name part is left empty.
    const QList<int>& selection = doc_.selection();
    if (selection.isEmpty()) {
        selectionLabel_->setText(tr("Nothing selected"));
        return;
    }
    const model::Shape* primary = doc_.activePage().byId(selection.first());
    const QString who = primary ? tr("%1 (ID %2)").arg(primary->name).arg(primary->id) : QString();
    // Example: three shapes selected, the first named Frame with ID 7, reads "3 selected; primary:
    // Frame (ID 7)".
    selectionLabel_->setText(selection.size() == 1 ? tr("Selected: %1").arg(who)
                                                   : tr("%1 selected; primary: %2").arg(selection.size()).arg(who));
}

void MainWindow::setAutomationStatus(const QString& text)
{
    automationLabel_->setText(text);
}

// --- settings --------------------------------------------------------------

qint64 MainWindow::storedShapeLimit()
{
    // A missing, non-numeric or out-of-range stored value falls back to the document's default
    // limit.
    bool ok = false;
    const qint64 v = QSettings().value(kShapeLimitKey).toLongLong(&ok);
    return ok && v >= 1 && v <= kMaxShapeLimit ? v : model::Document::kDefaultShapeLimit;
}

bool MainWindow::editShapeLimit()
{
    // The current limit is offered with the locale's digit grouping, so the answer has that
    // grouping stripped before parsing.
    const QLocale locale;
    const std::optional<QString> text = askLine(
        tr("Shape limit"),
        tr("Most shapes one drawing may hold (each takes about 2 KB of memory):"),
        locale.toString(doc_.shapeLimit()));
    if (!text)
        return false;
    bool ok = false;
    QString digits = text->trimmed();
    // Group separators, plain spaces and no-break spaces are removed: "1,500,000" in an English
    // locale or "1 500 000" both give 1500000; "1.5" still fails to parse and is refused.
    digits.remove(locale.groupSeparator()).remove(QLatin1Char(' ')).remove(QChar(0x00A0));
    const qint64 v = digits.toLongLong(&ok);
    if (!ok || v < 1 || v > kMaxShapeLimit) {
        showError(tr("Shape limit"), tr("Give a whole number from 1 to %1.").arg(locale.toString(kMaxShapeLimit)));
        return false;
    }
    // Applied to the open drawing at once, then stored for later sessions.
    doc_.setShapeLimit(v);
    QSettings().setValue(kShapeLimitKey, v);
    statusBar()->showMessage(tr("A drawing may now hold %1 shapes.").arg(locale.toString(v)), 5000);
    return true;
}

// --- pages -----------------------------------------------------------------

int MainWindow::tabPageId(int index) const
{
    // Each tab's data holds its page id, written by rebuildTabs.
    return tabs_->tabData(index).toInt();
}

// Only the tabs that differ are touched, and there are never more than
// kMaxPageTabs: a page change costs the same with 2 pages and with 20,000.
void MainWindow::rebuildTabs()
{
    const auto& pages = doc_.pages();
    const int count = static_cast<int>(pages.size());
    const int shown = std::min(count, kMaxPageTabs);
    // Stays 0 if the active page id is not in the list.
    int active = 0;
    for (int i = 0; i < count; ++i) // a pointer walk, no string work
        if (pages[i]->id() == doc_.activePageId()) {
            active = i;
            break;
        }
    // The tabs slide only when the active page leaves them.
    const int oldStart = tabStart_;
    // Example with 50 pages and tabs limited to 10, starting at 0: activating page index 23 moves
    // the start to 23 - 5 = 18, showing 18 to 27; activating 24 next leaves it there.
    if (active < tabStart_ || active >= tabStart_ + shown)
        tabStart_ = active - shown / 2;
    // Keeps the window inside the page list: activating index 49 gives 44, clamped to 40 so the
    // last ten show. With no more pages than tabs the start is always 0.
    tabStart_ = std::clamp(tabStart_, 0, count - shown);

    syncingTabs_ = true;
    // A hidden tab bar lays its tabs out once when shown again, not once per tab.
    const bool slide = tabStart_ != oldStart && tabs_->isVisible();
    if (slide)
        tabs_->hide();
    // Surplus tabs go from the end, missing ones are added, and existing tabs get new text or data
    // only where it differs.
    while (tabs_->count() > shown)
        tabs_->removeTab(tabs_->count() - 1);
    for (int k = 0; k < shown; ++k) {
        const model::Page& page = *pages[tabStart_ + k];
        if (k >= tabs_->count())
            tabs_->addTab(page.name());
        else if (tabs_->tabText(k) != page.name())
            tabs_->setTabText(k, page.name());
        if (tabs_->tabData(k).toInt() != page.id())
            tabs_->setTabData(k, page.id());
    }
    // Done under syncingTabs_, so the currentChanged handler ignores it.
    tabs_->setCurrentIndex(active - tabStart_);
    if (slide)
        tabs_->show();
    syncingTabs_ = false;

    // The range label appears only while some pages have no tab, numbering pages from 1.
    pageRangeLabel_->setVisible(shown < count);
    if (shown < count) {
        const QLocale locale;
        pageRangeLabel_->setText(tr("Pages %1–%2 of %3")
                                     .arg(locale.toString(tabStart_ + 1), locale.toString(tabStart_ + shown),
                                          locale.toString(count)));
    }
}

QString MainWindow::pageRangeText() const
{
    return pageRangeLabel_->isVisible() ? pageRangeLabel_->text() : QString();
}

void MainWindow::showActivePageTab()
{
    // A new active page may slide the tab window, so the whole strip is reconciled; only differing
    // tabs change.
    rebuildTabs();
}

void MainWindow::stepPage(int delta)
{
    // Finds the active page by linear search, then moves by delta; at the first or last page
    // nothing happens, there is no wrap-around.
    const auto& pages = doc_.pages();
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i)
        if (pages[i]->id() == doc_.activePageId()) {
            const int next = i + delta;
            if (next >= 0 && next < count)
                report(tr("Page"), [&] { doc_.setActivePage(pages[next]->id()); });
            return;
        }
}

void MainWindow::goToPage()
{
    // Identity is taken before the dialog so the answer can be checked against the drawing it was
    // asked for.
    const QString drawing = doc_.identity();
    const std::optional<QString> name = askLine(tr("Go to page"), tr("Page name:"), doc_.activePage().name());
    if (!name || !sameDrawing(drawing, tr("Go to page")))
        return;
    // The answer is trimmed, then looked up by exact page name.
    const model::Page* page = doc_.pageByName(name->trimmed());
    if (!page) {
        showError(tr("Go to page"), tr("There is no page named \"%1\".").arg(name->trimmed()));
        return;
    }
    report(tr("Page"), [&] { doc_.setActivePage(page->id()); });
}

void MainWindow::addPage()
{
    // The new page also becomes the active one; a refusal from the document is shown as an error.
    report(tr("Add page"), [&] { doc_.setActivePage(doc_.addPage()); });
}

void MainWindow::renamePage(int pageId)
{
    QString old;
    // If reading the current name fails, the error is shown and no dialog opens.
    if (!report(tr("Rename page"), [&] { old = doc_.page(pageId).name(); }))
        return;
    const QString drawing = doc_.identity();
    const std::optional<QString> name = askLine(tr("Rename page"), tr("Page name:"), old);
    // Cancel or an unchanged answer does nothing; the comparison is made before trimming, and the
    // document receives the trimmed name.
    if (name && *name != old && sameDrawing(drawing, tr("Rename page")))
        report(tr("Rename page"), [&] { doc_.renamePage(pageId, name->trimmed()); });
}

void MainWindow::deletePage(int pageId)
{
    // Whether a page may go is left to the document; a refusal is shown as an error.
    report(tr("Delete page"), [&] { doc_.removePage(pageId); });
}

// --- files -----------------------------------------------------------------

// A modal dialog keeps serving the bus, so a client may replace the drawing while it is
// open: its answer was meant for the drawing it was opened on and goes nowhere then.
bool MainWindow::sameDrawing(const QString& identity, const QString& action)
{
    if (doc_.identity() == identity)
        return true;
    // The note stays kReplacedMessageMs so it can still be read once the dialog is gone.
    statusBar()->showMessage(Canvas::replacedWhileAsking(action), kReplacedMessageMs);
    return false;
}

// Only model::Error is caught; any other exception passes on to the caller.
bool MainWindow::report(const QString& title, const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const model::Error& e) {
        showError(title, e.message());
        return false;
    }
}

void MainWindow::newDocument()
{
    // The new drawing holds a single page with id 1.
    std::vector<std::unique_ptr<model::Page>> pages;
    pages.push_back(std::make_unique<model::Page>(1, QStringLiteral("Page-1")));
    doc_.replaceContent(std::move(pages), 1, 2);
    // Marked saved so an untouched new drawing never asks to be saved.
    doc_.markSaved();
    // An empty path sends the next Save to Save as.
    filePath_.clear();
    readOnly_ = false;
    updateTitle();
    canvas_->resetZoom();
    // Emitted after a new drawing, a load and a save alike.
    emit fileStored();
}

void MainWindow::adoptFilePath(const QString& path)
{
    filePath_ = path;
    // An untitled drawing is never read-only.
    readOnly_ = !path.isEmpty() && cannotWriteInPlace(path);
    updateTitle();
}

void MainWindow::loadFile(const QString& path)
{
    // Refused while an undo step is open; callers run this inside report, so a refusal or a failed
    // read is shown and the open drawing stays.
    doc_.checkNoUndoScope(tr("Open"));
    if (isSvgPath(path)) {
        openSvg(path);
        return;
    }
    model::FileFormat::load(doc_, path);
    // Reading parses the whole file at once (several times its size); give that back
    // to the system instead of keeping it as free heap for the rest of the session.
    malloc_trim(0);
    // Stored as an absolute path, so the title and recent list do not depend on the working
    // folder.
    filePath_ = QFileInfo(path).absoluteFilePath();
    readOnly_ = cannotWriteInPlace(filePath_);
    recent_->add(filePath_);
    doc_.markSaved();
    updateTitle();
    canvas_->fitPage();
    emit fileStored();
}

void MainWindow::openSvg(const QString& path)
{
    // The SVG is read once and imported twice: into the scratch drawing, then into the new one.
    const model::SvgReadResult svg = model::readSvg(model::readSvgFile(QFileInfo(path).absoluteFilePath()));
    {
        // Tried on a scratch drawing first: a refusal leaves the drawing that is open.
        model::Document scratch(doc_.syntax());
        scratch.setShapeLimit(doc_.shapeLimit());
        model::importSvg(scratch, scratch.activePageId(), svg);
    }
    // Only reached once the scratch import succeeded; the result is an untitled drawing, so Save
    // asks for a name.
    newDocument();
    const model::SvgImport r = model::importSvg(doc_, doc_.activePageId(), svg, 0, 0, tr("Open SVG"));
    canvas_->fitPage();
    showImported(r);
}

void MainWindow::showImported(const model::SvgImport& r)
{
    // The count uses Qt's plural form; a non-empty summary keeps the message fifteen seconds
    // instead of five.
    QString text = tr("Imported %n shape(s).", nullptr, int(r.shapes.size()));
    if (!r.summary.isEmpty())
        text += QLatin1Char(' ') + r.summary;
    statusBar()->showMessage(text, r.summary.isEmpty() ? 5000 : 15000);
}

bool MainWindow::fileImportSvg()
{
    // Unlike opening an SVG, this adds its shapes to the active page of the drawing already open.
    const QString drawing = doc_.identity();
    const QString path = askPath(tr("Import SVG"), tr("SVG images (*.svg);;All files (*)"), false);
    if (path.isEmpty() || !sameDrawing(drawing, tr("Import SVG")))
        return false;
    return report(tr("Import SVG"), [&] {
        const QByteArray data = model::readSvgFile(QFileInfo(path).absoluteFilePath());
        showImported(model::importSvg(doc_, doc_.activePageId(), data));
    });
}

void MainWindow::saveFile(const QString& path)
{
    // Path, read-only flag, recent list and saved mark change only after the write returns; if it
    // throws they stay as they were.
    model::FileFormat::save(doc_, path);
    filePath_ = QFileInfo(path).absoluteFilePath();
    readOnly_ = cannotWriteInPlace(filePath_);
    recent_->add(filePath_);
    doc_.markSaved();
    updateTitle();
    emit fileStored();
    statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(filePath_)), 5000);
}

void MainWindow::exportSvg(const QString& path)
{
    PageExport::writeSvg(doc_.activePage(), path, doc_.activePage().name());
}

void MainWindow::exportPdf(const QString& path)
{
    PageExport::writePdf(PageExport::of(*canvas_), path, doc_.activePage().name());
}

void MainWindow::exportPng(const QString& path, double dotsPerInch)
{
    PageExport::writePng(PageExport::of(*canvas_), path, dotsPerInch);
}

bool MainWindow::confirmDiscard(const QString& action)
{
    // An unmodified drawing needs no question.
    if (!doc_.isModified())
        return true;
    const QString drawing = doc_.identity();
    const QString name = filePath_.isEmpty() ? tr("the new drawing") : QFileInfo(filePath_).fileName();
    const QMessageBox::StandardButton answer = askSaveChanges(tr("Save the changes to %1?").arg(name));
    // If the drawing was replaced while asking, the caller stops whatever the answer was.
    if (!sameDrawing(drawing, action))
        return false;
    switch (answer) {
    case QMessageBox::Save:
        // The result of the save decides: a cancelled Save as or a failed save also cancels the
        // action that asked.
        return fileSave();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

bool MainWindow::fileNew()
{
    // The undo-step check comes first, so no save question is asked for an action that would be
    // refused anyway.
    if (!report(tr("New drawing"), [&] { doc_.checkNoUndoScope(tr("New")); }) || !confirmDiscard(tr("New drawing")))
        return false;
    return report(tr("New drawing"), [&] { newDocument(); });
}

bool MainWindow::fileOpen()
{
    if (!report(tr("Open drawing"), [&] { doc_.checkNoUndoScope(tr("Open")); }) || !confirmDiscard(tr("Open drawing")))
        return false;
    // Cancelling the file dialog leaves the current drawing, even if its changes were just
    // discarded in confirmDiscard.
    const QString drawing = doc_.identity();
    const QString path = askPath(tr("Open drawing"), openFilter(), false);
    if (path.isEmpty() || !sameDrawing(drawing, tr("Open drawing")))
        return false;
    return report(tr("Open drawing"), [&] { loadFile(path); });
}

bool MainWindow::fileOpenPath(const QString& path)
{
    if (!report(tr("Open drawing"), [&] { doc_.checkNoUndoScope(tr("Open")); }) || !confirmDiscard(tr("Open drawing")))
        return false;
    // The path comes from the recent list, so no file dialog is shown.
    return report(tr("Open drawing"), [&] { loadFile(path); });
}

bool MainWindow::fileSave()
{
    // An untitled drawing always goes to Save as.
    if (filePath_.isEmpty())
        return fileSaveAs();
    // A drawing that cannot be written in place is saved under another name instead of
    // failing (it may have become read-only since it was opened).
    if (cannotWriteInPlace(filePath_)) {
        readOnly_ = true;
        updateTitle();
        statusBar()->showMessage(tr("%1 is read-only: save it under another name.")
                                     .arg(QDir::toNativeSeparators(filePath_)), 5000);
        return fileSaveAs();
    }
    // Errors from writing are shown and return false, which also stops a New, Open or Quit that
    // asked to save.
    return report(tr("Save drawing"), [&] { saveFile(filePath_); });
}

bool MainWindow::fileSaveAs()
{
    const QString drawing = doc_.identity();
    // The dialog offers a name built from the file or the active page, and the suffix is added if
    // the user typed none.
    const QString path = withSuffix(
        askPathOffering(tr("Save drawing as"), drawingFilter(), suggestedPath(QStringLiteral("chz"))),
        QStringLiteral("chz"));
    if (path.isEmpty() || !sameDrawing(drawing, tr("Save drawing")))
        return false;
    return report(tr("Save drawing"), [&] { saveFile(path); });
}

QString MainWindow::suggestedPath(const QString& suffix) const
{
    // Example: an untitled drawing whose active page is " Plan A/B " suggests "Plan A_B.chz" in
    // the home folder; a file "plan.v2.chz" suggests "plan.v2" plus the new suffix in its own
    // folder.
    QString name;
    QString dir;
    if (!filePath_.isEmpty()) {
        const QFileInfo file(filePath_);
        name = file.completeBaseName();
        dir = file.absolutePath();
    } else {
        name = doc_.activePage().name().trimmed();
        dir = QDir::homePath();
    }
    // A page's name may hold what a file name cannot.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // Names that would be empty or point to a folder fall back to a default.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = tr("drawing");
    return QDir(dir).filePath(name + QLatin1Char('.') + suffix);
}

QString MainWindow::askPathOffering(const QString& title, const QString& filter, const QString& offer)
{
    // offeredPath_ is set only while this dialog is open, so later Open dialogs start in the
    // file's folder again.
    offeredPath_ = offer;
    const QString path = askPath(title, filter, true);
    offeredPath_.clear();
    return path;
}

bool MainWindow::fileExportSvg()
{
    const QString drawing = doc_.identity();
    const QString path = withSuffix(
        askPathOffering(tr("Export page as SVG"), tr("SVG images (*.svg)"), suggestedPath(QStringLiteral("svg"))),
        QStringLiteral("svg"));
    // The identity check runs after the dialog, so a drawing replaced meanwhile is not exported
    // under the new name.
    if (path.isEmpty() || !sameDrawing(drawing, tr("Export SVG")))
        return false;
    return report(tr("Export SVG"), [&] { exportSvg(path); });
}

bool MainWindow::fileExportPng()
{
    const QString drawing = doc_.identity();
    const QString path = withSuffix(
        askPathOffering(tr("Export page as PNG"), tr("PNG images (*.png)"), suggestedPath(QStringLiteral("png"))),
        QStringLiteral("png"));
    if (path.isEmpty() || !sameDrawing(drawing, tr("Export PNG")))
        return false;
    // The resolution argument is omitted here; the header's default applies.
    return report(tr("Export PNG"), [&] { exportPng(path); });
}

bool MainWindow::fileExportPdf()
{
    const QString drawing = doc_.identity();
    const QString path = withSuffix(
        askPathOffering(tr("Export page as PDF"), tr("PDF documents (*.pdf)"), suggestedPath(QStringLiteral("pdf"))),
        QStringLiteral("pdf"));
    if (path.isEmpty() || !sameDrawing(drawing, tr("Export PDF")))
        return false;
    return report(tr("Export PDF"), [&] { exportPdf(path); });
}

bool MainWindow::filePrint()
{
    canvas_->flush();
    QPrinter printer(QPrinter::HighResolution);
    // The print job is named after the file, or after the active page when untitled.
    const QString name = filePath_.isEmpty() ? doc_.activePage().name() : QFileInfo(filePath_).completeBaseName();
    PageExport::preparePrinter(printer, name);
    const QString drawing = doc_.identity();
    // Cancelling the print dialog returns false without printing.
    if (!askPrinter(printer) || !sameDrawing(drawing, tr("Print")))
        return false;
    return report(tr("Print"), [&] { PageExport::print(*canvas_, printer); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window layout is stored only when the close goes ahead; a cancelled close keeps the
    // window open and stores nothing.
    if (confirmDiscard(tr("Quit"))) {
        QSettings().setValue(kWindowStateKey, saveState()); // docks and toolbars
        event->accept();
    } else {
        event->ignore();
    }
}

// --- add-on ------------------------------------------------------------------

QString MainWindow::addonPath() const
{
    return QDir(addonDirectory).filePath(QStringLiteral("massiv"));
}

bool MainWindow::startAddon()
{
    // First tries to raise a copy of the add-on already serving serviceName; one that is running
    // but not answering is reported through the callback.
    if (raiseRunningAddon(serviceName, this, [this](const QString& why) {
            statusBar()->showMessage(tr("The add-on is running but does not answer: %1").arg(why), 8000);
        })) {
        statusBar()->showMessage(tr("The add-on is already running: brought it forward."), 5000);
        return true;
    }
    const QString path = addonPath();
    const QFileInfo info(path);
    // The program must be an executable file in the addon folder; anything else is reported before
    // starting.
    if (!info.isFile() || !info.isExecutable()) {
        showError(tr("Add-on not found"),
                  tr("The add-on program \"massiv\" is not installed beside Chertezh.\nExpected at: %1")
                      .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    QProcess process;
    process.setProgram(path);
    // The add-on gets the window's service name in its environment, added to the system
    // environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CHERTEZH_SERVICE"), serviceName);
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    // startDetached leaves the add-on running independently of this QProcess object; its process
    // id is only shown in the status bar.
    if (!process.startDetached(&pid)) {
        showError(tr("Add-on not started"),
                  tr("The add-on \"%1\" could not be started: %2").arg(path, process.errorString()));
        return false;
    }
    statusBar()->showMessage(tr("Started the add-on (process %1).").arg(pid), 5000);
    return true;
}
