#pragma once
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QTimer>
#include <functional>

class PageItems;
namespace model { class Document; }

// Keeps the canvas's PageItems in step with the document's active page.
//
// It never applies a change as it arrives: change signals only collect shape IDs, and a
// short timer applies them all at once (flush()), so a build of thousands of shapes over
// the automation link costs one refresh per frame, not one per shape. The view learns
// through the hooks what it has to redo: its drag, its scene rect, the area to repaint.
class ModelFollower : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> cancelDrag;                    // before the items are replaced
        std::function<void(const QRectF& bounds)> pageShown; // the items were replaced; scene area they cover
        // One shape was brought up to the model; `wasShown`: it had an item before.
        std::function<void(int shapeId, bool wasShown)> shapeApplied;
        // The end of a flush that changed something, with the scene area to repaint.
        std::function<void(const QRectF& changed)> applied;
    };

    ModelFollower(model::Document& document, PageItems& items, Hooks hooks);

    // Applies the pending changes now (the timer does it otherwise).
    void flush();
    bool hasPendingChanges() const { return timer_.isActive(); }
    // Number of flushes that applied changes; a burst of changes makes one.
    int refreshCount() const { return refreshCount_; }
    // The page the items show.
    int pageId() const { return pageId_; }
    // The items are about to be replaced and show nothing worth handling meanwhile.
    bool rebuildPending() const { return needsRebuild_; }
    // What the view's last repaint cost; the refresh waits longer when drawing is slow.
    void setPaintMs(double ms) { paintMs_ = ms; }

signals:
    void refreshed();

private:
    void markDirty(int pageId, int shapeId);
    void scheduleRefresh();
    void rebuild();
    void applyShape(int shapeId);

    model::Document& doc_;
    PageItems& items_;
    Hooks hooks_;
    int pageId_ = 0;
    QSet<int> dirty_;
    bool needsRebuild_ = true;
    bool selectionDirty_ = true;
    QRectF changed_;            // scene area to repaint after the flush
    QTimer timer_;
    int refreshCount_ = 0;
    double flushMs_ = 0;        // cost of the last flush and of the last repaint
    double paintMs_ = 0;
};
