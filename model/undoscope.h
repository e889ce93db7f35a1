#pragma once
#include <QObject>
#include <QString>
#include <QUndoStack>
#include <functional>

namespace model {

class ShapeChange;
class ShapeCommand;
class UndoGroup;

// A drawing's undo history: the stack, the undo scopes clients open on it, the saved
// state, and the folding of a scope's changes into its newest command.
//
// Folding: inside a scope, `folding` is the scope's newest command when that is a change
// of whole shapes, else null. A change it covers already, or a new shape, joins it
// directly instead of being pushed as a command of its own that would be merged into it.
// Everything that changes which command is newest (push, group, scopes, clear) goes
// through this class, which keeps `folding` right.
class UndoHistory : public QObject {
    Q_OBJECT
public:
    // Scopes nest at most this deep: each level is a command holding the next, and
    // undoing or deleting them recurses through all levels.
    static constexpr int kMaxScopeDepth = 64;

    // `actor` is the client calls run for (empty: the host itself), kept by the caller.
    explicit UndoHistory(const QString& actor, QObject* parent = nullptr);
    ~UndoHistory() override;

    QUndoStack* stack() { return &stack_; }

    // --- changes -------------------------------------------------------------
    // Throws Busy while another client's scope is open.
    void checkEditable() const;
    // Every change goes onto the stack here, done as it is pushed (Busy as checkEditable).
    void push(QUndoCommand* command) { push(command, nullptr); }
    void push(ShapeChange* change);
    // The folding command when it changes shapes on this page, else nullptr.
    ShapeCommand* foldingInto(int pageId) const;
    // What push does besides the stack, for a change that joined the folding command.
    void changedInScope();
    // Runs `body`, whose changes become one undo step named `text`. When `body` throws,
    // what it did is undone and the history is as it was, inside a scope too; the
    // exception goes on. A group inside a group joins it.
    void group(const QString& text, const std::function<void()>& body);

    // --- scopes --------------------------------------------------------------
    // Groups all following changes into one undo step until the matching end. The
    // scope belongs to the client that opened it: while it is open, every change by
    // anyone else is refused (Busy), so nothing else joins that client's step.
    void beginScope(const QString& text);   // Busy, or UndoScope beyond kMaxScopeDepth
    void endScope();                        // UndoScope unless the caller has a scope open
    int scopeDepth() const { return depth_; }
    const QString& scopeOwner() const { return owner_; }
    const QString& scopeText() const { return text_; }
    // True while a scope of a client other than the current caller is open.
    bool heldByOtherClient() const { return depth_ > 0 && owner_ != actor_; }
    // Throws Busy (another client's scope) or UndoScope (the caller's own) while a
    // scope is open: for calls that cannot happen inside one (`what` names the call).
    void checkNoScope(const QString& what) const;
    // A client left: its scopes, and only its, are closed.
    void closeScopesOf(const QString& client);

    // --- saved state ---------------------------------------------------------
    // Inside an open scope the stack cannot be marked clean; the mark is then set when
    // the scope closes, unless the drawing changes before.
    void markSaved();
    void markUnsaved();
    bool isModified() const;

    // Forgets every step (the content was replaced; no scope may be open).
    void clear();

signals:
    void scopeChanged();      // an outermost scope opened or closed
    void modifiedChanged();

private:
    // `change` is `command` when it is a change of shapes, else nullptr.
    void push(QUndoCommand* command, ShapeChange* change);
    void closeScope();

    const QString& actor_;
    QUndoStack stack_;
    UndoGroup* group_ = nullptr;          // the group being run
    ShapeCommand* folding_ = nullptr;     // see above
    int depth_ = 0;
    QString owner_;
    QString text_;
    // A save inside the open scope: the state at the scope's end is the saved one
    // (Saved) or matches no undo index at all (SavedThenChanged).
    enum class ScopeSave { None, Saved, SavedThenChanged } scopeSave_ = ScopeSave::None;
};

} // namespace model
