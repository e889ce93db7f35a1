#pragma once
#include "shape.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace model {

// Shape and page IDs run from 1 to kMaxId - 1; a next ID of kMaxId means the range
// is used up (new shapes or pages are then refused, never numbered by overflow).
constexpr int kMaxId = std::numeric_limits<int>::max();

// Shapes of one page. Lookups by ID and by name are O(log n) / O(1); IDs are never
// reused. Each shape's rank sets the stacking order (ties, as in old recovery records,
// go by ID); a new shape gets a rank above every other.
class Page {
public:
    Page(int id, QString name) : id_(id), name_(std::move(name)) {}

    int id() const { return id_; }
    const QString& name() const { return name_; }
    int nextId() const { return nextId_; }
    int count() const { return static_cast<int>(shapes_.size()); }

    const Shape* byId(int id) const;
    const Shape* byName(const QString& name) const;
    const std::map<int, std::unique_ptr<Shape>>& shapes() const { return shapes_; }
    // Shape IDs bottom to top; O(n) while ranks follow IDs, O(n log n) otherwise.
    std::vector<int> stackOrder() const;
    // A rank above every shape the page has held.
    qint64 rankAbove() const { return topRank_ + 1; }
    qint64 rankBelow() const { return bottomRank_ - 1; }

private:
    friend class Document;
    friend class FileFormat;
    Shape* mutableById(int id);
    // Takes a fresh ID (and a "Sheet.<ID>" name when the shape has none).
    Shape& insertNew(Shape shape);
    // Puts back a shape with the ID it had (undo of a delete / redo of a create).
    Shape& restore(const Shape& shape);
    Shape& put(std::unique_ptr<Shape> shape);
    std::unique_ptr<Shape> take(int id);
    void remove(int id);
    void rename(Shape& shape, const QString& name);
    void noteRank(qint64 rank)
    {
        topRank_ = std::max(topRank_, rank);
        bottomRank_ = std::min(bottomRank_, rank);
    }
    // Drops a remembered lookup when its shape is replaced or goes.
    void forget(int id)
    {
        for (Found& f : found_)
            if (f.id == id)
                f.shape = nullptr;
    }

    int id_;
    QString name_;
    int nextId_ = 1;
    qint64 topRank_ = 0;
    qint64 bottomRank_ = 0;
    std::map<int, std::unique_ptr<Shape>> shapes_;
    QHash<QString, int> byName_;
    // The last two shapes found by ID: a construction reads its source and works on
    // its newest copy, call after call.
    struct Found {
        int id = 0;
        Shape* shape = nullptr;
    };
    mutable Found found_[2];
};

} // namespace model
