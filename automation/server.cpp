/*
 * Exposes a drawing document over D-Bus. HostEndpoint takes each bus method, sends it through
 * run(), and turns any thrown model::Error into a D-Bus error reply. run() handles file, export,
 * window and preview calls itself and passes every other call to the model's Automation. Batch and
 * Run execute many calls in one message through runCalls, and Run also stops a client's later
 * chained batches after one fails. Undo scopes, the pick hint, the preview and failed chains are
 * tied to a client's unique bus name; each is cleared when a QDBusServiceWatcher reports that name
 * gone, and a NameHasOwner query covers a client that left before its watch was in place.
 * AutomationServer owns the endpoint and registers it at a fixed object path and a service name.
 */
#include "server.h"

#include "convert.h"
#include "endpoint.h"
#include "host1_adaptor.h"
#include "wire.h"

#include "model/document.h"
#include "model/error.h"
#include "model/preview.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRegularExpression>
#include <array>

namespace chz {

namespace {

// A pick hint asked for longer than this is refused: no pick waits an hour.
constexpr int kMaxPickHintSeconds = 3600;

// How long the host waits for the bus to say whether an undo scope's owner is still
// there. The bus answers in well under a millisecond; the wait blocks the window, so
// a stuck bus costs two seconds at most, and the watch, already in place, still tells.
constexpr int kOwnerCheckMs = 2000;

// A call would replace a drawing that has unsaved changes. The server's own refusal:
// the window asks the person instead.
const QString kUnsaved = QStringLiteral("Unsaved");

// Builds the "Internal" error used for host-side faults; replyError also falls back to this name
// when an error's own name cannot form a D-Bus error name.
model::Error internalError(const QString& message)
{
    return model::Error(QStringLiteral("Internal"), message);
}

// A result that does not fit its method's type: a host fault.
model::Error unexpectedResult(const QString& op)
{
    // The name is cut to 80 characters because in a Batch it comes from the client, and a long one
    // would otherwise swell the error text.
    return internalError(QStringLiteral("%1 gave a result of an unexpected type.").arg(op.left(80)));
}

// The batch's number columns unpacked and checked against its op codes; a
// description of what does not fit, or empty.
QString openTypedBatch(const QByteArray& ints, const QByteArray& doubles, const QByteArray& textLengths,
                       TypedBatch& batch, TypedBatchReader& reader)
{
    // A false from any unpack gives this one shared message; the || stops at the first column that
    // fails, so the later columns are then left unread.
    if (!unpackInts(ints, &batch.ints) || !unpackDoubles(doubles, &batch.doubles)
        || !unpackInts(textLengths, &batch.textLengths))
        return QStringLiteral("A number column of the batch is not a whole number of items.");
    // reader.open checks the op codes against the unpacked columns and fills refusal when it
    // returns false; an empty return tells Run the reader is ready.
    QString refusal;
    if (reader.open(batch, &refusal))
        return QString();
    return refusal;
}

} // namespace

// lastSelection_ starts as the current selection, so the first SelectionChanged goes out only on a
// real change.
HostEndpoint::HostEndpoint(model::Document& document, AutomationServer& server)
    : document_(document), automation_(document), server_(server), lastSelection_(document.selection())
{
    // Loading a file or switching pages may replace the selection without a
    // selectionChanged of its own; the comparison drops repeats.
    connect(&document, &model::Document::selectionChanged, this, &HostEndpoint::onSelectionChanged);
    connect(&document, &model::Document::contentReset, this, &HostEndpoint::onSelectionChanged);
    connect(&document, &model::Document::activePageChanged, this, &HostEndpoint::onSelectionChanged);

    // Shape changes are gathered and sent at most once per kShapesChangedMs: the timer is
    // single-shot and noteShapeChange starts it only when it is idle, so the first change of a
    // burst fixes when the signal goes.
    shapesTimer_ = new QTimer(this);
    shapesTimer_->setSingleShot(true);
    shapesTimer_->setInterval(kShapesChangedMs);
    connect(shapesTimer_, &QTimer::timeout, this, &HostEndpoint::sendShapesChanged);
    // Added, changed and removed shapes all feed the same per-page collection and the same timer.
    connect(&document, &model::Document::shapeAdded, this, &HostEndpoint::noteShapeChange);
    connect(&document, &model::Document::shapeChanged, this, &HostEndpoint::noteShapeChange);
    connect(&document, &model::Document::shapeRemoved, this, [this](int page, int shape) {
        // A preview of copies of a shape that is gone shows nothing that could be made.
        if (previewSource_ != 0 && page == previewPage_ && shape == previewSource_)
            dropPreview();
        noteShapeChange(page, shape);
    });
}

// Records each changed shape id once per page. When a page already holds kShapesChangedIds
// distinct ids and a new one arrives, the list is emptied and `many` is set. For example, with a
// limit of 50 the 51st distinct id switches the page to `many`, and ShapesChanged then carries an
// empty list for that page.
void HostEndpoint::noteShapeChange(int page, int shape)
{
    // operator[] creates an empty entry the first time a page is seen.
    PageChanges& changes = shapeChanges_[page];
    // Once `many` is set, further ids are not tracked at all; a repeated id is ignored either way.
    if (!changes.many && !changes.ids.contains(shape)) {
        if (changes.ids.size() < kShapesChangedIds) {
            changes.ids.append(shape);
        } else {
            changes.many = true;
            changes.ids = {};
        }
    }
    // A running timer is not restarted, so a steady stream of changes still yields one signal per
    // interval instead of waiting for a quiet spell.
    if (!shapesTimer_->isActive())
        shapesTimer_->start();
}

void HostEndpoint::sendShapesChanged()
{
    // Takes the collected changes and leaves an empty map behind, so the next burst starts clean
    // and can start the timer again.
    const QHash<int, PageChanges> changes = std::exchange(shapeChanges_, {});
    // One signal per page that changed, in hash order, so pages arrive in no fixed order.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        emit ShapesChanged(it.key(), it->ids);
}

// Signals only when the selection differs from the last one sent, and not at all while a batch
// runs; runCalls calls this once more at the batch's end. The signal carries only the count.
void HostEndpoint::onSelectionChanged()
{
    if (inBatch_ || document_.selection() == lastSelection_)
        return;
    lastSelection_ = document_.selection();
    emit SelectionChanged(static_cast<int>(lastSelection_.size()));
}

// The sender's unique bus name when the current call came over D-Bus, or empty for in-process
// calls, which the owner-tracking methods treat as nobody.
QString HostEndpoint::caller() const
{
    return calledFromDBus() ? message().service() : QString();
}

// Central dispatcher for single calls and batched ones. Order matters: Open, OpenDiscarding, Save
// and ExportPage are handled first whatever operation says; window and preview calls are taken
// only when no model operation was passed; everything else goes to automation_. After a model
// call, watchScopeOwner checks whether the caller now holds an undo scope.
QVariant HostEndpoint::run(const QString& op, const QVariantList& args, const QString& client,
                          const model::Automation::Operation* operation)
{
    // Calls run on behalf of their D-Bus sender: undo scopes belong to it.
    model::Document::ActingAs actingAs(document_, client);
    // OpenDiscarding is Open without the unsaved-changes refusal; it still gets the undo-scope
    // check.
    const bool discard = op == QLatin1String("OpenDiscarding");
    const bool open = discard || op == QLatin1String("Open");
    if (open || op == QLatin1String("Save")) {
        // A host callback that the host may leave empty; the !hook test below turns that case into
        // a File error.
        const auto& hook = open ? server_.openFile : server_.saveFile;
        // The variant's type is compared exactly, so an argument of any other type is refused
        // rather than converted.
        if (args.size() != 1 || args[0].metaType() != QMetaType::fromType<QString>())
            throw model::Error(model::err::BadArgument, op + QStringLiteral(" takes one argument: the file path."));
        if (!hook)
            throw model::Error(model::err::File, QStringLiteral("This host cannot %1 files over D-Bus.")
                                   .arg(open ? QStringLiteral("open") : QStringLiteral("save")));
        // Save never asks this, since only replacing the drawing needs permission.
        if (open) // named at once, before the file is read
            checkMayReplaceDrawing(op, discard);
        hook(args[0].toString());
        return {};
    }
    if (op == QLatin1String("ExportPage")) {
        exportPage(args);
        return {};
    }
    // The model knows every call but the window's own few; those have no operation.
    if (!operation && (op == QLatin1String("WindowId") || op == QLatin1String("ShowPickHint")
                       || op == QLatin1String("ClearPickHint")))
        return runWindowCall(op, args, client);
    if (!operation && (op == QLatin1String("SetPreview") || op == QLatin1String("ClearPreview")))
        return runPreviewCall(op, args, client);
    // Run passes an operation it has already looked up by op code; otherwise Automation finds the
    // operation by name.
    QVariant result = operation ? automation_.call(*operation, op, args) : automation_.call(op, args);
    // Checked after the call, because the call may have opened or closed the caller's undo scope.
    watchScopeOwner(client);
    return result;
}

// The undo-scope check runs first and whatever discard says; the unsaved refusal applies only when
// discard is false. For example, Open on a modified drawing throws Unsaved with the OpenDiscarding
// hint, while ResolveRecovery gets the same refusal without the hint.
void HostEndpoint::checkMayReplaceDrawing(const QString& op, bool discard) const
{
    document_.checkNoUndoScope(op);
    // Nobody is there to ask on the bus: the caller says whether the changes may go.
    if (!discard && document_.isModified())
        throw model::Error(kUnsaved,
                           QStringLiteral("The drawing has unsaved changes that %1 would discard; save it first%2.")
                               .arg(op, op == QLatin1String("Open") ? QStringLiteral(", or call OpenDiscarding to drop them")
                                                                    : QString()));
}

// Takes a page number and an absolute path. Page 0 means the active page; any other number is
// resolved through document_.page(...).id() before being handed to the host.
void HostEndpoint::exportPage(const QVariantList& args)
{
    if (args.size() != 2 || args[0].metaType() != QMetaType::fromType<int>()
        || args[1].metaType() != QMetaType::fromType<QString>())
        throw model::Error(model::err::BadArgument, QStringLiteral("ExportPage takes a page and a file path."));
    const QString path = args[1].toString();
    // A relative path would be the host's own working folder, which the caller cannot know.
    if (!QDir::isAbsolutePath(path))
        throw model::Error(model::err::BadArgument,
                           QStringLiteral("ExportPage needs an absolute file path, not \"%1\".").arg(path.left(200)));
    const int page = args[0].toInt() == 0 ? document_.activePageId() : document_.page(args[0].toInt()).id();
    // The hook is checked after the arguments, so a malformed call is reported as BadArgument even
    // on a host that cannot export.
    if (!server_.exportPage)
        throw model::Error(model::err::File, QStringLiteral("This host cannot export pages over D-Bus."));
    server_.exportPage(page, path);
}

// WindowId and ClearPickHint take no arguments and ShowPickHint takes one. WindowId answers 0 when
// the host supplies no windowId callback.
QVariant HostEndpoint::runWindowCall(const QString& op, const QVariantList& args, const QString& client)
{
    const bool show = op == QLatin1String("ShowPickHint");
    if (args.size() != (show ? 1 : 0))
        throw model::Error(model::err::BadArgument, QStringLiteral("%1 takes %2 argument(s), not %3")
                                                        .arg(op).arg(show ? 1 : 0).arg(args.size()));
    if (op == QLatin1String("WindowId"))
        return QVariant::fromValue(server_.windowId ? server_.windowId() : quint64(0));
    if (show) {
        // A non-int argument becomes -1, so it fails the range check with the same message. For
        // example, 30 passes, while 3601 or a double is refused.
        const int seconds = args[0].metaType() == QMetaType::fromType<int>() ? args[0].toInt() : -1;
        if (seconds < 0 || seconds > kMaxPickHintSeconds)
            throw model::Error(model::err::BadArgument,
                               QStringLiteral("ShowPickHint takes a whole number of seconds from 0 to %1.")
                                   .arg(kMaxPickHintSeconds));
        // Ownership is recorded even when the host has no showPickHint callback, so that the same
        // client's later ClearPickHint is accepted.
        setHintOwner(client);
        if (server_.showPickHint)
            server_.showPickHint(seconds);
        return {};
    }
    // Another client's hint is not this one's to clear.
    if (client != hintOwner_)
        return {};
    // Ownership is dropped before the host is told, so the hint's owner is already empty while the
    // host clears it.
    setHintOwner(QString());
    if (server_.clearPickHint)
        server_.clearPickHint();
    return {};
}

// Keeps one owner for the pick hint and a watch on that owner's bus name alone: the old owner's
// name is removed from the watcher and the new one added. An empty client means no owner. The
// watcher is created on first use with no services.
void HostEndpoint::setHintOwner(const QString& client)
{
    if (client == hintOwner_)
        return;
    if (!hintWatcher_) {
        hintWatcher_ = new QDBusServiceWatcher(QString(), connection(), QDBusServiceWatcher::WatchForUnregistration, this);
        // When the owner's name leaves the bus, the hint is cleared just as if the owner had
        // called ClearPickHint.
        connect(hintWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& gone) {
            if (gone != hintOwner_)
                return;
            setHintOwner(QString());
            if (server_.clearPickHint)
                server_.clearPickHint();
        });
    }
    if (!hintOwner_.isEmpty())
        hintWatcher_->removeWatchedService(hintOwner_);
    hintOwner_ = client;
    if (!client.isEmpty())
        hintWatcher_->addWatchedService(client);
}

// Keeps clientWatcher_ watching the client that holds the undo scope, or nobody. If client A opens
// a scope, owns is true and watched_ is empty, so A gets watched. A's next call with the scope
// still open returns early. Once A's scopes close, A's watch is removed. A call from client B
// while A holds the scope has owns false and watched_ A, so it returns and A stays watched.
void HostEndpoint::watchScopeOwner(const QString& client)
{
    if (client.isEmpty())
        return;
    // Ownership counts only while at least one scope is open; in-process callers returned above
    // and are never watched.
    const bool owns = document_.undoScopeDepth() > 0 && document_.undoScopeOwner() == client;
    if (owns == (watched_ == client))
        return;
    if (!clientWatcher_) {
        clientWatcher_ = new QDBusServiceWatcher(QString(), connection(),
                                                 QDBusServiceWatcher::WatchForUnregistration, this);
        connect(clientWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, &HostEndpoint::clientLeft);
    }
    if (!watched_.isEmpty())
        clientWatcher_->removeWatchedService(watched_);
    // watched_ is emptied whenever the caller no longer owns a scope, so the next owner starts
    // from a clean watcher.
    watched_ = owns ? client : QString();
    if (!owns)
        return;
    clientWatcher_->addWatchedService(client);
    // A client that left before the watch was in place would hold the drawing for good.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << client;
    // Blocks the window for up to kOwnerCheckMs; a timeout or an error reply leaves the scopes
    // alone and relies on the watch instead.
    const QDBusMessage reply = connection().call(ask, QDBus::Block, kOwnerCheckMs);
    // value(0, true) treats a reply with no argument as "still present", so only an explicit false
    // closes the client's scopes.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0, true).toBool())
        clientLeft(client);
}

// Closes every undo scope the client opened, then drops the watch if that client was the one
// watched. Both the watcher and watchScopeOwner's name check call this.
void HostEndpoint::clientLeft(const QString& client)
{
    document_.closeUndoScopesOf(client);
    if (watched_ == client) {
        clientWatcher_->removeWatchedService(client);
        watched_.clear();
    }
}

// Sends name and message as a D-Bus error. "Unsaved" passes the pattern, while a name containing a
// hyphen, or an empty one, is sent as Internal. For an in-process call nothing is sent and the
// error is dropped.
void HostEndpoint::replyError(const QString& name, const QString& message)
{
    // The name becomes part of a D-Bus error name; anything else would be refused by the bus.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString safe = valid.match(name).hasMatch() ? name : QStringLiteral("Internal");
    if (calledFromDBus())
        sendErrorReply(QLatin1String(kErrorPrefix) + safe, message);
}

// Runs one call through run as its D-Bus sender and converts the QVariant result into the method's
// return type. Any error becomes an error reply, and T{} is then only a placeholder return value.
template <class T>
T HostEndpoint::typed(const char* op, QVariantList args)
{
    const QString name = QLatin1String(op);
    try {
        T out{};
        // convert fails when the model returned a different type than this D-Bus method declares;
        // that is reported as an Internal error, not as the caller's fault.
        if (!convert(run(name, args, caller()), &out))
            throw unexpectedResult(name);
        return out;
    } catch (const model::Error& e) {
        replyError(e.name(), e.message());
    } catch (const std::exception& e) {
        replyError(QStringLiteral("Internal"), QStringLiteral("%1 failed: %2").arg(name, QString::fromUtf8(e.what())));
    }
    return T{};
}

// Same as typed for methods that return nothing; the result of run is discarded.
void HostEndpoint::untyped(const char* op, QVariantList args)
{
    const QString name = QLatin1String(op);
    try {
        run(name, args, caller());
    } catch (const model::Error& e) {
        replyError(e.name(), e.message());
    } catch (const std::exception& e) {
        replyError(QStringLiteral("Internal"), QStringLiteral("%1 failed: %2").arg(name, QString::fromUtf8(e.what())));
    }
}

// The methods below are the D-Bus interface. Each packs its arguments into a QVariantList in
// declared order and passes its own name, which is the string run dispatches on.
int HostEndpoint::ActivePage() { return typed<int>("ActivePage", {}); }
QString HostEndpoint::ActivePageName() { return typed<QString>("ActivePageName", {}); }
void HostEndpoint::CheckActivePage(int page) { untyped("CheckActivePage", {page}); }
QString HostEndpoint::DocumentId() { return typed<QString>("DocumentId", {}); }
void HostEndpoint::CheckDocument(const QString& id) { untyped("CheckDocument", {id}); }
PageList HostEndpoint::Pages() { return typed<PageList>("Pages", {}); }
void HostEndpoint::SetActivePage(int page) { untyped("SetActivePage", {page}); }
int HostEndpoint::AddPage(const QString& name) { return typed<int>("AddPage", {name}); }
void HostEndpoint::RenamePage(int page, const QString& name) { untyped("RenamePage", {page, name}); }
void HostEndpoint::RemovePage(int page) { untyped("RemovePage", {page}); }

int HostEndpoint::ShapeCount(int page) { return typed<int>("ShapeCount", {page}); }
QList<int> HostEndpoint::ShapeIds(int page) { return typed<QList<int>>("ShapeIds", {page}); }
int HostEndpoint::Item(int page, const QString& name) { return typed<int>("Item", {page, name}); }
int HostEndpoint::ItemFromID(int page, int id) { return typed<int>("ItemFromID", {page, id}); }

int HostEndpoint::DrawRectangle(int page, double x1, double y1, double x2, double y2)
{
    return typed<int>("DrawRectangle", {page, x1, y1, x2, y2});
}

int HostEndpoint::DrawOval(int page, double x1, double y1, double x2, double y2)
{
    return typed<int>("DrawOval", {page, x1, y1, x2, y2});
}

int HostEndpoint::DrawLine(int page, double x1, double y1, double x2, double y2)
{
    return typed<int>("DrawLine", {page, x1, y1, x2, y2});
}

int HostEndpoint::DrawPath(int page, const QString& d) { return typed<int>("DrawPath", {page, d}); }
QString HostEndpoint::PathData(int page, int id) { return typed<QString>("PathData", {page, id}); }

QString HostEndpoint::Name(int page, const QString& ref) { return typed<QString>("Name", {page, ref}); }
int HostEndpoint::ID(int page, const QString& ref) { return typed<int>("ID", {page, ref}); }
int HostEndpoint::OneD(int page, const QString& ref) { return typed<int>("OneD", {page, ref}); }
int HostEndpoint::Duplicate(int page, const QString& ref) { return typed<int>("Duplicate", {page, ref}); }
void HostEndpoint::Delete(int page, const QString& ref) { untyped("Delete", {page, ref}); }
QString HostEndpoint::Text(int page, const QString& ref) { return typed<QString>("Text", {page, ref}); }
void HostEndpoint::SetText(int page, const QString& ref, const QString& text) { untyped("SetText", {page, ref, text}); }
QString HostEndpoint::FillStyle(int page, const QString& ref) { return typed<QString>("FillStyle", {page, ref}); }
QString HostEndpoint::LineStyle(int page, const QString& ref) { return typed<QString>("LineStyle", {page, ref}); }

void HostEndpoint::SetFillStyle(int page, const QString& ref, const QString& style)
{
    untyped("SetFillStyle", {page, ref, style});
}

void HostEndpoint::SetLineStyle(int page, const QString& ref, const QString& style)
{
    untyped("SetLineStyle", {page, ref, style});
}

double HostEndpoint::ResultIU(int page, const QString& ref, const QString& cell)
{
    return typed<double>("ResultIU", {page, ref, cell});
}

void HostEndpoint::SetResultIU(int page, const QString& ref, const QString& cell, double value)
{
    untyped("SetResultIU", {page, ref, cell, value});
}

QString HostEndpoint::Formula(int page, const QString& ref, const QString& cell)
{
    return typed<QString>("Formula", {page, ref, cell});
}

void HostEndpoint::SetFormula(int page, const QString& ref, const QString& cell, const QString& formula)
{
    untyped("SetFormula", {page, ref, cell, formula});
}

void HostEndpoint::SetFormulaForce(int page, const QString& ref, const QString& cell, const QString& formula)
{
    untyped("SetFormulaForce", {page, ref, cell, formula});
}

void HostEndpoint::Select(int page, const QString& ref, int flags) { untyped("Select", {page, ref, flags}); }
void HostEndpoint::DeselectAll() { untyped("DeselectAll", {}); }
int HostEndpoint::SelectionCount() { return typed<int>("SelectionCount", {}); }
QList<int> HostEndpoint::SelectionIds() { return typed<QList<int>>("SelectionIds", {}); }

void HostEndpoint::BeginUndoScope(const QString& text) { untyped("BeginUndoScope", {text}); }
void HostEndpoint::EndUndoScope() { untyped("EndUndoScope", {}); }
void HostEndpoint::Undo() { untyped("Undo", {}); }
void HostEndpoint::Redo() { untyped("Redo", {}); }

// These three go through run like the rest, which sends the names WindowId, ShowPickHint and
// ClearPickHint to runWindowCall.
quint64 HostEndpoint::WindowId() { return typed<quint64>("WindowId", {}); }
void HostEndpoint::ShowPickHint(int secondsLeft) { untyped("ShowPickHint", {secondsLeft}); }
void HostEndpoint::ClearPickHint() { untyped("ClearPickHint", {}); }

// The byte arrays are handed to model::makePreview unchanged through runPreviewCall.
void HostEndpoint::SetPreview(int page, int source, const QByteArray& copies, const QByteArray& lines,
                              const QStringList& letters, const QByteArray& letterPlaces)
{
    untyped("SetPreview", {page, source, copies, lines, letters, letterPlaces});
}

// Calls showPreview directly rather than through run and catches errors itself, as typed does. An
// invalid descriptor is passed on as -1.
void HostEndpoint::SetPreviewShared(int page, int source, const QDBusUnixFileDescriptor& data, int copies, int lines,
                                    const QStringList& letters)
{
    try {
        // The descriptor is Qt's own duplicate, closed with `data`.
        showPreview(model::makePreviewShared(document_, page, source, data.isValid() ? data.fileDescriptor() : -1,
                                             copies, lines, letters),
                    caller());
    } catch (const model::Error& e) {
        replyError(e.name(), e.message());
    } catch (const std::exception& e) {
        replyError(QStringLiteral("Internal"), QStringLiteral("SetPreviewShared failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

void HostEndpoint::ClearPreview() { untyped("ClearPreview", {}); }

// ClearPreview is honoured only from the preview's owner; SetPreview checks six arguments and then
// replaces whatever preview is shown, whoever owned it.
QVariant HostEndpoint::runPreviewCall(const QString& op, const QVariantList& args, const QString& client)
{
    if (op == QLatin1String("ClearPreview")) {
        if (!args.isEmpty())
            throw model::Error(model::err::BadArgument, QStringLiteral("ClearPreview takes no arguments."));
        // Another client's preview is not this one's to clear.
        if (client != previewOwner_)
            return {};
        dropPreview();
        return {};
    }
    // Compares exact meta types, so an int sent where bytes are expected is refused rather than
    // converted.
    auto is = [&](int i, QMetaType type) { return args[i].metaType() == type; };
    // In a Batch an empty array of bytes arrives as no value.
    auto bytes = [&](int i) { return !args[i].isValid() || is(i, QMetaType::fromType<QByteArray>()); };
    // Expected order: page (int), source shape (int), copies (bytes), lines (bytes), letters
    // (QStringList) and letter places (bytes).
    if (args.size() != 6 || !is(0, QMetaType::fromType<int>()) || !is(1, QMetaType::fromType<int>()) || !bytes(2)
        || !bytes(3) || !is(4, QMetaType::fromType<QStringList>()) || !bytes(5))
        throw model::Error(model::err::BadArgument,
                           QStringLiteral("SetPreview takes a page, a source shape, copies, lines, letters and letter places."));
    // Errors from makePreview propagate to the caller, so a rejected preview leaves the current
    // one and its owner unchanged.
    showPreview(model::makePreview(document_, args[0].toInt(), args[1].toInt(), args[2].toByteArray(),
                                   args[3].toByteArray(), args[4].toStringList(), args[5].toByteArray()),
                client);
    return {};
}

void HostEndpoint::showPreview(model::Preview made, const QString& client)
{
    // A shared_ptr to const lets the host keep the preview without copying it and without changing
    // it.
    auto preview = std::make_shared<const model::Preview>(std::move(made));
    // A new preview from any client takes ownership, so only that client can clear it and its
    // leaving drops it.
    setPreviewOwner(client);
    // The page and source are kept for the constructor's shapeRemoved handler, which drops the
    // preview when its source shape is deleted.
    previewPage_ = preview->pageId;
    previewSource_ = preview->sourceId;
    if (server_.showPreview)
        server_.showPreview(std::move(preview));
}

void HostEndpoint::dropPreview()
{
    setPreviewOwner(QString());
    // Zero for both marks "no preview", which the shapeRemoved handler's previewSource_ != 0 test
    // relies on.
    previewPage_ = previewSource_ = 0;
    if (server_.clearPreview)
        server_.clearPreview();
}

// Works like setHintOwner, except that the presence check here is asynchronous, so a preview call
// never blocks the window.
void HostEndpoint::setPreviewOwner(const QString& client)
{
    if (client == previewOwner_)
        return;
    if (!previewWatcher_) {
        previewWatcher_ = new QDBusServiceWatcher(QString(), connection(), QDBusServiceWatcher::WatchForUnregistration, this);
        connect(previewWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& gone) {
            if (gone != previewOwner_)
                return;
            dropPreview();
        });
    }
    if (!previewOwner_.isEmpty())
        previewWatcher_->removeWatchedService(previewOwner_);
    previewOwner_ = client;
    if (client.isEmpty())
        return;
    previewWatcher_->addWatchedService(client);
    // The client may have left before the watch took effect; the bus answers this
    // after it has the watch, so one of the two tells.
    auto* check = new QDBusPendingCallWatcher(connection().interface()->asyncCall(QStringLiteral("NameHasOwner"), client),
                                              this);
    connect(check, &QDBusPendingCallWatcher::finished, this, [this, client](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<bool> present = *call;
        // Comparing with previewOwner_ ignores a late reply about a client that has since been
        // replaced as owner. An error reply (isValid false) leaves the preview in place.
        if (present.isValid() && !present.value() && previewOwner_ == client)
            dropPreview();
        // deleteLater frees the watcher once this slot has returned.
        call->deleteLater();
    });
}

// Returns false and sets changedAt to 0 when the host supplies no recoveryOffer callback; file and
// fileChangedOnDisk are then left as D-Bus passed them in.
bool HostEndpoint::RecoveryOffer(QString& file, qlonglong& changedAt, bool& fileChangedOnDisk)
{
    qint64 at = 0;
    const bool waiting = server_.recoveryOffer && server_.recoveryOffer(file, at, fileChangedOnDisk);
    changedAt = at;
    return waiting;
}

// Bypasses run but still acts as the caller, so the undo-scope check sees the right owner. Only
// recover = true needs permission; declining keeps the current drawing. Only model::Error is
// caught here.
void HostEndpoint::ResolveRecovery(bool recover)
{
    try {
        if (!server_.resolveRecovery)
            throw model::Error(model::err::File, QStringLiteral("No recovery record is offered."));
        model::Document::ActingAs actingAs(document_, caller());
        if (recover) // the recovered drawing takes the place of this one
            checkMayReplaceDrawing(QStringLiteral("ResolveRecovery"), false);
        server_.resolveRecovery(recover);
    } catch (const model::Error& e) {
        replyError(e.name(), e.message());
    }
}

// run handles these four itself before any model lookup, so they work whether or not the model
// knows the names.
void HostEndpoint::Open(const QString& path) { untyped("Open", {path}); }
void HostEndpoint::OpenDiscarding(const QString& path) { untyped("OpenDiscarding", {path}); }
void HostEndpoint::Save(const QString& path) { untyped("Save", {path}); }
void HostEndpoint::ExportPage(int page, const QString& path) { untyped("ExportPage", {page, path}); }

void HostEndpoint::SetFormulaForceSum(int page, const QString& ref, const QString& cell, double addend,
                                      const QString& decimal)
{
    untyped("SetFormulaForceSum", {page, ref, cell, addend, decimal});
}

// The id list travels as one QVariant holding a QList<int>, not spread across several arguments.
int HostEndpoint::DeleteShapes(int page, const QList<int>& ids, const QString& text)
{
    return typed<int>("DeleteShapes", {page, QVariant::fromValue(ids), text});
}

void HostEndpoint::BringToFront(int page, const QList<int>& ids) { untyped("BringToFront", {page, QVariant::fromValue(ids)}); }
void HostEndpoint::BringForward(int page, const QList<int>& ids) { untyped("BringForward", {page, QVariant::fromValue(ids)}); }
void HostEndpoint::SendBackward(int page, const QList<int>& ids) { untyped("SendBackward", {page, QVariant::fromValue(ids)}); }
void HostEndpoint::SendToBack(int page, const QList<int>& ids) { untyped("SendToBack", {page, QVariant::fromValue(ids)}); }
QList<int> HostEndpoint::StackOrder(int page) { return typed<QList<int>>("StackOrder", {page}); }
QStringList HostEndpoint::CellNames() { return typed<QStringList>("CellNames", {}); }
void HostEndpoint::Align(int page, const QList<int>& ids, const QString& edge)
{
    untyped("Align", {page, QVariant::fromValue(ids), edge});
}

void HostEndpoint::Distribute(int page, const QList<int>& ids, const QString& axis)
{
    untyped("Distribute", {page, QVariant::fromValue(ids), axis});
}

int HostEndpoint::Group(int page, const QList<int>& ids) { return typed<int>("Group", {page, QVariant::fromValue(ids)}); }
QList<int> HostEndpoint::Ungroup(int page, int id) { return typed<QList<int>>("Ungroup", {page, id}); }
QList<int> HostEndpoint::ImportSvg(int page, const QString& path) { return typed<QList<int>>("ImportSvg", {page, path}); }
QList<int> HostEndpoint::ImportSvgData(int page, const QString& svg)
{
    return typed<QList<int>>("ImportSvgData", {page, svg});
}
QList<int> HostEndpoint::Members(int page, int id) { return typed<QList<int>>("Members", {page, id}); }
double HostEndpoint::PageResultIU(int page, const QString& ref, const QString& cell)
{
    return typed<double>("PageResultIU", {page, ref, cell});
}

// Shared loop for Batch and Run. prepare fills the Step for call i, record takes its result, and
// failure takes the errors of calls marked continue-on-error. It returns the index of the call
// that stopped the batch, or -1. Calls that already ran stay done. A std::exception always stops
// the batch, even for a marked call.
template <class Prepare, class Record, class Failure>
int HostEndpoint::runCalls(qsizetype count, Prepare prepare, Record record, Failure failure, QString& errorName,
                           QString& errorMessage)
{
    // A batch that duplicates and deselects a thousand times tells listeners once.
    inBatch_ = true;
    // Its destructor runs on every way out of this function, returns and exceptions alike, so
    // inBatch_ is always cleared and one SelectionChanged check follows the batch.
    struct BatchEnd {
        HostEndpoint* self;
        ~BatchEnd()
        {
            self->inBatch_ = false;
            self->onSelectionChanged();
        }
    } batchEnd{this};
    const QString client = caller(); // one sender for the whole batch
    // Gives step.op a valid target in case prepare throws before it sets the name; the error
    // message then shows an empty name.
    static const QString none;
    for (qsizetype i = 0; i < count; ++i) {
        Step step;
        step.op = &none;
        try {
            prepare(i, step);
            // Exceptions from record, such as an unexpected result type, are caught just like the
            // call's own.
            record(i, *step.op, run(*step.op, *step.args, client, step.operation));
        } catch (const model::Error& e) {
            // For calls 0 to 4 where call 2 is marked and fails, failure(2, ...) is recorded and
            // calls 3 and 4 run; if call 2 were unmarked, 2 would be returned. In Batch the mark
            // is read before the nesting and argument checks, so a marked call refused by those
            // checks also continues.
            if (step.continueOnError) {
                failure(i, CallError{e.name(), e.message()});
                continue;
            }
            errorName = e.name();
            errorMessage = e.message();
            return static_cast<int>(i);
        } catch (const std::exception& e) {
            errorName = QStringLiteral("Internal");
            errorMessage = QStringLiteral("%1 failed: %2").arg(step.op->left(80), QString::fromUtf8(e.what()));
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Each call carries an op name and wire-form arguments. results gets one entry per call that ran:
// its wire result, or a CallError for a marked call that failed. When the batch stops, results
// holds only the calls before the one that stopped it.
QVariantList HostEndpoint::Batch(const BatchCallList& calls, int& failedIndex, QString& errorName,
                                 QString& errorMessage)
{
    // Set before any return, so a refused batch never reports a stale index.
    failedIndex = -1;
    // A batch with more than kMaxBatchCalls calls, or a single call named kOversizedBatchOp, is
    // refused whole with the same message before anything runs.
    if (calls.size() > kMaxBatchCalls || (calls.size() == 1 && calls[0].op == QLatin1String(kOversizedBatchOp))) {
        replyError(model::err::BadArgument, QStringLiteral("A batch holds at most %1 calls; this one has more. Nothing was run.")
                                                .arg(kMaxBatchCalls));
        return {};
    }
    QVariantList results;
    results.reserve(calls.size());
    // op and args live outside the lambda so the pointers placed in Step stay valid until run uses
    // them; both are reused for each call.
    QString op;
    QVariantList args;
    failedIndex = runCalls(
        calls.size(),
        [&](qsizetype i, Step& step) {
            op = calls[i].op;
            // A leading kContinueMark makes the call continue-on-error; its first character is
            // stripped before the name is used.
            step.continueOnError = op.startsWith(kContinueMark);
            if (step.continueOnError)
                op.remove(0, 1);
            step.op = &op;
            // Nesting is refused, so a batch cannot start another batch.
            if (op == QLatin1String("Batch") || op == QLatin1String("Run"))
                throw model::Error(model::err::UnknownOperation, QStringLiteral("%1 cannot run inside a batch.").arg(op));
            args = calls[i].args;
            if (args.size() > kMaxCallArgs)
                throw model::Error(model::err::BadArgument, QStringLiteral("%1: a call takes at most %2 arguments.")
                                                                .arg(op.left(80)).arg(kMaxCallArgs));
            // fromWire converts each argument in place into the value the model takes; argument
            // numbers in the message count from 1.
            for (qsizetype a = 0; a < args.size(); ++a)
                if (!fromWire(args[a], &args[a]))
                    throw model::Error(model::err::BadArgument,
                                       QStringLiteral("%1: argument %2 has a D-Bus type the host does not take.")
                                           .arg(op.left(80)).arg(a + 1));
            step.args = &args;
        },
        [&results](qsizetype, const QString& op, const QVariant& value) {
            QVariant result;
            // toWire is the reverse step; a result it cannot carry stops the batch as an Internal
            // error.
            if (!toWire(value, &result))
                throw internalError(QStringLiteral("%1 gave a result D-Bus cannot carry.").arg(op.left(80)));
            results.append(result);
        },
        [&results](qsizetype, const CallError& error) { results.append(QVariant::fromValue(error)); }, errorName,
        errorMessage);
    return results;
}

// Compact batch form. ops holds one byte per call, and the numbers and texts travel in separate
// columns. Results come back sorted by kind: ints as the return value, plus doubles, strings and
// others, with failedCalls and failures for marked calls that failed.
QList<int> HostEndpoint::Run(int chain, const QByteArray& ops, const QByteArray& ints, const QByteArray& doubles,
                             const QByteArray& text, const QByteArray& textLengths, QList<double>& doubleResults,
                             QStringList& stringResults, QVariantList& otherResults, QList<int>& failedCalls,
                             QList<CallError>& failures, int& failedIndex, QString& errorName, QString& errorMessage)
{
    failedIndex = -1;
    const QString client = caller();
    // Batches sent after one that failed, before the client knew of it, do not run.
    if (!chains_.runs(client, chain)) {
        failedIndex = 0;
        errorName = QLatin1String(kSkippedBatch);
        errorMessage = QStringLiteral("not run: an earlier batch of this client failed");
        return {};
    }
    TypedBatch batch{ops, {}, {}, text, {}};
    TypedBatchReader reader;
    const QString refusal = openTypedBatch(ints, doubles, textLengths, batch, reader);
    if (!refusal.isEmpty()) {
        // A malformed batch also stops the chain, so batches already sent behind it are skipped.
        stopChainOf(client, chain);
        replyError(model::err::BadArgument, refusal);
        return {};
    }
    // Each op code's operation, found by name once.
    static const auto operations = [] {
        std::array<const model::Automation::Operation*, 128> found{};
        for (int code = 0; code < opSpecCount(); ++code)
            found[size_t(code)] = model::Automation::find(QString::fromLatin1(opSpec(code)->name));
        return found;
    }();
    TypedResults results;
    QVariantList args; // one list for every call: its storage is reused
    failedIndex = runCalls(
        reader.size(),
        [&](qsizetype, Step& step) {
            // reader.next fills args and returns the op byte with its continue bit still set; the
            // masked byte indexes the name and the operation.
            const quint8 byte = reader.next(args);
            step.op = &TypedBatchReader::name(byte & ~kContinueBit);
            step.continueOnError = byte & kContinueBit;
            step.args = &args;
            step.operation = operations[byte & ~kContinueBit];
        },
        [&](qsizetype i, const QString& op, const QVariant& value) {
            // The op byte is read again to find the result kind; an unknown spec falls back to
            // 'v'.
            const OpSpec* spec = opSpec(quint8(ops[i]) & ~kContinueBit);
            if (!appendResult(spec ? spec->result : 'v', value, results))
                throw unexpectedResult(op);
        },
        [&](qsizetype i, const CallError& error) {
            results.failedCalls.append(int(i));
            results.failures.append(error);
        },
        errorName, errorMessage);
    // The chain is stopped only when a call halted the batch; marked failures that let it continue
    // do not stop the chain.
    if (failedIndex >= 0)
        stopChainOf(client, chain);
    // The sorted results are moved into the out parameters, and the ints go back as the method's
    // return value.
    doubleResults = std::move(results.doubles);
    stringResults = std::move(results.strings);
    otherResults = std::move(results.others);
    failedCalls = std::move(results.failedCalls);
    failures = std::move(results.failures);
    return results.ints;
}

// Watches the client only when chains_.stop reports a stopped entry and the client has a bus name;
// in-process callers have no name to watch.
void HostEndpoint::stopChainOf(const QString& client, int chain)
{
    if (!chains_.stop(client, chain) || client.isEmpty())
        return;
    // A bus client's entry lasts as long as the client: its unique name is never
    // given again, so nothing else could ever reach the entry.
    if (!chainWatcher_) {
        chainWatcher_ = new QDBusServiceWatcher(QString(), connection(), QDBusServiceWatcher::WatchForUnregistration, this);
        connect(chainWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, &HostEndpoint::forgetChainsOf);
    }
    chainWatcher_->addWatchedService(client);
    // The client may have left between sending the batch and the watch taking
    // effect; the bus answers this after it has the watch, so one of the two tells.
    auto* check = new QDBusPendingCallWatcher(connection().interface()->asyncCall(
                                                  QStringLiteral("NameHasOwner"), client), this);
    // As with the preview owner, an error reply keeps the entry, and only an explicit false
    // forgets it.
    connect(check, &QDBusPendingCallWatcher::finished, this, [this, client](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<bool> present = *call;
        if (present.isValid() && !present.value())
            forgetChainsOf(client);
        call->deleteLater();
    });
}

// Drops the client's chain entries and removes the watch only when something was actually
// forgotten.
void HostEndpoint::forgetChainsOf(const QString& client)
{
    if (chains_.forget(client) && chainWatcher_)
        chainWatcher_->removeWatchedService(client);
}

// Lists the clients that still have stopped-chain entries, as chains_ reports them.
QStringList HostEndpoint::failedChainClients() const { return chains_.clients(); }

} // namespace chz

// registered tells the destructor whether there is a name and an object path to give back.
struct AutomationServer::Private {
    chz::HostEndpoint* endpoint = nullptr; // owned by the server (QObject child)
    QDBusConnection connection{QString()};
    QString service;
    bool registered = false;
};

// Wire types are registered before the endpoint exists. The adaptor takes the endpoint as its
// QObject parent, and registerOn exports it with ExportAdaptors.
AutomationServer::AutomationServer(model::Document& document, QObject* parent)
    : QObject(parent), d(new Private)
{
    chz::registerWireTypes();
    d->endpoint = new chz::HostEndpoint(document, *this);
    d->endpoint->setParent(this);
    new Host1Adaptor(d->endpoint); // relays SelectionChanged, owned by the endpoint
}

// Gives back the name and then the object path only if registerOn succeeded; the endpoint is
// deleted afterwards as a QObject child.
AutomationServer::~AutomationServer()
{
    if (d->registered) {
        d->connection.unregisterService(d->service);
        d->connection.unregisterObject(QString::fromLatin1(chz::kObjectPath));
    }
    delete d;
}

// Registers the object path first and then the name, so the name never appears on the bus before
// the object can answer. If the name fails, the path is unregistered again. Each server registers
// at most once.
bool AutomationServer::registerOn(QDBusConnection connection, const QString& service, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (d->registered)
        return fail(QStringLiteral("This server is already registered as %1.").arg(d->service));
    if (!connection.isConnected())
        return fail(QStringLiteral("The D-Bus bus is not reachable: %1").arg(connection.lastError().message()));
    if (!connection.registerObject(QString::fromLatin1(chz::kObjectPath), d->endpoint, QDBusConnection::ExportAdaptors))
        return fail(QStringLiteral("The object path %1 is already in use on this connection.").arg(QLatin1String(chz::kObjectPath)));
    // DontQueueService with DontAllowReplacement makes a second host fail at once instead of
    // waiting in line for the name or taking it from the first.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = connection.interface()->registerService(
        service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection.unregisterObject(QString::fromLatin1(chz::kObjectPath));
        if (!reply.isValid())
            return fail(QStringLiteral("Cannot take the name %1 on the bus: %2").arg(service, reply.error().message()));
        return fail(QStringLiteral("The name %1 is already taken on the bus: another drawing host is running.").arg(service));
    }
    // Stored only after both steps succeed, so the destructor undoes only a complete registration.
    d->connection = connection;
    d->service = service;
    d->registered = true;
    return true;
}
