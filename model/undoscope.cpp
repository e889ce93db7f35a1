#include "undoscope.h"

#include "error.h"
#include "undocommands.h"

#include <QList>
#include <memory>
#include <utility>

namespace model {

// The changes of one group, done as they come and pushed as one command at its end.
// Unlike a macro of the stack, it can be undone and thrown away while a scope's macro
// is open.
class UndoGroup : public QUndoCommand {
public:
    explicit UndoGroup(const QString& text) : QUndoCommand(text) {}
    ~UndoGroup() override { qDeleteAll(children_); }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;
    // Does the change and keeps it, folded into the one before when that takes it in,
    // as the stack does inside a macro.
    void add(QUndoCommand* command)
    {
        std::unique_ptr<QUndoCommand> owned(command);
        command->redo();
        if (!children_.isEmpty()) {
            QUndoCommand* last = children_.constLast();
            if (last->id() != -1 && last->id() == command->id() && last->mergeWith(command))
                return;
        }
        children_.append(owned.release());
    }
    bool isEmpty() const { return children_.isEmpty(); }
    void redo() override
    {
        if (std::exchange(applied_, false))
            return; // done as its changes came
        for (QUndoCommand* c : std::as_const(children_))
            c->redo();
    }
    void undo() override
    {
        for (auto it = children_.crbegin(); it != children_.crend(); ++it)
            (*it)->undo();
    }

private:
    QList<QUndoCommand*> children_; // owned, kept as the stack's macros keep theirs
    bool applied_ = true;
};

UndoHistory::UndoHistory(const QString& actor, QObject* parent) : QObject(parent), actor_(actor)
{
    connect(&stack_, &QUndoStack::cleanChanged, this, &UndoHistory::modifiedChanged);
}

UndoHistory::~UndoHistory()
{
    folding_ = nullptr;
    stack_.clear(); // while the commands' target is still there
}

void UndoHistory::checkEditable() const
{
    if (heldByOtherClient())
        throw Error(err::Busy, Messages::tr("the drawing is in the middle of another client's undo step ('%1'); "
                                              "try again when it has ended").arg(text_.left(80)));
}

void UndoHistory::push(ShapeChange* change)
{
    push(change, change);
}

void UndoHistory::push(QUndoCommand* command, ShapeChange* change)
{
    std::unique_ptr<QUndoCommand> owned(command);
    checkEditable();
    const bool wasModified = isModified();
    if (scopeSave_ == ScopeSave::Saved)
        scopeSave_ = ScopeSave::SavedThenChanged;
    // After the push the scope's newest command is the one that took this one in, or
    // this one itself.
    ShapeCommand* shapes = nullptr;
    ShapeChange* taker = nullptr;
    if (change) {
        change->setMergeable(depth_ > 0);
        change->reportTakerTo(&taker);
        shapes = change->asShapeCommand();
    }
    if (group_)
        group_->add(owned.release());
    else
        stack_.push(owned.release());
    if (change && !taker)
        change->reportTakerTo(nullptr); // kept, not taken in
    folding_ = depth_ > 0 ? (taker ? taker->asShapeCommand() : shapes) : nullptr;
    if (isModified() != wasModified)
        emit modifiedChanged();
}

ShapeCommand* UndoHistory::foldingInto(int pageId) const
{
    return depth_ > 0 && folding_ && folding_->pageId() == pageId ? folding_ : nullptr;
}

void UndoHistory::changedInScope()
{
    const bool wasModified = isModified();
    if (scopeSave_ == ScopeSave::Saved)
        scopeSave_ = ScopeSave::SavedThenChanged;
    if (isModified() != wasModified)
        emit modifiedChanged();
}

void UndoHistory::group(const QString& text, const std::function<void()>& body)
{
    if (group_) {
        body();
        return;
    }
    checkEditable();
    auto group = std::make_unique<UndoGroup>(text);
    const ScopeSave save = scopeSave_;
    const bool wasModified = isModified();
    group_ = group.get();
    folding_ = nullptr; // the group is the newest command now, with nothing in it
    try {
        body();
    } catch (...) {
        group_ = nullptr;
        folding_ = nullptr;
        group->undo();
        scopeSave_ = save;
        if (isModified() != wasModified)
            emit modifiedChanged();
        throw;
    }
    group_ = nullptr;
    folding_ = nullptr;
    if (!group->isEmpty())
        push(group.release());
}

void UndoHistory::beginScope(const QString& text)
{
    checkEditable();
    if (depth_ >= kMaxScopeDepth)
        throw Error(err::UndoScope, Messages::tr("undo scopes nest at most %1 deep").arg(kMaxScopeDepth));
    stack_.beginMacro(text);
    folding_ = nullptr;
    if (depth_++ == 0) {
        owner_ = actor_;
        text_ = text;
        emit scopeChanged();
        emit modifiedChanged();
    }
}

void UndoHistory::endScope()
{
    if (depth_ == 0)
        throw Error(err::UndoScope, Messages::tr("no undo scope is open"));
    if (owner_ != actor_)
        throw Error(err::UndoScope, Messages::tr("the open undo scope ('%1') is another client's")
                                        .arg(text_.left(80)));
    closeScope();
}

void UndoHistory::closeScope()
{
    stack_.endMacro();
    folding_ = nullptr;
    if (--depth_ > 0)
        return;
    switch (std::exchange(scopeSave_, ScopeSave::None)) {
    case ScopeSave::Saved: stack_.setClean(); break;
    case ScopeSave::SavedThenChanged: stack_.resetClean(); break;
    case ScopeSave::None: break;
    }
    owner_.clear();
    text_.clear();
    emit scopeChanged();
    emit modifiedChanged();
}

void UndoHistory::checkNoScope(const QString& what) const
{
    checkEditable();
    if (depth_ > 0)
        throw Error(err::UndoScope, Messages::tr("%1: an undo scope is open").arg(what));
}

void UndoHistory::closeScopesOf(const QString& client)
{
    if (depth_ == 0 || owner_ != client)
        return;
    while (depth_ > 0)
        closeScope();
}

void UndoHistory::markSaved()
{
    if (depth_ > 0)
        scopeSave_ = ScopeSave::Saved;
    else
        stack_.setClean();
    emit modifiedChanged();
}

void UndoHistory::markUnsaved()
{
    if (depth_ > 0)
        scopeSave_ = ScopeSave::SavedThenChanged;
    else
        stack_.resetClean();
    emit modifiedChanged();
}

bool UndoHistory::isModified() const
{
    return depth_ > 0 ? scopeSave_ != ScopeSave::Saved : !stack_.isClean();
}

void UndoHistory::clear()
{
    folding_ = nullptr;
    stack_.clear();
}

} // namespace model
