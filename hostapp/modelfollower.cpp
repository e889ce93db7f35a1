#include "modelfollower.h"

#include "pageitems.h"
#include "model/document.h"
#include "model/groups.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <optional>
#include <utility>

namespace {
constexpr int kRefreshMs = 16;         // one frame: changes arriving within it are drawn together
constexpr double kMaxRefreshMs = 250.0;
} // namespace

ModelFollower::ModelFollower(model::Document& document, PageItems& items, Hooks hooks)
    : doc_(document), items_(items), hooks_(std::move(hooks))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ModelFollower::flush);

    connect(&doc_, &model::Document::shapeAdded, this, &ModelFollower::markDirty);
    connect(&doc_, &model::Document::shapeChanged, this, &ModelFollower::markDirty);
    connect(&doc_, &model::Document::shapeRemoved, this, &ModelFollower::markDirty);
    auto reset = [this] {
        needsRebuild_ = true;
        dirty_.clear();
        scheduleRefresh();
    };
    connect(&doc_, &model::Document::contentReset, this, reset);
    connect(&doc_, &model::Document::activePageChanged, this, reset);
    connect(&doc_, &model::Document::selectionChanged, this, [this] {
        selectionDirty_ = true;
        scheduleRefresh();
    });
}

void ModelFollower::markDirty(int pageId, int shapeId)
{
    if (needsRebuild_ || pageId != pageId_)
        return;
    dirty_.insert(shapeId);
    scheduleRefresh();
}

void ModelFollower::scheduleRefresh()
{
    // Not restarted by later changes: a steady stream still shows once per frame.
    // When a refresh and its repaint take long (a huge page), wait twice that long, so
    // at most half the time goes to drawing and the rest to input and the link.
    if (!timer_.isActive()) {
        const double busy = 2 * (flushMs_ + paintMs_);
        timer_.start(static_cast<int>(std::clamp(busy, double(kRefreshMs), kMaxRefreshMs)));
    }
}

void ModelFollower::flush()
{
    timer_.stop();
    QElapsedTimer timer;
    timer.start();
    bool changed = false;
    if (needsRebuild_) {
        rebuild();
        changed = true;
    } else if (!dirty_.isEmpty()) {
        // In ID order: new shapes then take slots in drawing order.
        QList<int> ids = std::exchange(dirty_, {}).values();
        std::sort(ids.begin(), ids.end());
        for (int id : std::as_const(ids))
            applyShape(id);
        changed = true;
    }
    if (selectionDirty_) {
        selectionDirty_ = false;
        changed_ |= items_.setSelection(doc_.selection());
        changed = true;
    }
    if (changed) {
        hooks_.applied(std::exchange(changed_, QRectF()));
        ++refreshCount_;
        emit refreshed();
        flushMs_ = timer.nsecsElapsed() / 1e6;
    }
}

void ModelFollower::rebuild()
{
    hooks_.cancelDrag();
    dirty_.clear();
    pageId_ = doc_.activePageId();
    const QRectF bounds = items_.reset(doc_.page(pageId_));
    hooks_.pageShown(bounds);
    needsRebuild_ = false;
    selectionDirty_ = true;
    changed_ = QRectF();
}

void ModelFollower::applyShape(int shapeId)
{
    const model::Page& page = doc_.page(pageId_);
    const model::Shape* shape = page.byId(shapeId);
    // A member of a group is drawn where its group puts it on the page.
    std::optional<model::Shape> placed;
    if (shape && shape->parent)
        shape = &placed.emplace(model::onPage(page, *shape));
    const bool shown = items_.contains(shapeId);
    changed_ |= items_.apply(shapeId, shape);
    hooks_.shapeApplied(shapeId, shown);
}
