#pragma once
#include "pageexport.h"

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <optional>

namespace model { class Document; struct SvgImport; }
class Canvas;
class CellsPanel;
class FormatBar;
class PickHint;
class QActionGroup;
class QLabel;
class QMenu;
class QPrinter;
class QTabBar;
class RecentFiles;

// The host's window: the active page on a canvas, page tabs below it, menus for files,
// editing, view, tools, pages and the add-on, a dock with the selected shape's cells,
// and a status bar with the pointer position in millimetres and the selection.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(model::Document& document, QWidget* parent = nullptr);
    ~MainWindow() override;

    Canvas* canvas() const { return canvas_; }
    CellsPanel* cellsPanel() const { return cellsPanel_; }
    FormatBar* formatBar() const { return formatBar_; }
    // One tab per page, but at most kMaxPageTabs of them: the pages around the active
    // one. Other pages are reached with Page > Next, Previous and Go to page.
    static constexpr int kMaxPageTabs = 50;
    QTabBar* pageTabs() const { return tabs_; }
    QString pageRangeText() const;   // "101–150 of 20,000" when not every page has a tab
    QString filePath() const { return filePath_; }
    QString selectionText() const;
    QString pointerText() const;
    // The status bar's note while an add-on's undo step holds the drawing; empty otherwise.
    QString heldText() const;

    // Each throws model::Error(err::File) and leaves the document as it was on failure.
    void loadFile(const QString& path);
    void saveFile(const QString& path);
    void exportSvg(const QString& path);
    void exportPng(const QString& path, double dotsPerInch = PageExport::kPngDotsPerInch);
    void exportPdf(const QString& path);
    void newDocument();
    // The drawing (a recovered one) goes by the file `path` without reading it.
    void adoptFilePath(const QString& path);

    // The add-on program "massiv", started as a process of its own from this directory
    // (the host's own by default). It is told the host's D-Bus name in CHERTEZH_SERVICE.
    QString addonDirectory;
    QString serviceName = QStringLiteral("org.chertezh.Host");
    QString addonPath() const;
    // Brings the add-on started for this host forward when it runs; starts it otherwise.
    bool startAddon();
    // The add-on's pick hint in the status bar and over the canvas.
    PickHint* pickHint() const { return pickHint_; }

    // The most shapes a drawing may hold, as the person set it (Edit > Shape limit...),
    // kept in the host's settings; the document's default when never set.
    static qint64 storedShapeLimit();

    // Shown in the status bar for good (e.g. automation off for want of a session bus).
    void setAutomationStatus(const QString& text);

    // Dialogs, replaceable so that tests run without modal windows.
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& initial)> askLine;
    std::function<QString(const QString& title, const QString& filter, bool forSaving)> askPath;
    std::function<void(const QString& title, const QString& text)> showError;
    std::function<QMessageBox::StandardButton(const QString& text)> askSaveChanges;
    // Sets the printer up (print dialog); false when the person cancels.
    std::function<bool(QPrinter& printer)> askPrinter;

    // Where a save or export dialog starts: the drawing's folder and name with the
    // suffix given, else the page's name. While askPath runs, the path it is offered.
    QString suggestedPath(const QString& suffix) const;
    QString offeredPath() const { return offeredPath_; }
    // The drawing's file cannot be written: Save asks for another name.
    bool isReadOnly() const { return readOnly_; }
    RecentFiles* recentFiles() const { return recent_; }

public slots:
    bool fileNew();
    bool fileOpen();
    bool fileSave();
    bool fileSaveAs();
    // Puts an SVG file's drawing on the active page, where the SVG puts it.
    bool fileImportSvg();
    bool fileExportSvg();
    bool fileExportPng();
    bool fileExportPdf();
    bool filePrint();
    // Opens a drawing by its path (as File > Open recent does), asking first about
    // unsaved changes.
    bool fileOpenPath(const QString& path);
    void addPage();
    void renamePage(int pageId);
    void deletePage(int pageId);
    void goToPage();                 // asks for a page's name
    void stepPage(int delta);        // the next (1) or previous (-1) page
    // Closes an add-on's open undo step for it, for an add-on that hangs mid-build:
    // what it made becomes one undo step and the window takes edits again.
    void endHeldStep();
    // Asks for a new shape limit, applies it and keeps it in the settings.
    bool editShapeLimit();

signals:
    // The drawing now is what its file holds (after Open, Save and New).
    void fileStored();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    // An SVG file as a new untitled drawing (Open of an .svg); the drawing that is open
    // stays when the file is refused.
    void openSvg(const QString& path);
    // "Imported N shapes." and what was left out, in the status bar.
    void showImported(const model::SvgImport& r);
    void addGridToggle(QMenu* menu, const QString& text, const QString& key, const std::function<bool()>& get,
                       const std::function<void(bool)>& set);
    // Asks about unsaved changes before `action` (a New, Open or Quit) drops them.
    bool confirmDiscard(const QString& action);
    // Whether the drawing is still the one with `identity`; if not, the status bar says
    // that `action` was not done.
    bool sameDrawing(const QString& identity, const QString& action);
    QString askPathOffering(const QString& title, const QString& filter, const QString& offer);
    // Runs a file call, showing a refusal in a message; true when it succeeded.
    bool report(const QString& title, const std::function<void()>& call);
    void rebuildTabs();
    void showActivePageTab();
    void updateTitle();
    void updateSelectionLabel();
    void updateHeldNote();
    int tabPageId(int index) const;

    model::Document& doc_;
    Canvas* canvas_;
    CellsPanel* cellsPanel_ = nullptr;
    FormatBar* formatBar_ = nullptr;
    QTabBar* tabs_;
    QLabel* pointerLabel_;
    QLabel* selectionLabel_;
    QLabel* automationLabel_;
    QLabel* heldLabel_;
    QAction* endHeldStepAction_ = nullptr;
    QActionGroup* toolGroup_ = nullptr;
    QString filePath_;
    bool syncingTabs_ = false;
    int tabStart_ = 0;               // index of the page of the first tab
    QLabel* pageRangeLabel_ = nullptr;
    RecentFiles* recent_ = nullptr;
    QString offeredPath_;
    bool readOnly_ = false;
    PickHint* pickHint_ = nullptr;
};
