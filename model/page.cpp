/*
 * Keeps a page's owned shapes in an ID-ordered map, with a name-to-ID hash and a two-entry cache
 * of recent ID lookups. Replacing or dropping a shape must go through forget() so the cache holds
 * no stale pointer. New shapes take the next ID and a rank above every other. put() raises nextId_
 * and the rank range for anything it stores.
 */
#include "page.h"

#include "error.h"

namespace model {

const Shape* Page::byId(int id) const
{
    // A forgotten entry keeps its ID but has no shape, so it never matches.
    for (const Found& f : found_)
        if (f.id == id && f.shape)
            return f.shape;
    // A new shape's ID is above every other: it is not there yet without a search.
    if (shapes_.empty() || id > shapes_.rbegin()->first)
        return nullptr;
    auto it = shapes_.find(id);
    if (it == shapes_.end())
        return nullptr;
    // The newest hit goes to the front; the older one slides back.
    found_[1] = found_[0];
    found_[0] = {id, it->second.get()};
    return found_[0].shape;
}

const Shape* Page::byName(const QString& name) const
{
    auto it = byName_.constFind(name);
    return it == byName_.constEnd() ? nullptr : byId(it.value());
}

Shape* Page::mutableById(int id)
{
    // The stored shapes are not const, so the pointer byId returns may be written through.
    return const_cast<Shape*>(byId(id));
}

std::vector<int> Page::stackOrder() const
{
    std::vector<std::pair<qint64, int>> ranked;
    ranked.reserve(shapes_.size());
    // Map iteration runs by ID. While ranks rise with IDs the list is already in order; otherwise
    // the pairs sort by rank, then ID.
    bool sorted = true;
    for (const auto& [id, shape] : shapes_) {
        if (!ranked.empty() && shape->rank < ranked.back().first)
            sorted = false;
        ranked.emplace_back(shape->rank, id);
    }
    if (!sorted)
        std::sort(ranked.begin(), ranked.end());
    std::vector<int> ids;
    ids.reserve(ranked.size());
    for (const auto& r : ranked)
        ids.push_back(r.second);
    return ids;
}

Shape& Page::insertNew(Shape shape)
{
    if (nextId_ >= kMaxId)
        throw Error(err::IdsExhausted, Messages::tr("page '%1' has used up its shape IDs").arg(name_));
    shape.id = nextId_++;
    shape.rank = rankAbove();
    const QString fallback = QLatin1String("Sheet.") + QString::number(shape.id);
    // Example: with "Sheet.9" taken, a shape given ID 9 becomes "Sheet.9.2".
    if (shape.name.isEmpty() || byName_.contains(shape.name))
        shape.name = fallback;
    // A user may have taken "Sheet.<N>" for another shape before N was given out.
    for (int k = 2; byName_.contains(shape.name); ++k)
        shape.name = fallback + QLatin1Char('.') + QString::number(k);
    return restore(shape);
}

Shape& Page::restore(const Shape& shape)
{
    return put(std::make_unique<Shape>(shape));
}

Shape& Page::put(std::unique_ptr<Shape> shape)
{
    Shape& ref = *shape;
    const int id = shape->id;
    byName_.insert(shape->name, id);
    // Replacing the map entry would leave a cached pointer to the old shape.
    forget(id);
    // New shapes come last: the hint makes appending constant time.
    shapes_.insert_or_assign(shapes_.end(), id, std::move(shape));
    // Example: putting back ID 40 while nextId_ is 12 makes it 41, so that ID is not given out
    // again.
    if (id >= nextId_)
        nextId_ = id < kMaxId ? id + 1 : kMaxId;
    noteRank(ref.rank);
    return ref;
}

std::unique_ptr<Shape> Page::take(int id)
{
    auto it = shapes_.find(id);
    if (it == shapes_.end())
        return nullptr;
    byName_.remove(it->second->name);
    forget(id);
    std::unique_ptr<Shape> s = std::move(it->second);
    shapes_.erase(it);
    return s;
}

void Page::remove(int id)
{
    auto it = shapes_.find(id);
    if (it == shapes_.end())
        return;
    byName_.remove(it->second->name);
    forget(id);
    shapes_.erase(it);
}

void Page::rename(Shape& shape, const QString& name)
{
    if (shape.name == name)
        return;
    byName_.remove(shape.name);
    shape.name = name;
    byName_.insert(name, shape.id);
}

} // namespace model
