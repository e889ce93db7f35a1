#pragma once
// The object behind the generated Host1Adaptor: one method per method of
// org.chertezh.Host1, each running the model's automation operation of that name.
// Internal to chz_automation.
#include "chains.h"
#include "wire.h"

#include "model/automation.h"
#include "model/preview.h"

#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

class AutomationServer;

namespace chz {

class HostEndpoint : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    HostEndpoint(model::Document& document, AutomationServer& server);

    // Runs one operation (Open, Save and ExportPage through the server's hooks) on behalf of
    // `client` (a bus name; empty in process); throws model::Error.
    QVariant run(const QString& op, const QVariantList& args, const QString& client,
                 const model::Automation::Operation* operation = nullptr);

    int ActivePage();
    QString ActivePageName();
    void CheckActivePage(int page);
    QString DocumentId();
    void CheckDocument(const QString& id);
    PageList Pages();
    void SetActivePage(int page);
    int AddPage(const QString& name);
    void RenamePage(int page, const QString& name);
    void RemovePage(int page);

    int ShapeCount(int page);
    QList<int> ShapeIds(int page);
    int Item(int page, const QString& name);
    int ItemFromID(int page, int id);
    int DrawRectangle(int page, double x1, double y1, double x2, double y2);
    int DrawOval(int page, double x1, double y1, double x2, double y2);
    int DrawLine(int page, double x1, double y1, double x2, double y2);
    int DrawPath(int page, const QString& d);
    QString PathData(int page, int id);
    QList<int> ImportSvg(int page, const QString& path);
    QList<int> ImportSvgData(int page, const QString& svg);

    QString Name(int page, const QString& ref);
    int ID(int page, const QString& ref);
    int OneD(int page, const QString& ref);
    int Duplicate(int page, const QString& ref);
    void Delete(int page, const QString& ref);
    QString Text(int page, const QString& ref);
    void SetText(int page, const QString& ref, const QString& text);
    QString FillStyle(int page, const QString& ref);
    QString LineStyle(int page, const QString& ref);
    void SetFillStyle(int page, const QString& ref, const QString& style);
    void SetLineStyle(int page, const QString& ref, const QString& style);

    double ResultIU(int page, const QString& ref, const QString& cell);
    void SetResultIU(int page, const QString& ref, const QString& cell, double value);
    QString Formula(int page, const QString& ref, const QString& cell);
    void SetFormula(int page, const QString& ref, const QString& cell, const QString& formula);
    void SetFormulaForce(int page, const QString& ref, const QString& cell, const QString& formula);

    void Select(int page, const QString& ref, int flags);
    void DeselectAll();
    int SelectionCount();
    QList<int> SelectionIds();

    void BeginUndoScope(const QString& text);
    void EndUndoScope();
    void Undo();
    void Redo();

    void SetFormulaForceSum(int page, const QString& ref, const QString& cell, double addend, const QString& decimal);
    int DeleteShapes(int page, const QList<int>& ids, const QString& text);
    void BringToFront(int page, const QList<int>& ids);
    void BringForward(int page, const QList<int>& ids);
    void SendBackward(int page, const QList<int>& ids);
    void SendToBack(int page, const QList<int>& ids);
    QList<int> StackOrder(int page);
    QStringList CellNames();
    void Align(int page, const QList<int>& ids, const QString& edge);
    void Distribute(int page, const QList<int>& ids, const QString& axis);
    int Group(int page, const QList<int>& ids);
    QList<int> Ungroup(int page, int id);
    QList<int> Members(int page, int id);
    double PageResultIU(int page, const QString& ref, const QString& cell);

    void Open(const QString& path);
    void OpenDiscarding(const QString& path);
    void Save(const QString& path);
    void ExportPage(int page, const QString& path);

    quint64 WindowId();
    bool RecoveryOffer(QString& file, qlonglong& changedAt, bool& fileChangedOnDisk);
    void ResolveRecovery(bool recover);
    void ShowPickHint(int secondsLeft);
    void ClearPickHint();
    void SetPreview(int page, int source, const QByteArray& copies, const QByteArray& lines,
                    const QStringList& letters, const QByteArray& letterPlaces);
    void SetPreviewShared(int page, int source, const QDBusUnixFileDescriptor& data, int copies, int lines,
                          const QStringList& letters);
    void ClearPreview();

    QVariantList Batch(const BatchCallList& calls, int& failedIndex, QString& errorName,
                       QString& errorMessage);

    QList<int> Run(int chain, const QByteArray& ops, const QByteArray& ints, const QByteArray& doubles,
                   const QByteArray& text, const QByteArray& textLengths, QList<double>& doubleResults,
                   QStringList& stringResults, QVariantList& otherResults, QList<int>& failedCalls,
                   QList<chz::CallError>& failures, int& failedIndex, QString& errorName, QString& errorMessage);

    // Bus clients (and "" for in-process callers) that have chains stopped by a failed
    // batch; an entry goes when its client leaves the bus.
    QStringList failedChainClients() const;

signals:
    void SelectionChanged(int count);
    // Shapes of a page added, changed or removed lately (see kShapesChangedMs).
    void ShapesChanged(int page, const QList<int>& ids);

private:
    // Runs a typed method: converts the model's result, or answers with the named error.
    template <class T>
    T typed(const char* op, QVariantList args);
    void untyped(const char* op, QVariantList args);
    void replyError(const QString& name, const QString& message);
    // One call of a batch as runCalls gets it: its name without "?", and its arguments.
    struct Step {
        const QString* op = nullptr;
        bool continueOnError = false;
        const QVariantList* args = nullptr;
        const model::Automation::Operation* operation = nullptr; // found already, when known
    };
    // Runs `count` calls of a batch in order, stopping at the first failure without
    // "?". `prepare(i, step)` fills in call i (it may throw model::Error once the op
    // is set), `record(i, op, value)` takes the value of each call that ran (and may
    // throw model::Error), `failure(i, error)` the error of each "?" call that
    // failed; returns the index of the call that stopped the batch, or -1.
    template <class Prepare, class Record, class Failure>
    int runCalls(qsizetype count, Prepare prepare, Record record, Failure failure, QString& errorName,
                 QString& errorMessage);
    // The bus name of the caller of the method running now; empty in process.
    QString caller() const;
    void onSelectionChanged();
    // The owner of the open undo scope is watched: when it leaves the bus its scopes
    // (and no one else's) are closed, so a client that dies mid-construction cannot
    // leave the host's undo history inside its step.
    void watchScopeOwner(const QString& client);
    void clientLeft(const QString& client);
    // Every call that replaces the drawing passes here first: refused (Busy, UndoScope)
    // inside an undo scope, and (Unsaved) while the drawing has unsaved changes,
    // unless the call itself says they may go (`discard`).
    void checkMayReplaceDrawing(const QString& op, bool discard) const;
    // ExportPage: the page and path checked here, the file written by the server's hook.
    void exportPage(const QVariantList& args);
    // WindowId and the pick hint: the window's, not the drawing's.
    QVariant runWindowCall(const QString& op, const QVariantList& args, const QString& client);
    // The client whose pick hint shows is watched: when it leaves, its hint goes.
    void setHintOwner(const QString& client);

    model::Document& document_;
    model::Automation automation_;
    AutomationServer& server_;
    QList<int> lastSelection_;
    bool inBatch_ = false;              // one SelectionChanged per batch, not per call
    // A failed batch stops its chain for its client only.
    void stopChainOf(const QString& client, int chain);
    void forgetChainsOf(const QString& client);

    ChainPolicy chains_;
    QDBusServiceWatcher* chainWatcher_ = nullptr; // the clients with stopped chains
    QString watched_;                   // the scope owner being watched, if any
    QDBusServiceWatcher* clientWatcher_ = nullptr;
    QString hintOwner_;                 // the client whose pick hint shows, if any
    QDBusServiceWatcher* hintWatcher_ = nullptr;
    // SetPreview and ClearPreview: the window's, not the drawing's.
    QVariant runPreviewCall(const QString& op, const QVariantList& args, const QString& client);
    void showPreview(model::Preview preview, const QString& client);
    // The client whose construction preview shows is watched: when it leaves, it goes.
    void setPreviewOwner(const QString& client);
    // Takes the preview away from whoever shows it.
    void dropPreview();
    QString previewOwner_;
    QDBusServiceWatcher* previewWatcher_ = nullptr;
    int previewPage_ = 0, previewSource_ = 0; // of the preview shown; source 0: none named

    // ShapesChanged: the changes of a short while, gathered per page.
    void noteShapeChange(int page, int shape);
    void sendShapesChanged();
    struct PageChanges {
        QList<int> ids;
        bool many = false; // more than kShapesChangedIds: sent as an empty list
    };
    QHash<int, PageChanges> shapeChanges_;
    QTimer* shapesTimer_ = nullptr;
};

// ShapesChanged goes out at most once in this many milliseconds per page, naming at most
// kShapesChangedIds shapes: a build of a million copies sends a handful of short signals.
inline constexpr int kShapesChangedMs = 50;
inline constexpr qsizetype kShapesChangedIds = 256;

} // namespace chz
