/*
 * Keeps a drawing's pages, the active page, the selection on it, a count of shapes across all
 * pages with its limit, and the default style, and turns each edit into an undoable step on
 * history_. Edits look up and check their arguments, build the new state on a copy, and push it as
 * a command; multi-shape edits are wrapped in history_.group so that they make one step. takePage,
 * putPage, swapPageName, swapShape, swapCells and swapRanks exchange stored state in place, keep
 * pageById_, pageByName_ and shapeCount_ in step, and emit the change signals. Group members are
 * stored in their group's frame, so gestures on a member are applied in page coordinates through
 * reframe and then converted back.
 */
#include "document.h"

#include "cellengine.h"
#include "groups.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace model {

// identity_ is a fresh UUID for each document and is renewed when replaceContent swaps in a whole
// drawing.
Document::Document(Syntax syntax, QObject* parent)
    : QObject(parent), syntax_(syntax), identity_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The history's signals are passed on as the document's own, so clients connect only to the
    // document.
    connect(&history_, &UndoHistory::scopeChanged, this, &Document::undoScopeChanged);
    connect(&history_, &UndoHistory::modifiedChanged, this, &Document::modifiedChanged);
    texts_ = {tr("Duplicate"), tr("Set formula"), tr("Set value")};
    // The first page takes the first page ID and is named after it, as addPage names a page that
    // is given no name.
    const int id = nextPageId_++;
    pages_.push_back(std::make_unique<Page>(id, QStringLiteral("Page-%1").arg(id)));
    // Both hashes are rebuilt from pages_; anything that replaces pages_ wholesale has to call
    // this, while takePage, putPage and swapPageName update them one entry at a time.
    indexPages();
    activePageId_ = id;
}

Document::~Document()
{
    history_.clear(); // commands refer to this document
}

// --- pages ------------------------------------------------------------------

int Document::pageIndex(int pageId) const
{
    // A linear scan, because the hashes give no position: the result is the page's place in
    // pages_, or -1 when no page has the ID.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->id() == pageId)
            return static_cast<int>(i);
    return -1;
}

const Page& Document::page(int pageId) const
{
    // value() gives nullptr for an unknown ID, which becomes the NoSuchPage error every lookup by
    // ID relies on.
    const Page* p = pageById_.value(pageId);
    if (!p)
        throw Error(err::NoSuchPage, Messages::tr("no page with ID %1").arg(pageId));
    return *p;
}

const Page* Document::pageByName(const QString& name) const
{
    // Null when no page has the name; names are unique because addPage and renamePage refuse one
    // that is taken.
    return pageByName_.value(name);
}

void Document::indexPages()
{
    // The hashes hold raw pointers to the pages owned by pages_; moving the unique_ptrs inside the
    // vector leaves the Page objects, and so the pointers, where they are.
    pageById_.clear();
    pageByName_.clear();
    pageById_.reserve(qsizetype(pages_.size()));
    pageByName_.reserve(qsizetype(pages_.size()));
    for (const auto& p : pages_) {
        pageById_.insert(p->id(), p.get());
        pageByName_.insert(p->name(), p.get());
    }
}

Page& Document::mutablePage(int pageId)
{
    // Goes through the const lookup so that an unknown ID throws the same NoSuchPage error for
    // writers.
    return const_cast<Page&>(page(pageId));
}

const Page& Document::activePage() const
{
    return page(activePageId_);
}

void Document::setActivePage(int pageId)
{
    // Called for its throw only: an unknown ID is refused before the active page or the selection
    // changes.
    page(pageId);
    if (pageId == activePageId_)
        return;
    activePageId_ = pageId;
    // The selection holds shape IDs of the active page, and IDs are given out per page, so the old
    // IDs would name other shapes on the new page.
    changeSelection({});
    emit activePageChanged(pageId);
}

int Document::addPage(const QString& name)
{
    history_.checkEditable();
    if (nextPageId_ >= kMaxId)
        throw Error(err::IdsExhausted, Messages::tr("the drawing has used up its page IDs: no page can be added"));
    // Names are compared trimmed, so "Page-2 " counts as taken by "Page-2".
    QString wanted = name.trimmed();
    const int id = nextPageId_;
    auto taken = [this](const QString& n) { return pageByName_.contains(n); };
    if (wanted.isEmpty()) {
        // The empty check makes the loop run at least once; it then counts up from the ID past
        // taken names: ID 3 with "Page-3" already used by a renamed page gives "Page-4". n is
        // 64-bit so the count cannot overflow near kMaxId.
        for (qint64 n = id; wanted.isEmpty() || taken(wanted); ++n)
            wanted = QStringLiteral("Page-%1").arg(n);
    } else if (taken(wanted)) {
        throw Error(err::BadArgument, Messages::tr("a page named '%1' exists already").arg(wanted));
    }
    // The ID is used up only once every check has passed, so a refused call leaves nextPageId_ as
    // it was.
    ++nextPageId_;
    auto* cmd = new PageCommand(*this, PageCommand::Add, id, tr("Add page"));
    // The new page is built here and handed to the command, appended after the last page.
    cmd->held = std::make_unique<Page>(id, wanted);
    cmd->index = static_cast<int>(pages_.size());
    history_.push(cmd);
    return id;
}

void Document::renamePage(int pageId, const QString& name)
{
    const Page& p = page(pageId);
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        throw Error(err::BadArgument, Messages::tr("a page name cannot be empty"));
    // Renaming to the current name, after trimming, makes no step.
    if (wanted == p.name())
        return;
    // The page's own entry cannot match here, because an unchanged name returned above.
    if (pageByName_.contains(wanted))
        throw Error(err::BadArgument, Messages::tr("a page named '%1' exists already").arg(wanted));
    auto* cmd = new PageCommand(*this, PageCommand::Rename, pageId, tr("Rename page"));
    cmd->otherName = wanted;
    history_.push(cmd);
}

void Document::removePage(int pageId)
{
    page(pageId);
    // At least one page always remains, which takePage relies on when it picks the next active
    // page.
    if (pages_.size() == 1)
        throw Error(err::BadArgument, Messages::tr("the last page cannot be removed"));
    history_.push(new PageCommand(*this, PageCommand::Remove, pageId, tr("Remove page")));
}

std::unique_ptr<Page> Document::takePage(int pageId, int& index)
{
    // The page's position is passed back through index, so the caller can give it to putPage to
    // put the page back where it was.
    const int i = index = pageIndex(pageId);
    std::unique_ptr<Page> p = std::move(pages_[i]);
    pages_.erase(pages_.begin() + i);
    pageById_.remove(pageId);
    pageByName_.remove(p->name());
    // shapeCount_ covers every page, so the shapes of a page that leaves go out of the count with
    // it.
    shapeCount_ -= p->count();
    if (pageId == activePageId_) {
        // The page that moved into the removed page's place becomes active, or the new last page:
        // removing index 2 of three pages leaves two, and min(2, 1) picks index 1.
        activePageId_ = pages_[std::min<size_t>(i, pages_.size() - 1)]->id();
        changeSelection({});
        emit activePageChanged(activePageId_);
    }
    emit pagesChanged();
    return p;
}

void Document::putPage(int index, std::unique_ptr<Page> page)
{
    // A position past the end appends, and a negative one inserts first.
    index = std::clamp(index, 0, static_cast<int>(pages_.size()));
    // The count and the indexes are updated while page still owns the Page; the move into pages_
    // must come last, since page is empty after it.
    shapeCount_ += page->count();
    pageById_.insert(page->id(), page.get());
    pageByName_.insert(page->name(), page.get());
    pages_.insert(pages_.begin() + index, std::move(page));
    emit pagesChanged();
}

void Document::swapPageName(int pageId, QString& name)
{
    Page& p = mutablePage(pageId);
    // The entry under the old name is removed before the swap and the new one added after; name
    // ends up holding the old name, so a second call with it reverses the rename.
    pageByName_.remove(p.name_);
    std::swap(p.name_, name);
    pageByName_.insert(p.name_, &p);
    emit pagesChanged();
}

void Document::swapRanks(int pageId, std::vector<std::pair<int, qint64>>& ranks)
{
    Page& p = mutablePage(pageId);
    // Each pair swaps its rank with the shape's, so afterwards ranks holds the old ranks and the
    // same call undoes the change. An ID whose shape is gone is skipped.
    for (auto& [id, rank] : ranks) {
        Shape* s = p.mutableById(id);
        if (!s)
            continue;
        std::swap(s->rank, rank);
        p.noteRank(s->rank);
        emit shapeChanged(pageId, id);
    }
}

// --- shapes -----------------------------------------------------------------

const Shape& Document::shape(int pageId, int shapeId) const
{
    const Page& p = page(pageId);
    if (const Shape* s = p.byId(shapeId))
        return *s;
    // The error names both the shape ID and the page, because IDs are only unique within a page.
    throw Error(err::NoSuchShape, Messages::tr("no shape with ID %1 on page '%2'").arg(shapeId).arg(p.name()));
}

const Shape& Document::shapeByName(int pageId, const QString& name) const
{
    const Page& p = page(pageId);
    if (const Shape* s = p.byName(name))
        return *s;
    throw Error(err::NoSuchShape, Messages::tr("no shape named '%1' on page '%2'").arg(name, p.name()));
}

Shape& Document::mutableShape(int pageId, int shapeId)
{
    return const_cast<Shape&>(shape(pageId, shapeId));
}

void Document::commit(int pageId, int shapeId, std::optional<Shape> after, const QString& text)
{
    history_.push(new ShapeCommand(*this, pageId, shapeId, std::move(after), text));
}

// A null state takes the shape off the page into state; a shape missing from the page is put back
// from state; otherwise the two are exchanged. In every case state afterwards holds what the page
// had, so calling again reverses the step.
void Document::swapShape(int pageId, int shapeId, std::unique_ptr<Shape>& state)
{
    Page& p = mutablePage(pageId);
    Shape* current = p.mutableById(shapeId);
    if (!state) {
        if (!current)
            return;
        state = p.take(shapeId);
        --shapeCount_;
        // A removed shape leaves the selection, so the selection never lists a shape the page
        // lacks.
        dropFromSelection(shapeId);
        emit shapeRemoved(pageId, shapeId);
    } else if (!current) {
        p.put(std::move(state));
        ++shapeCount_;
        emit shapeAdded(pageId, shapeId);
    } else {
        // The page's name index is moved to the incoming name before the swap. After the swap,
        // state gets back the old name, so the outgoing copy is complete.
        QString name = current->name;
        p.rename(*current, state->name);
        std::swap(*current, *state);
        state->name = std::move(name);
        p.noteRank(current->rank);
        emit shapeChanged(pageId, shapeId);
        // Members are stored in their group's frame, so a change to the group moves where they are
        // drawn and each member is reported as changed too.
        if (current->isGroup())
            emitMembersChanged(p, *current);
    }
}

void Document::emitMembersChanged(const Page& page, const Shape& group)
{
    for (const int id : descendantsOf(page, group))
        emit shapeChanged(page.id(), id);
}

void Document::swapCells(int pageId, int shapeId, Shape::Cells* cells)
{
    Shape& s = mutableShape(pageId, shapeId);
    // A null cells only reports the shape, and its members, as changed.
    if (cells)
        std::swap(s.mutableCells(), *cells);
    emit shapeChanged(pageId, shapeId);
    if (s.isGroup())
        emitMembersChanged(page(pageId), s);
}

void Document::checkRoomForShape(const Page& p) const
{
    // IDs are never handed out again on a page, so running out refuses the add even if shapes were
    // deleted.
    if (p.nextId_ >= kMaxId)
        throw Error(err::IdsExhausted, Messages::tr("page '%1' has used up its shape IDs: no shape can be added "
                                                      "to it").arg(p.name()));
    // shapeLimit_ is at least 1 (setShapeLimit refuses less), and the count covers every page.
    if (shapeCount_ >= shapeLimit_)
        throw Error(err::TooManyShapes, Messages::tr("the drawing holds %1 shapes, the most this host is set to take; "
                                                       "the limit can be raised in the host's settings")
                                            .arg(shapeCount_));
}

int Document::create(int pageId, Shape s, const QString& text)
{
    Page& p = mutablePage(pageId);
    history_.checkEditable();
    checkRoomForShape(p);
    // The page's counter only grows here, so each new shape gets a new ID. duplicate and addShapes
    // work out ahead of time which IDs their run of creates will get.
    s.id = p.nextId_++;
    // A new shape goes above everything on its page in the stacking order.
    s.rank = p.rankAbove();
    const QString fallback = QLatin1String("Sheet.") + QString::number(s.id);
    // An empty or taken name becomes "Sheet.<id>". If that is also taken, ".2", ".3" and so on are
    // added: ID 7 with "Sheet.7" in use gives "Sheet.7.2".
    if (s.name.isEmpty() || p.byName_.contains(s.name))
        s.name = fallback;
    // Someone may have renamed another shape to "Sheet.<N>" before N was given out.
    for (int k = 2; p.byName_.contains(s.name); ++k)
        s.name = fallback + QLatin1Char('.') + QString::number(k);
    const int id = s.id;
    if (ShapeCommand* folding = history_.foldingInto(pageId); folding && folding->takesNew(id)) {
        // A copy made in a scope joins the scope's newest command, as its own command
        // would by merging; the shape goes on the page as that command's redo puts it.
        auto state = std::make_unique<Shape>(std::move(s));
        history_.changedInScope();
        swapShape(pageId, id, state);
        folding->addNew(id);
    } else {
        commit(pageId, id, std::move(s), text);
    }
    // The selection only holds shapes of the active page, so a shape created elsewhere is not
    // selected.
    if (pageId == activePageId_)
        changeSelection({id});
    return id;
}

namespace {
// The drawing tools' shapes take the default style; a cell it cannot give this shape
// (checked when set, so only in theory) keeps the cell's own default.
void applyDefaultStyle(const Syntax& syntax, Shape& s, const ShapeFormat& style)
{
    // Each style cell is applied on its own and rolled back on a refusal, since applyFormat may
    // leave the shape half written; one bad cell loses only itself.
    for (const StyleCell& cell : style.cells) {
        const Shape before = s;
        try {
            applyFormat(syntax, s, ShapeFormat{{cell}, {}, {}}, false);
        } catch (const Error&) {
            s = before;
        }
    }
}
} // namespace

int Document::drawRectangle(int pageId, double x1, double y1, double x2, double y2, Geometry geometry, bool styled)
{
    // Checked first, so an unknown page is refused before any shape is built.
    page(pageId);
    for (double v : {x1, y1, x2, y2})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "a corner coordinate"));
    Shape s = templateShape(syntax_, false);
    // Any geometry other than Ellipse draws a rectangle.
    s.geometry = geometry == Geometry::Ellipse ? Geometry::Ellipse : Geometry::Rectangle;
    // The corners may come in any order: (3, 1) and (1, 2) give a pin at (2, 1.5) and a 2 by 1
    // box. The force flag writes even if the template guards the cell.
    putValue(s, CellId::PinX, (x1 + x2) / 2, true);
    putValue(s, CellId::PinY, (y1 + y2) / 2, true);
    putValue(s, CellId::Width, std::abs(x2 - x1), true);
    putValue(s, CellId::Height, std::abs(y2 - y1), true);
    // Every cell with references is computed again from the values just written, since the
    // template's formulas may read them.
    recompute(syntax_, s, -1);
    if (styled)
        applyDefaultStyle(syntax_, s, defaultStyle_);
    return create(pageId, std::move(s), geometry == Geometry::Ellipse ? tr("Draw oval") : tr("Draw rectangle"));
}

int Document::drawLine(int pageId, double x1, double y1, double x2, double y2, bool styled)
{
    page(pageId);
    for (double v : {x1, y1, x2, y2})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "an end point coordinate"));
    Shape s = templateShape(syntax_, true);
    // Only the end points are written; recompute gives the line's pin, width and angle from them.
    putValue(s, CellId::BeginX, x1, true);
    putValue(s, CellId::BeginY, y1, true);
    putValue(s, CellId::EndX, x2, true);
    putValue(s, CellId::EndY, y2, true);
    recompute(syntax_, s, -1);
    if (styled)
        applyDefaultStyle(syntax_, s, defaultStyle_);
    return create(pageId, std::move(s), tr("Draw line"));
}

namespace {

// The outline as fractions of its bounds, and those bounds; an axis without extent
// keeps its points at 0.
std::pair<Path, PathBounds> fractionsOf(const Path& outline)
{
    // Points are checked against kMaxCellValue before the bounds are taken, so the widths below
    // stay finite.
    if (outline.isEmpty())
        throw Error(err::BadPath, Messages::tr("bad path data: %1").arg(Messages::tr("it holds no segment")));
    for (const PathPoint& p : outline.points())
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kMaxCellValue || std::abs(p.y) > kMaxCellValue)
            throw Error(err::BadPath, Messages::tr("bad path data: %1").arg(Messages::tr("a point is out of range")));
    const PathBounds b = pathBounds(outline);
    const double w = b.right - b.left, h = b.top - b.bottom;
    // Each point becomes a fraction of the bounds. With left 1 and right 5, x = 3 maps to 0.5. An
    // axis with no extent maps every point to 0 instead of dividing by zero.
    Path fractions = outline.mapped([&](PathPoint p) {
        return PathPoint{w > 0 ? (p.x - b.left) / w : 0, h > 0 ? (p.y - b.bottom) / h : 0};
    });
    checkStoredPath(fractions);
    return {std::move(fractions), b};
}

} // namespace

int Document::drawPath(int pageId, const Path& outline, bool styled, const QString& text)
{
    page(pageId);
    auto [fractions, b] = fractionsOf(outline);
    Shape s = templateShape(syntax_, false);
    s.geometry = Geometry::Path;
    s.path = std::move(fractions);
    // The shape's box is the outline's bounds, with the pin at their centre.
    putValue(s, CellId::PinX, (b.left + b.right) / 2, true);
    putValue(s, CellId::PinY, (b.bottom + b.top) / 2, true);
    putValue(s, CellId::Width, b.right - b.left, true);
    putValue(s, CellId::Height, b.top - b.bottom, true);
    recompute(syntax_, s, -1);
    if (styled)
        applyDefaultStyle(syntax_, s, defaultStyle_);
    return create(pageId, std::move(s), text.isEmpty() ? tr("Draw path") : text);
}

void Document::setPathOutline(int pageId, int shapeId, const Path& outline, const QString& text)
{
    // Only a path shape keeps its outline as fractions, so only it can take a new one.
    if (shape(pageId, shapeId).geometry != Geometry::Path)
        throw Error(err::BadArgument, Messages::tr("only a path shape has an outline to change"));
    history_.checkEditable();
    auto [fractions, b] = fractionsOf(outline);
    Shape after = shape(pageId, shapeId);
    const double lx = after.value(CellId::LocPinX), ly = after.value(CellId::LocPinY);
    // The outline's bounds, less the current local pin, give the box the shape is resized to. The
    // stored path becomes fractions of those bounds, so the drawn outline fills the new box.
    resizeToBox(syntax_, after, {b.left - lx, b.bottom - ly, b.right - b.left, b.top - b.bottom});
    after.path = std::move(fractions);
    commit(pageId, shapeId, std::move(after), text);
}

int Document::duplicate(int pageId, int shapeId)
{
    const Page& p = page(pageId);
    const Shape& source = shape(pageId, shapeId);
    // A lone top-level shape is copied on its own through create, which puts it on top and selects
    // it.
    if (!source.parent && source.members.empty()) {
        Shape copy = source;
        copy.name = copyNames_.copyOf(copy.name, p.nextId());
        return create(pageId, std::move(copy), texts_.duplicate);
    }
    // A group comes with copies of all it holds, one run of new IDs; a member's copy
    // lands on the page, outside the group, where the member is.
    history_.checkEditable();
    // The IDs are planned ahead: the source's copy takes the page's next ID and its descendants
    // follow in tree order. With nextId_ 10 and a tree of {4, 5}, the mapping is 4→11 and 5→12.
    // create hands out the same run because the copies are created in this order.
    const std::vector<int> tree = descendantsOf(p, source);
    const qint64 n = qint64(tree.size()) + 1;
    // 64-bit sums, so a count near kMaxId cannot overflow.
    if (qint64(p.nextId_) + n > kMaxId)
        throw Error(err::IdsExhausted, Messages::tr("page '%1' has too few shape IDs left for %2 new shapes")
                                           .arg(p.name()).arg(n));
    if (shapeCount_ + n > shapeLimit_)
        throw Error(err::TooManyShapes, Messages::tr("the drawing holds %1 shapes; %2 more would pass the most this "
                                                       "host is set to take (%3)")
                                            .arg(shapeCount_).arg(n).arg(shapeLimit_));
    QHash<int, int> newId;
    int next = p.nextId_;
    newId.insert(source.id, next++);
    for (const int id : tree)
        newId.insert(id, next++);
    std::vector<Shape> copies;
    copies.reserve(size_t(n));
    copies.push_back(source);
    // A member's copy is moved from its group's frame into page coordinates, recomputed, and made
    // top-level.
    if (source.parent) {
        reframe(copies.front(), pageFrame(p, source), Frame());
        recompute(syntax_, copies.front(), -1);
        copies.front().parent = 0;
    }
    for (const int id : tree) {
        copies.push_back(*p.byId(id));
        // Each descendant's parent is the source or another descendant, so the mapping has it.
        copies.back().parent = newId.value(copies.back().parent);
    }
    for (Shape& c : copies) {
        c.name = copyNames_.copyOf(c.name, newId.value(c.id));
        for (int& m : c.members)
            m = newId.value(m);
    }
    // create selects each new shape in turn; on a throw the earlier selection comes back.
    const QList<int> selected = selection_;
    try {
        // One step for the whole tree. The source's copy is created first, so the group exists
        // before its members, and each create stacks its shape above the previous one.
        history_.group(texts_.duplicate, [&] {
            for (Shape& c : copies)
                create(pageId, std::move(c), texts_.duplicate);
        });
    } catch (...) {
        changeSelection(selected);
        throw;
    }
    // Only the top copy is selected; its members come with it.
    const int id = newId.value(source.id);
    if (pageId == activePageId_)
        changeSelection({id});
    return id;
}

void Document::deleteShape(int pageId, int shapeId)
{
    const Shape& s = shape(pageId, shapeId);
    // A group or a member needs the cascade in deleteShapes: the members go too, and emptied
    // groups are removed.
    if (s.parent || !s.members.empty()) {
        deleteShapes(pageId, {shapeId}, tr("Delete"));
        return;
    }
    commit(pageId, shapeId, std::nullopt, tr("Delete"));
}

int Document::deleteShapes(int pageId, const QList<int>& shapeIds, const QString& text)
{
    const Page& p = page(pageId);
    history_.checkEditable();
    const auto present = [&p](int id) { return p.byId(id) != nullptr; };
    // When none of the listed shapes exists, no step is pushed.
    if (std::none_of(shapeIds.begin(), shapeIds.end(), present))
        return 0; // no empty undo step
    int deleted = 0;
    history_.group(text, [&] {
        for (const int id : shapeIds) {
            const Shape* s = p.byId(id);
            if (!s)
                continue; // gone already, or listed twice
            // Takes a shape out of its group; the group's ID when that left it empty.
            const auto leave = [&](const Shape& member) {
                const Shape* g = member.parent ? p.byId(member.parent) : nullptr;
                if (!g)
                    return 0;
                Shape after = *g;
                std::erase(after.members, member.id);
                // empty is read from the copy, before the commit replaces the stored group.
                const bool empty = after.members.empty();
                commit(pageId, g->id, std::move(after), tr("Delete"));
                return empty ? g->id : 0;
            };
            int emptied = leave(*s);
            if (!s->members.empty()) {
                // Members before their groups: undo puts each group back before what it holds.
                const std::vector<int> tree = descendantsOf(p, *s);
                for (auto it = tree.rbegin(); it != tree.rend(); ++it)
                    commit(pageId, *it, std::nullopt, tr("Delete"));
            }
            commit(pageId, id, std::nullopt, tr("Delete"));
            ++deleted;
            // A group left with nothing in it goes too, and so on up: it would draw
            // nothing and could not be picked.
            while (emptied) {
                // The emptied group is still on the page, because only its member list changed;
                // the loop climbs while each removal empties the next group up.
                const Shape* g = p.byId(emptied);
                const int up = leave(*g);
                commit(pageId, emptied, std::nullopt, tr("Delete"));
                emptied = up;
            }
        }
    });
    // The count is of listed shapes that were deleted, not of the members or emptied groups that
    // went with them.
    return deleted;
}

QString Document::formula(int pageId, int shapeId, const QString& cell) const
{
    return shape(pageId, shapeId).formula(cellOrThrow(cell));
}

double Document::resultIU(int pageId, int shapeId, const QString& cell) const
{
    return shape(pageId, shapeId).value(cellOrThrow(cell));
}

void Document::writeCells(int pageId, int shapeId, const std::function<void(Shape&)>& write, const QString& text)
{
    // The write lambda edits the stored shape in place, so on a throw its cells must be put back
    // before the error goes on.
    Shape& s = mutableShape(pageId, shapeId);
    history_.checkEditable();
    ShapeCommand* folding = history_.foldingInto(pageId);
    if (folding && folding->holds(shapeId)) {
        // The scope's newest command restores this shape already (a copy made in the
        // scope): a command of its own would only be folded in and thrown away. The
        // cells are kept aside in a reused buffer, for a write that throws.
        kept_.entries = s.cells().entries;
        kept_.texts = s.cells().texts;
        try {
            write(s);
        } catch (...) {
            // The swap restores the shape and leaves the failed cells in kept_, which the next
            // write overwrites.
            std::swap(s.mutableCells(), kept_);
            throw;
        }
        history_.changedInScope();
        emit shapeChanged(pageId, shapeId);
        if (s.isGroup())
            emitMembersChanged(page(pageId), s);
        return;
    }
    // A copy of the cells from before the write; the command takes it as the state to go back to.
    Shape::Cells before = s.cells();
    try {
        write(s);
    } catch (...) {
        s.mutableCells() = std::move(before);
        throw;
    }
    // The shape already holds the new cells when the command is pushed; the command holds only the
    // old ones.
    history_.push(new CellCommand(*this, pageId, shapeId, std::move(before), text));
}

void Document::setFormula(int pageId, int shapeId, const QString& cell, const QString& text, bool force)
{
    const CellId c = cellOrThrow(cell);
    writeCells(pageId, shapeId, [&](Shape& s) { writeCell(syntax_, s, c, text, force); }, texts_.setFormula);
}

// The value becomes the cell's formula as a plain number; like a formula write it is
// refused on a guarded cell (which keeps its guard), and NaN or infinity is refused.
void Document::setResultIU(int pageId, int shapeId, const QString& cell, double value)
{
    // Looked up first, so an unknown shape is refused before a bad cell name or value.
    shape(pageId, shapeId);
    const CellId c = cellOrThrow(cell);
    // The message lambda runs only for a refused value.
    checkCellValue(value, [c] { return Messages::tr("the value for cell %1").arg(cellName(c)); });
    // The value is written as its text in the document's syntax, with the exact double passed
    // along, so the cell keeps the value itself even when the text rounds it.
    writeCells(pageId, shapeId, [&](Shape& s) { writeCell(syntax_, s, c, syntax_.number(value), false, value); },
               texts_.setValue);
}

void Document::setText(int pageId, int shapeId, const QString& text)
{
    Shape after = shape(pageId, shapeId);
    // The text is checked after the shape lookup and before any change.
    checkText(text);
    after.text = text;
    commit(pageId, shapeId, std::move(after), tr("Set text"));
}

void Document::setFillStyle(int pageId, int shapeId, const QString& style)
{
    setStyle(pageId, shapeId, style, &Shape::fillStyle, tr("Set fill style"));
}

void Document::setLineStyle(int pageId, int shapeId, const QString& style)
{
    setStyle(pageId, shapeId, style, &Shape::lineStyle, tr("Set line style"));
}

// which selects fillStyle or lineStyle, so both setters share the check, the margin rule and the
// commit.
void Document::setStyle(int pageId, int shapeId, const QString& style, QString Shape::*which, const QString& text)
{
    Shape after = shape(pageId, shapeId);
    checkStyle(style);
    after.*which = style;
    applyTextOnlyMargins(syntax_, after, style);
    commit(pageId, shapeId, std::move(after), text);
}

void Document::setName(int pageId, int shapeId, const QString& name)
{
    const Page& p = page(pageId);
    const Shape& s = shape(pageId, shapeId);
    // A name of only spaces is refused, but a name is stored as given, untrimmed, unlike a page
    // name.
    if (name.trimmed().isEmpty())
        throw Error(err::BadArgument, Messages::tr("a shape name cannot be empty"));
    if (name == s.name)
        return;
    // A match here is always another shape, because an unchanged name returned above.
    if (p.byName(name))
        throw Error(err::BadArgument, Messages::tr("a shape named '%1' exists already on page '%2'").arg(name, p.name()));
    Shape after = s;
    after.name = name;
    commit(pageId, shapeId, std::move(after), tr("Rename"));
}

void Document::moveShapes(int pageId, const QList<int>& shapeIds, double dx, double dy)
{
    checkFinite(dx, QT_TRANSLATE_NOOP("model", "the horizontal offset"));
    checkFinite(dy, QT_TRANSLATE_NOOP("model", "the vertical offset"));
    // onPage is true, so a member moves by (dx, dy) on the page, not in its group's frame.
    changeShapes(pageId, shapeIds, [&](Shape& s) { moveShape(s, dx, dy); }, tr("Move"), true);
}

void Document::formatShapes(int pageId, const QList<int>& shapeIds, const ShapeFormat& format, const QString& text)
{
    history_.checkEditable();
    // An empty format changes nothing and makes no step.
    if (format.isEmpty())
        return;
    // Shapes that look so already are left out: choosing the colour a shape has makes
    // no step. Any refusal still refuses the whole call.
    const auto same = [](const Shape& a, const Shape& b) {
        // Cells are compared entry by entry in stored order, so the same cells held in another
        // order count as a change.
        const auto& x = a.cells();
        const auto& y = b.cells();
        if (a.fillStyle != b.fillStyle || a.lineStyle != b.lineStyle || x.entries.size() != y.entries.size()
            || x.texts.size() != y.texts.size())
            return false;
        for (size_t i = 0; i < x.entries.size(); ++i)
            if (x.entries[i].cell != y.entries[i].cell || x.entries[i].flags != y.entries[i].flags
                || x.entries[i].value != y.entries[i].value)
                return false;
        for (size_t i = 0; i < x.texts.size(); ++i)
            if (x.texts[i].cell != y.texts[i].cell || x.texts[i].formula != y.texts[i].formula)
                return false;
        return true;
    };
    QList<int> changing;
    for (const int id : shapeIds) {
        const Shape& now = shape(pageId, id);
        Shape after = now;
        // The format is first tried on a copy. A refusal for any listed shape throws here, before
        // anything is committed.
        applyFormat(syntax_, after, format, false);
        if (!same(now, after) && !changing.contains(id))
            changing.append(id);
    }
    // The shapes that change get the format again inside changeShapes, which commits them as one
    // step.
    changeShapes(pageId, changing, [&](Shape& s) { applyFormat(syntax_, s, format, false); }, text);
}

// Swaps the drawing's default style with the one held.
class DefaultStyleCommand : public QUndoCommand {
public:
    DefaultStyleCommand(Document& doc, ShapeFormat style, const QString& text)
        : QUndoCommand(text), doc_(doc), style_(std::move(style)) {}
    void redo() override { swap(); }
    void undo() override { swap(); }

private:
    // Undo and redo are the same exchange: after one swap, style_ holds the style to go back to.
    void swap()
    {
        std::swap(doc_.defaultStyle_, style_);
        emit doc_.defaultStyleChanged();
    }
    Document& doc_;
    ShapeFormat style_;
};

void Document::checkDefaultStyle(const ShapeFormat& style) const
{
    // A default style may set style cells only; the fill and line style names are not part of it.
    if (!style.fillStyle.isEmpty() || !style.lineStyle.isEmpty())
        throw Error(err::BadArgument, Messages::tr("a default style holds style cells only"));
    QSet<int> seen;
    for (const StyleCell& cell : style.cells) {
        if (seen.contains(int(cell.cell)))
            throw Error(err::BadArgument, Messages::tr("the default style names cell %1 twice").arg(cellName(cell.cell)));
        seen.insert(int(cell.cell));
    }
    // The style is tried on a fresh 2-D and a fresh 1-D shape, so any cell that one kind of shape
    // would refuse refuses the whole style.
    for (const bool oneD : {false, true}) {
        Shape s = templateShape(syntax_, oneD);
        applyFormat(syntax_, s, style, false);
    }
}

namespace {
// One order whatever the caller's: a style compares and is written the same.
ShapeFormat inCellOrder(ShapeFormat style)
{
    // The sort is stable, so duplicate cells keep their order for checkDefaultStyle to report.
    std::stable_sort(style.cells.begin(), style.cells.end(),
                     [](const StyleCell& a, const StyleCell& b) { return int(a.cell) < int(b.cell); });
    return style;
}
} // namespace

void Document::setDefaultStyle(const ShapeFormat& given)
{
    history_.checkEditable();
    const ShapeFormat style = inCellOrder(given);
    checkDefaultStyle(style);
    // Equal to the current style after sorting: no step.
    if (style == defaultStyle_)
        return;
    history_.push(new DefaultStyleCommand(*this, style, tr("Set as default style")));
}

void Document::changeShapes(int pageId, const QList<int>& shapeIds, const std::function<void(Shape&)>& change,
                            const QString& text, bool onPage)
{
    const Page& p = page(pageId);
    QList<int> ids;
    QSet<int> seen;
    for (int id : shapeIds)
        if (!seen.contains(id)) { // a shape listed twice changes once
            seen.insert(id);
            ids.append(id);
        }
    std::vector<Shape> after;
    after.reserve(ids.size());
    std::vector<Shape> members;
    for (int id : ids) {
        const Shape& before = shape(pageId, id);
        Shape s = before;
        if (onPage && s.parent) {
            // A gesture on a member is given on the page: done there, then taken back.
            const Frame frame = pageFrame(p, s);
            reframe(s, frame, Frame());
            // Cells with references are recomputed after each frame change, so change sees page
            // values and the conversion back starts from values that agree.
            recompute(syntax_, s, -1);
            change(s);
            recompute(syntax_, s, -1);
            reframe(s, Frame(), frame);
        } else {
            change(s);
        }
        // Recomputed for both branches, so the committed copy's referencing cells match its plain
        // cells.
        recompute(syntax_, s, -1);
        if (s.isGroup())
            scaleMembers(p, before, s, members);
        after.push_back(std::move(s));
    }
    for (Shape& m : members)
        if (!seen.contains(m.id))
            after.push_back(std::move(m));
    // An empty list, after removing repeats, makes no step.
    if (after.empty())
        return;
    history_.group(text, [&] {
        // The committed shapes are the changed ones followed by the scaled members, all in one
        // step.
        for (Shape& s : after) {
            const int id = s.id;
            commit(pageId, id, std::move(s), text);
        }
    });
}

void Document::scaleMembers(const Page& page, const Shape& before, const Shape& after, std::vector<Shape>& out)
{
    const double w0 = before.value(CellId::Width), h0 = before.value(CellId::Height);
    const double w1 = after.value(CellId::Width), h1 = after.value(CellId::Height);
    // A group whose size did not change leaves its members as they are, so a move or turn alone
    // does not touch them.
    if (w0 == w1 && h0 == h1)
        return;
    // The frame keeps its corner at (0, 0): the members' geometry scales from there.
    const BoxMap map({0, 0, std::abs(w0), std::abs(h0)}, {0, 0, std::abs(w1), std::abs(h1)});
    for (const int id : before.members) {
        const Shape* m = page.byId(id);
        if (!m)
            continue;
        Shape s = *m;
        scaleShape(s, map);
        recompute(syntax_, s, -1);
        if (s.isGroup())
            scaleMembers(page, *m, s, out);
        out.push_back(std::move(s));
    }
}

void Document::scaleShapes(int pageId, const QList<int>& shapeIds, const PageBox& from, const PageBox& to,
                           const QString& text)
{
    for (double v : {from.left, from.bottom, from.width, from.height, to.left, to.bottom, to.width, to.height})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "a coordinate of the new box"));
    // A zero width or height is accepted.
    if (from.width < 0 || from.height < 0 || to.width < 0 || to.height < 0)
        throw Error(err::BadValue, Messages::tr("a box cannot have a negative width or height"));
    const BoxMap map(from, to);
    changeShapes(pageId, shapeIds, [&](Shape& s) { scaleShape(s, map); }, text, true);
}

void Document::rotateShapes(int pageId, const QList<int>& shapeIds, double cx, double cy, double angle,
                            const QString& text)
{
    checkFinite(cx, QT_TRANSLATE_NOOP("model", "a coordinate of the turn's centre"));
    checkFinite(cy, QT_TRANSLATE_NOOP("model", "a coordinate of the turn's centre"));
    checkFinite(angle, QT_TRANSLATE_NOOP("model", "the angle of the turn"));
    const Turn turn(cx, cy, angle);
    changeShapes(pageId, shapeIds, [&](Shape& s) { turnShape(s, turn); }, text, true);
}

void Document::alignShapes(int pageId, const QList<int>& shapeIds, AlignEdge edge)
{
    QString text;
    switch (edge) {
    case AlignEdge::Left: text = tr("Align Left"); break;
    case AlignEdge::Center: text = tr("Align Centres"); break;
    case AlignEdge::Right: text = tr("Align Right"); break;
    case AlignEdge::Top: text = tr("Align Top"); break;
    case AlignEdge::Middle: text = tr("Align Middles"); break;
    case AlignEdge::Bottom: text = tr("Align Bottom"); break;
    }
    // Aligning needs at least two distinct shapes and distributing at least three; repeated IDs
    // count once.
    arrangeShapes(pageId, shapeIds, 2, Messages::tr("aligning takes at least two shapes"),
                  [edge](const std::vector<PageBox>& boxes) { return alignOffsets(boxes, edge); }, text);
}

void Document::distributeShapes(int pageId, const QList<int>& shapeIds, DistributeAxis axis)
{
    const QString text = axis == DistributeAxis::Horizontal ? tr("Distribute Horizontally")
                                                            : tr("Distribute Vertically");
    arrangeShapes(pageId, shapeIds, 3, Messages::tr("distributing takes at least three shapes"),
                  [axis](const std::vector<PageBox>& boxes) { return distributeOffsets(boxes, axis); }, text);
}

void Document::arrangeShapes(int pageId, const QList<int>& shapeIds, int least, const QString& what,
                             const std::function<std::vector<Offset>(const std::vector<PageBox>&)>& offsets,
                             const QString& text)
{
    page(pageId);
    history_.checkEditable();
    QList<int> ids;
    QSet<int> seen;
    std::vector<PageBox> boxes;
    for (int id : shapeIds)
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
            // Boxes are taken in page coordinates, in the deduplicated order, and offsets returns
            // one offset per box at the same index.
            boxes.push_back(boxOnPage(shapeOnPage(pageId, id)));
        }
    if (ids.size() < least)
        throw Error(err::BadArgument, what);
    const std::vector<Offset> moves = offsets(boxes);
    QHash<int, Offset> moveOf;
    QList<int> moved;
    // Rounding leaves a shape that is in place a hair off; such a shape is not moved
    // (its formulas stay), so arranging twice makes no second step.
    constexpr double kInPlace = 1e-9;
    // A shape off by less than kInPlace, for example 1e-12, is left out, so only shapes that
    // really move get a new state.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (std::abs(moves[size_t(i)].dx) > kInPlace || std::abs(moves[size_t(i)].dy) > kInPlace) {
            moveOf.insert(ids[i], moves[size_t(i)]);
            moved.append(ids[i]);
        }
    changeShapes(pageId, moved, [&](Shape& s) {
        const Offset o = moveOf.value(s.id);
        moveShape(s, o.dx, o.dy);
    }, text, true);
}

void Document::resizeShape(int pageId, int shapeId, double left, double bottom, double width, double height,
                           const QString& text)
{
    for (double v : {left, bottom, width, height})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "a coordinate of the new box"));
    if (width < 0 || height < 0)
        throw Error(err::BadValue, Messages::tr("a box cannot have a negative width or height"));
    const Shape& s = shape(pageId, shapeId);
    if (s.oneD)
        throw Error(err::BadArgument, Messages::tr("a line is resized by its end points"));
    // A member's box is given on the page, so its resize runs in page coordinates.
    const bool onPage = s.parent != 0;
    if (s.isGroup() || s.parent) {
        // A group's members scale with it; a member's box is given on the page.
        changeShapes(pageId, {shapeId}, [&](Shape& g) { resizeToBox(syntax_, g, {left, bottom, width, height}); },
                     text, onPage);
        return;
    }
    // A plain top-level shape only changes cells, so a cell command is enough.
    writeCells(pageId, shapeId, [&](Shape& s) { resizeToBox(syntax_, s, {left, bottom, width, height}); }, text);
}

void Document::setCellValues(int pageId, int shapeId, const QList<std::pair<CellId, double>>& values,
                             const QString& text)
{
    shape(pageId, shapeId);
    // Every value is checked before any write, so one bad value refuses the whole list.
    for (const auto& value : values) {
        const CellId c = value.first;   // clang 14 cannot capture a structured binding
        checkCellValue(value.second, [c] { return Messages::tr("the value for cell %1").arg(cellName(c)); });
    }
    // An empty list makes no step.
    if (values.isEmpty())
        return;
    writeCells(pageId, shapeId, [&](Shape& s) {
        // Each value is written as its rendering plus the exact double, as in setResultIU.
        for (const auto& [c, v] : values)
            writeCell(syntax_, s, c, syntax_.number(v), false, v);
    }, text);
}

QList<int> Document::addShapes(int pageId, std::vector<Shape> shapes, double dx, double dy, const QString& text)
{
    Page& p = mutablePage(pageId);
    history_.checkEditable();
    checkFinite(dx, QT_TRANSLATE_NOOP("model", "the horizontal offset"));
    checkFinite(dy, QT_TRANSLATE_NOOP("model", "the vertical offset"));
    if (shapes.empty())
        return {};
    const qint64 n = qint64(shapes.size());
    if (qint64(p.nextId_) + n > kMaxId)
        throw Error(err::IdsExhausted, QStringLiteral("page '%1' has too few shape IDs left for %2 new shapes")
                                           .arg(p.name()).arg(n));
    if (shapeCount_ + n > shapeLimit_)
        throw Error(err::TooManyShapes, Messages::tr("the drawing holds %1 shapes; %2 more would pass the most this "
                                                       "host is set to take (%3)")
                                            .arg(shapeCount_).arg(n).arg(shapeLimit_));
    for (Shape& s : shapes) {
        // A shape is tied to the ShapeKind of one syntax and kind; one made for another syntax is
        // refused.
        if (&s.kind() != &ShapeKind::get(syntax_, s.oneD))
            throw Error(err::BadArgument, Messages::tr("a shape made for another formula syntax"));
        // Every shape is checked and recomputed before anything is added, so one bad shape refuses
        // the batch.
        checkShape(syntax_, s);
    }
    // Groups among them refer to each other by the IDs they came with.
    linkGroups(shapes);
    {
        QHash<int, int> newId;
        // The IDs create will hand out, in the same order and from the same start, so group links
        // are remapped to the IDs the shapes will actually get.
        int next = p.nextId_;
        for (const Shape& s : shapes)
            newId.insert(s.id, next++);
        for (Shape& s : shapes) {
            if (s.parent)
                s.parent = newId.value(s.parent);
            for (int& m : s.members)
                m = newId.value(m);
        }
    }
    const auto shifted = [&](Shape s) {
        // A member is stored in its group's frame and moves when its group moves.
        if (s.parent)
            return s; // moves with its group
        moveShape(s, dx, dy);
        recompute(syntax_, s, -1);
        return s;
    };
    if (dx != 0 || dy != 0) {
        // The moved copies are built aside. If a move is refused because a cell is guarded or a
        // value is out of range, the shapes are added where they were; any other error goes on.
        std::vector<Shape> moved;
        moved.reserve(shapes.size());
        try {
            for (const Shape& s : shapes)
                moved.push_back(shifted(s));
            shapes = std::move(moved);
        } catch (const Error& e) {
            if (e.name() != err::CellGuarded && e.name() != err::BadValue)
                throw;
        }
    }
    // Names: default ones follow the new ID, taken ones are numbered like a duplicate.
    static const QRegularExpression defaultName(QStringLiteral("^Sheet\\.\\d+(\\.\\d+)?$"));
    int nextId = p.nextId_;
    QSet<QString> given;
    for (Shape& s : shapes) {
        const int id = nextId++;
        if (s.name.isEmpty() || defaultName.match(s.name).hasMatch()) {
            s.name.clear();
        } else if (p.byName(s.name) || given.contains(s.name)) {
            s.name = copyNames_.copyOf(s.name, id);
        }
        given.insert(s.name);
    }
    QList<int> ids;
    ids.reserve(n);
    const QList<int> selected = selection_;
    try {
        history_.group(text, [&] {
            for (Shape& s : shapes)
                ids.append(create(pageId, std::move(s), text));
        });
    } catch (...) {
        changeSelection(selected); // the new shapes went out again
        throw;
    }
    if (pageId == activePageId_) {
        QList<int> top; // a group's members go with it
        // Only top-level shapes are selected; a group's members are selected through it.
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (!p.byId(ids[i])->parent)
                top.append(ids[i]);
        changeSelection(top);
    }
    return ids;
}

// --- groups -------------------------------------------------------------------

Shape Document::shapeOnPage(int pageId, int shapeId) const
{
    // The shape is given in page coordinates, converted from its group's frame when it is a
    // member.
    return onPage(page(pageId), shape(pageId, shapeId));
}

QList<int> Document::members(int pageId, int groupId) const
{
    const Shape& g = shape(pageId, groupId);
    if (!g.isGroup())
        throw Error(err::NotAGroup, Messages::tr("shape %1 is not a group").arg(groupId));
    return QList<int>(g.members.begin(), g.members.end());
}

namespace {
// The shapes of a run of the stacking order, depth first, as `look` gives them.
template <class Look>
std::vector<int> flatten(int top, const Look& look)
{
    // The walk is depth first without recursion: each group comes before its members, and members
    // come in their listed order. Top 1 with members {2, 3}, where 2 holds {4}, gives 1, 2, 4, 3.
    std::vector<int> order{top};
    struct Open {
        int id;
        size_t next;
    };
    std::vector<Open> stack{{top, 0}};
    while (!stack.empty()) {
        Open& o = stack.back();
        const std::vector<int>& members = look(o.id).members;
        if (o.next >= members.size()) {
            stack.pop_back();
            continue;
        }
        const int id = members[o.next++];
        order.push_back(id);
        if (!look(id).members.empty())
            stack.push_back({id, 0});
    }
    return order;
}
} // namespace

int Document::group(int pageId, const QList<int>& shapeIds)
{
    Page& p = mutablePage(pageId);
    history_.checkEditable();
    if (shapeIds.isEmpty())
        throw Error(err::BadArgument, Messages::tr("a group needs at least one shape"));
    QSet<int> listed;
    // -1 until the first shape is read. After that, every shape must have the same parent (0 at
    // the top level).
    int parent = -1;
    int height = 0;
    std::vector<const Shape*> shapes;
    for (const int id : shapeIds) {
        const Shape& s = shape(pageId, id);
        if (listed.contains(id))
            throw Error(err::BadArgument, Messages::tr("shape %1 is listed twice").arg(id));
        listed.insert(id);
        if (parent >= 0 && s.parent != parent)
            throw Error(err::BadArgument, Messages::tr("shapes of different groups cannot be grouped"));
        parent = s.parent;
        // The tallest nesting among the shapes is kept, to check the depth the new group would
        // reach.
        height = std::max(height, heightOf(p, s));
        shapes.push_back(&s);
    }
    // A group made at the top level sits at depth 0, and one inside a group one deeper than that
    // group. Refused when depth + height + 1 passes kMaxGroupDepth.
    const int depth = parent ? depthOf(p, shape(pageId, parent)) + 1 : 0;
    if (depth + height + 1 > kMaxGroupDepth)
        throw Error(err::GroupDepth, Messages::tr("groups nest at most %1 deep").arg(kMaxGroupDepth));
    checkRoomForShape(p);
    // Sorted by rank, with ties broken by ID, so back() is the topmost shape.
    std::sort(shapes.begin(), shapes.end(), [](const Shape* a, const Shape* b) {
        return a->rank != b->rank ? a->rank < b->rank : a->id < b->id;
    });
    PageBox box = boxOnPage(*shapes.front());
    for (const Shape* s : shapes)
        box = box.united(boxOnPage(*s));

    Shape g = templateShape(syntax_, false);
    g.geometry = Geometry::Group;
    // The group itself draws neither fill nor line.
    g.fillStyle = g.lineStyle = QStringLiteral("None");
    putValue(g, CellId::PinX, box.left + box.width / 2, true);
    putValue(g, CellId::PinY, box.bottom + box.height / 2, true);
    putValue(g, CellId::Width, box.width, true);
    putValue(g, CellId::Height, box.height, true);
    recompute(syntax_, g, -1);
    // The ID is read here but used up only after the checks and conversions below have passed.
    g.id = p.nextId_;
    g.parent = parent;
    const QString fallback = QLatin1String("Sheet.") + QString::number(g.id);
    g.name = fallback;
    for (int k = 2; p.byName_.contains(g.name); ++k)
        g.name = fallback + QLatin1Char('.') + QString::number(k);
    for (const Shape* s : shapes)
        g.members.push_back(s->id);

    std::map<int, Shape> after;
    // Each shape is copied into after at most once, so later changes to it build on earlier ones.
    // after is ordered by ID.
    const auto changed = [&](int id) -> Shape& {
        auto it = after.find(id);
        if (it == after.end())
            it = after.emplace(id, *p.byId(id)).first;
        return it->second;
    };
    const Frame frame = frameOf(g);
    for (const Shape* s : shapes) {
        Shape& m = changed(s->id);
        // Each member is put into the new group's frame and recomputed, then points to the group.
        reframe(m, Frame(), frame);
        recompute(syntax_, m, -1);
        m.parent = g.id;
    }
    if (parent) {
        // The group takes its topmost member's place among the outer group's members.
        Shape& outer = changed(parent);
        std::vector<int> kept;
        // The group goes where the topmost member was in the outer group's list; the other listed
        // members leave the list.
        for (const int id : outer.members)
            if (id == shapes.back()->id)
                kept.push_back(g.id);
            else if (!listed.contains(id))
                kept.push_back(id);
        outer.members = std::move(kept);
    }
    // The group, with the group it lies in, goes on top of the stacking order.
    const int top = parent ? topGroupOf(p, parent) : g.id;
    // The walk sees the pending states: the new group and the changed copies instead of the stored
    // shapes.
    const auto look = [&](int id) -> const Shape& {
        if (id == g.id)
            return g;
        auto it = after.find(id);
        return it != after.end() ? it->second : *p.byId(id);
    };
    // The whole top-level run gets ranks above everything on the page, in walk order, so a group
    // always stacks just below what it holds.
    qint64 rank = p.rankAbove();
    for (const int id : flatten(top, look)) {
        if (id == g.id)
            g.rank = rank++;
        else
            changed(id).rank = rank++;
    }
    const int id = g.id;
    ++p.nextId_;
    // The group is committed before its members, which refer to it.
    history_.group(tr("Group"), [&] {
        commit(pageId, id, std::move(g), tr("Group"));
        for (auto& [shapeId, s] : after)
            commit(pageId, shapeId, std::move(s), tr("Group"));
    });
    if (pageId == activePageId_)
        changeSelection({id});
    return id;
}

QList<int> Document::ungroup(int pageId, int groupId)
{
    const Page& p = page(pageId);
    const Shape& g = shape(pageId, groupId);
    if (!g.isGroup())
        throw Error(err::NotAGroup, Messages::tr("shape %1 is not a group").arg(groupId));
    history_.checkEditable();
    // Each member is taken out of the group's frame into the frame the group itself lies in, and
    // takes the group's parent.
    const Frame frame = frameOf(g);
    std::vector<Shape> after;
    for (const int id : g.members) {
        const Shape* m = p.byId(id);
        if (!m)
            continue;
        Shape s = *m;
        reframe(s, frame, Frame());
        recompute(syntax_, s, -1);
        s.parent = g.parent;
        after.push_back(std::move(s));
    }
    if (g.parent) {
        Shape outer = shape(pageId, g.parent);
        std::vector<int> members;
        // The members take the group's place in the outer group's list, in their own order.
        for (const int id : outer.members)
            if (id == groupId)
                members.insert(members.end(), g.members.begin(), g.members.end());
            else
                members.push_back(id);
        outer.members = std::move(members);
        after.push_back(std::move(outer));
    }
    // The members keep their ranks: the run of the stacking order stays as it was.
    const QList<int> ids(g.members.begin(), g.members.end());
    history_.group(tr("Ungroup"), [&] {
        for (Shape& s : after) {
            const int id = s.id;
            commit(pageId, id, std::move(s), tr("Ungroup"));
        }
        // The group is removed last, once nothing refers to it.
        commit(pageId, groupId, std::nullopt, tr("Ungroup"));
    });
    if (pageId == activePageId_)
        changeSelection(ids);
    return ids;
}

QList<int> Document::stackOrder(int pageId) const
{
    const std::vector<int> order = page(pageId).stackOrder();
    return QList<int>(order.begin(), order.end());
}

void Document::restack(int pageId, const QList<int>& shapeIds, Restack how)
{
    const Page& p = page(pageId);
    history_.checkEditable();
    QSet<int> listed;
    for (const int id : shapeIds) {
        // Every listed ID must exist on the page before anything moves.
        shape(pageId, id);
        listed.insert(id);
    }
    if (listed.isEmpty())
        return;
    const std::vector<int> order = p.stackOrder();
    // With a group on the page, groups and their members move as blocks.
    if (std::any_of(order.begin(), order.end(), [&p](int id) { return p.byId(id)->isGroup(); })) {
        restackBlocks(pageId, order, listed, how);
        return;
    }
    const size_t n = order.size();
    std::vector<qint64> ranks(n);
    std::vector<char> moving(n);
    bool ties = false;
    for (size_t i = 0; i < n; ++i) {
        ranks[i] = p.byId(order[i])->rank;
        moving[i] = listed.contains(order[i]);
        ties = ties || (i > 0 && ranks[i] == ranks[i - 1]);
    }
    std::vector<std::pair<int, qint64>> changes;
    if (how == Restack::ToFront || how == Restack::ToBack) {
        const size_t k = size_t(listed.size());
        const size_t from = how == Restack::ToFront ? n - k : 0;
        // Nothing is done when the listed shapes already fill the end: with 5 shapes and 2 listed,
        // bring to front stops if order[3] and order[4] are both listed.
        if (std::all_of(moving.begin() + qsizetype(from), moving.begin() + qsizetype(from + k),
                        [](char m) { return m; }))
            return; // there already
        // Ranks beyond every other keep the rest as they are.
        qint64 next = how == Restack::ToFront ? p.rankAbove() : p.rankBelow() - qint64(k) + 1;
        for (size_t i = 0; i < n; ++i)
            if (moving[i])
                changes.emplace_back(order[i], next++);
    } else {
        std::vector<int> after = order;
        bool moved = false;
        if (how == Restack::Forward) {
            // Scanning from the top down lets a run of listed shapes move up together by one. [A,
            // B, C] with A and B listed becomes [A, C, B], then [C, A, B].
            for (size_t i = n - 1; i-- > 0;)
                if (moving[i] && !moving[i + 1]) {
                    std::swap(after[i], after[i + 1]);
                    std::swap(moving[i], moving[i + 1]);
                    moved = true;
                }
        } else {
            for (size_t i = 1; i < n; ++i)
                if (moving[i] && !moving[i - 1]) {
                    std::swap(after[i], after[i - 1]);
                    std::swap(moving[i], moving[i - 1]);
                    moved = true;
                }
        }
        if (!moved)
            return;
        // The same ranks in the new order: only the shapes that moved change. Tied ranks
        // (an old recovery record) are made distinct first.
        if (ties)
            for (size_t i = 0; i < n; ++i)
                ranks[i] = ranks[0] + qint64(i);
        // Only shapes whose rank differs go into the command, so the step changes no other shape.
        for (size_t i = 0; i < n; ++i)
            if (p.byId(after[i])->rank != ranks[i])
                changes.emplace_back(after[i], ranks[i]);
    }
    // Indexed by int(how), so the order follows Restack's values.
    static const char* const names[] = {QT_TR_NOOP("Bring to front"), QT_TR_NOOP("Bring forward"),
                                        QT_TR_NOOP("Send backward"), QT_TR_NOOP("Send to back")};
    history_.push(new StackCommand(*this, pageId, std::move(changes), tr(names[int(how)])));
}

void Document::restackBlocks(int pageId, const std::vector<int>& order, const QSet<int>& listed, Restack how)
{
    // A group and all it holds move as one block; a member alone does not move.
    const Page& p = page(pageId);
    std::vector<std::vector<int>> blocks;
    std::vector<char> moving;
    for (const int id : order) {
        const Shape* s = p.byId(id);
        if (s->parent && listed.contains(id))
            throw Error(err::BadArgument, Messages::tr("shape %1 is in a group: it moves in the stacking order with "
                                                       "its group").arg(id));
        // Each top-level shape starts a block, and members join the block before them, which
        // assumes a group comes just before its members in the stacking order.
        if (!s->parent || blocks.empty()) {
            blocks.emplace_back();
            moving.push_back(listed.contains(id));
        }
        blocks.back().push_back(id);
    }
    const size_t n = blocks.size();
    std::vector<size_t> at(n);
    std::iota(at.begin(), at.end(), size_t(0));
    if (how == Restack::ToFront || how == Restack::ToBack) {
        const bool front = how == Restack::ToFront;
        // The partition keeps the order inside each side: to front puts the blocks that stay
        // first, and to back puts them last.
        std::stable_partition(at.begin(), at.end(), [&](size_t i) { return bool(moving[i]) != front; });
    } else if (how == Restack::Forward) {
        // n > 1 keeps n - 1 from wrapping when there are no blocks.
        for (size_t i = n - 1; n > 1 && i-- > 0;)
            if (moving[at[i]] && !moving[at[i + 1]])
                std::swap(at[i], at[i + 1]);
    } else {
        for (size_t i = 1; i < n; ++i)
            if (moving[at[i]] && !moving[at[i - 1]])
                std::swap(at[i], at[i - 1]);
    }
    // The page's existing ranks are dealt out again in the new block order, so the set of ranks
    // stays the same.
    std::vector<qint64> ranks;
    ranks.reserve(order.size());
    for (const int id : order)
        ranks.push_back(p.byId(id)->rank);
    // Tied ranks (an old recovery record) are made distinct first.
    if (std::adjacent_find(ranks.begin(), ranks.end()) != ranks.end())
        for (size_t i = 0; i < ranks.size(); ++i)
            ranks[i] = ranks[0] + qint64(i);
    std::vector<std::pair<int, qint64>> changes;
    size_t k = 0;
    for (const size_t b : at)
        for (const int id : blocks[b]) {
            if (p.byId(id)->rank != ranks[k])
                changes.emplace_back(id, ranks[k]);
            ++k;
        }
    if (changes.empty())
        return;
    static const char* const names[] = {QT_TR_NOOP("Bring to front"), QT_TR_NOOP("Bring forward"),
                                        QT_TR_NOOP("Send backward"), QT_TR_NOOP("Send to back")};
    history_.push(new StackCommand(*this, pageId, std::move(changes), tr(names[int(how)])));
}

void Document::setShapeLimit(qint64 limit)
{
    // A limit below 1 is refused. Pages already over a lowered limit keep their shapes, and only
    // new shapes are refused.
    if (limit < 1)
        throw Error(err::BadArgument, Messages::tr("the shape limit must be at least 1"));
    shapeLimit_ = limit;
}

// --- selection --------------------------------------------------------------

void Document::changeSelection(QList<int> ids)
{
    // An unchanged selection emits nothing.
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    emit selectionChanged();
}

void Document::dropFromSelection(int shapeId)
{
    // Only an ID that is in the selection changes it and emits.
    const qsizetype i = selection_.indexOf(shapeId);
    if (i < 0)
        return;
    selection_.remove(i);
    emit selectionChanged();
}

void Document::select(int shapeId, bool add)
{
    // The shape must be on the active page. With add, a shape that is already selected is left as
    // it is.
    shape(activePageId_, shapeId);
    if (!add) {
        changeSelection({shapeId});
    } else if (!selection_.contains(shapeId)) {
        QList<int> ids = selection_;
        ids.append(shapeId);
        changeSelection(std::move(ids));
    }
}

void Document::setSelection(const QList<int>& shapeIds)
{
    QList<int> ids;
    QSet<int> seen;
    for (int id : shapeIds) {
        // Every ID must name a shape on the active page; repeats are kept once, in their first
        // place.
        shape(activePageId_, id);
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    changeSelection(std::move(ids));
}

void Document::deselectAll()
{
    changeSelection({});
}


void Document::replaceContent(std::vector<std::unique_ptr<Page>> pages, int activePageId, int nextPageId,
                              ShapeFormat defaultStyle)
{
    // Every check comes before any state changes, so a refused call leaves the drawing as it was.
    if (pages.empty())
        throw Error(err::BadArgument, Messages::tr("a document needs at least one page"));
    bool activeFound = false;
    for (const auto& p : pages) {
        // Page IDs must lie in 1 to nextPageId - 1, so pages added later never reuse one.
        if (!p || p->id() >= nextPageId || p->id() <= 0)
            throw Error(err::BadArgument, Messages::tr("bad page ID"));
        activeFound = activeFound || p->id() == activePageId;
    }
    if (!activeFound)
        throw Error(err::BadArgument, Messages::tr("no page with ID %1").arg(activePageId));
    checkDefaultStyle(defaultStyle);
    // Replacing the drawing under a client's open scope would end its step behind its back.
    checkNoUndoScope(Messages::tr("replacing the drawing"));
    // The old history refers to the old pages, so it is dropped. The fresh identity_ marks the
    // drawing as another one.
    history_.clear();
    identity_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pages_ = std::move(pages);
    indexPages();
    shapeCount_ = 0;
    for (const auto& p : pages_)
        shapeCount_ += p->count();
    activePageId_ = activePageId;
    nextPageId_ = nextPageId;
    // Sorted before comparing, so a style that differs only in order does not count as changed.
    defaultStyle = inCellOrder(std::move(defaultStyle));
    const bool styleChanged = defaultStyle != defaultStyle_;
    defaultStyle_ = std::move(defaultStyle);
    const bool hadSelection = !selection_.isEmpty();
    selection_.clear();
    // The signals are sent only once every member holds the new drawing.
    emit contentReset();
    if (hadSelection)
        emit selectionChanged();
    if (styleChanged)
        emit defaultStyleChanged();
    emit modifiedChanged();
}

} // namespace model

