/*
 * Implements Port over a UNO connection to a running office, holding one Draw document at a time.
 * openSession checks the connection string and opens a bridge of its own, finds the Draw document
 * in front, and gives both to a Session, which binds the document's controller, selection, undo
 * manager and a listener. Each run() passes a batch of Calls through exec: references become
 * session IDs, cell reads and writes go through a per-batch geometry cache converted by placeOf
 * and matrixOf, and geometry marked dirty is written back once when the batch ends. Shapes the
 * session makes are tagged and found again by tag rather than held, and the shapes made between
 * BeginUndoScope and EndUndoScope become one UndoAction.
 */
#include "session.h"
#include "bridge.h"
#include "geometry.h"
#include "unosession.h"

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XUndoAction.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/drawing/FillStyle.hpp>
#include <com/sun/star/drawing/HomogenMatrix3.hpp>
#include <com/sun/star/drawing/LineStyle.hpp>
#include <com/sun/star/drawing/PointSequenceSequence.hpp>
#include <com/sun/star/drawing/TextHorizontalAdjust.hpp>
#include <com/sun/star/drawing/TextVerticalAdjust.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XModifiable2.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/weakref.hxx>
#include <rtl/uuid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <unordered_map>

#ifndef CHZ_LO_PROGRAM_DIR
// Used when the build defines no program directory of its own.
#define CHZ_LO_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace lo::draw {

namespace {

using namespace css;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

// A refused call: its error name and message.
struct Failure {
    // The error name a Result carries when its call fails, such as "NoSuchShape" or "BadArgument".
    std::string name;
    // UTF-16 so run() can copy it straight into Result::text; openSession converts it to UTF-8 for
    // OpenError.
    std::u16string message;
};

// Every refusal in exec and its helpers ends here. run() turns the thrown Failure into a failed
// Result, and openSession turns it into an OpenError.
[[noreturn]] void fail(const char* name, const std::u16string& message) { throw Failure{name, message}; }

// char16_t and sal_Unicode are both 16-bit units, so the characters are reused as they are. The
// explicit length also keeps any embedded zero.
OUString ou(const std::u16string& s) { return OUString(reinterpret_cast<const sal_Unicode*>(s.data()), sal_Int32(s.size())); }

const OUString kTransformation = OUString("Transformation");
const OUString kPolyPolygon = OUString("PolyPolygon");
// Compared with shapeType() to tell lines, groups and text shapes apart. Lines are placed by
// points, everything else by a matrix.
const OUString kLineShape = OUString("com.sun.star.drawing.LineShape");
const OUString kGroupShape = OUString("com.sun.star.drawing.GroupShape");
const OUString kTextShape = OUString("com.sun.star.drawing.TextShape");
constexpr size_t kMaxText = 65536; // characters of one shape's text: bounds what a caller makes Draw lay out

// The office marks the call deprecated in favour of a service name it does not give.
OUString shapeType(const Reference<drawing::XShape>& shape)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return shape->getShapeType();
#pragma GCC diagnostic pop
}

// Keeps only the two affine rows and drops Line3. Every matrix this file reads back is treated as
// having a bottom row of 0 0 1.
Matrix fromUno(const drawing::HomogenMatrix3& h)
{
    return {h.Line1.Column1, h.Line1.Column2, h.Line1.Column3, h.Line2.Column1, h.Line2.Column2, h.Line2.Column3};
}

// The inverse of fromUno, with the fixed bottom row filled in.
drawing::HomogenMatrix3 toUno(const Matrix& m)
{
    drawing::HomogenMatrix3 h;
    h.Line1.Column1 = m.a11;
    h.Line1.Column2 = m.a12;
    h.Line1.Column3 = m.a13;
    h.Line2.Column1 = m.a21;
    h.Line2.Column2 = m.a22;
    h.Line2.Column3 = m.a23;
    // The bottom row 0 0 1 keeps the transform affine, matching the Matrix it came from.
    h.Line3.Column1 = 0;
    h.Line3.Column2 = 0;
    h.Line3.Column3 = 1;
    return h;
}

// Ends a connection here and now. The office keeps our undo actions, and the bridge
// lets them go only when the connection ends: on this thread then, while the process
// is whole, not on the bridge's reader when the office dies during our exit (their
// proxies' release then reads what the UNO runtime's exit handlers already freed).
void closeBridge(Reference<lang::XComponent>& bridge)
{
    // Does nothing on a null bridge. The destructor, the constructor's failure path and
    // openSession's guard can all call it without checking first.
    if (!bridge.is())
        return;
    // A connection that is already broken may throw while it is disposed; the bridge is let go
    // either way.
    try {
        bridge->dispose();
    } catch (const uno::Exception&) {
    }
    // Cleared so that a later call returns at once instead of disposing twice.
    bridge.clear();
}

// Told of selection changes and of the document or the office going; on a bridge thread.
struct Events {
    // Guards only `listener`, so setListener and tell can run on different threads.
    std::mutex mutex;
    // Shared through a shared_ptr with every Listener, so a bridge thread that calls in after the
    // session has gone still finds valid state.
    std::function<void(bool)> listener;
    // Starts true so that the first DeselectAll asks the window what is selected instead of
    // assuming nothing is.
    std::atomic<bool> selectionTouched{true};
    // Set by the listener's disposing, reset by bind(). run() rebinds while it is set.
    std::atomic<bool> documentGone{false};
    // Incremented by every bind(); each Listener keeps the number it was made with.
    std::atomic<int> binding{0}; // a listener of an earlier document tells nothing of its going
    // Copies the callback under the lock and calls it outside the lock. A callback that calls
    // setListener therefore does not block on the same mutex.
    void tell(bool gone)
    {
        std::function<void(bool)> l;
        {
            std::lock_guard lock(mutex);
            l = listener;
        }
        if (l)
            l(gone);
    }
};

// Registered twice by bind(): once for the window's selection changes, and once as the model's
// event listener, which is how disposing reaches documentGone.
class Listener : public cppu::WeakImplHelper1<view::XSelectionChangeListener> {
public:
    Listener(std::shared_ptr<Events> events, int binding) : events_(std::move(events)), binding_(binding) {}
    void SAL_CALL selectionChanged(const lang::EventObject&) override
    {
        // Set before the callback runs, so a DeselectAll issued in reaction already sees that
        // something may be selected.
        events_->selectionTouched = true;
        events_->tell(false);
    }
    void SAL_CALL disposing(const lang::EventObject&) override
    {
        // A listener of a document the session left behind does not mark the current binding as
        // gone.
        if (events_->binding != binding_)
            return;
        events_->documentGone = true;
        events_->tell(true);
    }

private:
    std::shared_ptr<Events> events_;
    int binding_;
};

// The properties a copy takes from its source: those that can be set and differ from a
// new shape of the same service (found once per source and construction).
struct Recipe {
    // The name shapeType() reported for the source, passed to the factory when a copy is made.
    OUString service;
    // Parallel to `values`, sorted by name, and limited to properties whose value differs from a
    // fresh shape's.
    Sequence<OUString> names;
    Sequence<Any> values;
    OUString text;
    // False for empty text, so makeShape leaves the new shape's text alone.
    bool hasText = false;
    // Each child is its own copy of a cached recipe, so every child has its own `placed` value.
    std::vector<std::shared_ptr<Recipe>> children; // a group's shapes, bottom to top
    // Decides whether PolyPolygon or Transformation carries the shape's geometry.
    bool line = false;
    bool fits = false; // text that sizes its shape
    // Only set on a group's children; a top-level copy is placed through the geometry cache
    // instead.
    Any placed;        // a group's shape: its geometry in the group
};

const OUString kGrabBag = OUString("InteropGrabBag");
// The grab bag entry whose string value holds the tag.
const OUString kTagName = OUString("org.chertezh.massiv.id");

// A shape the session made carries "<session>:<ID>" in its grab bag: a property Draw
// neither shows nor saves in its own format. The session holds no reference to such a
// shape between batches (Draw tells every shape object alive of every change in the
// document, so a reference per copy made a build quadratic) and finds it again by it.
OUString tagOf(const Reference<beans::XPropertySet>& props)
{
    // If the grab bag value cannot be read as a sequence of PropertyValue, the shape counts as
    // untagged.
    Sequence<beans::PropertyValue> bag;
    try {
        if (!(props->getPropertyValue(kGrabBag) >>= bag))
            return OUString();
    } catch (const beans::UnknownPropertyException&) {
        return OUString(); // a text shape has none: held by reference instead
    }
    // The first entry with the tag's name wins.
    for (const beans::PropertyValue& v : bag)
        if (v.Name == kTagName) {
            OUString tag;
            v.Value >>= tag;
            return tag;
        }
    return OUString();
}

// False when the shape has no grab bag.
bool setTag(const Reference<beans::XPropertySet>& props, const OUString& tag)
{
    // The grab bag written holds this single entry.
    beans::PropertyValue v;
    v.Name = kTagName;
    v.Value <<= tag;
    try {
        props->setPropertyValue(kGrabBag, Any(Sequence<beans::PropertyValue>(&v, 1)));
    } catch (const beans::UnknownPropertyException&) {
        // Callers fall back to holding the shape by reference; madeId is one of them.
        return false;
    }
    return true;
}

// Makes the shape of a recipe in `parent`; a group's shapes keep their own places.
Reference<drawing::XShape> makeShape(const Reference<lang::XMultiServiceFactory>& factory, const Recipe& r,
                                     const Reference<drawing::XShapes>& parent)
{
    // The shape is added to its parent before its properties and text are set, and a group's
    // children are made only once the group itself is in place.
    Reference<drawing::XShape> copy(factory->createInstance(r.service), UNO_QUERY_THROW);
    parent->add(copy);
    if (r.names.getLength() > 0)
        Reference<beans::XMultiPropertySet>(copy, UNO_QUERY_THROW)->setPropertyValues(r.names, r.values);
    if (r.hasText)
        Reference<text::XTextRange>(copy, UNO_QUERY_THROW)->setString(r.text);
    // Each child is made inside the new group and then given the geometry recorded from the
    // source's child.
    if (!r.children.empty()) {
        Reference<drawing::XShapes> into(copy, UNO_QUERY_THROW);
        for (const std::shared_ptr<Recipe>& child : r.children) {
            Reference<drawing::XShape> made = makeShape(factory, *child, into);
            Reference<beans::XPropertySet>(made, UNO_QUERY_THROW)
                ->setPropertyValue(child->line ? kPolyPolygon : kTransformation, child->placed);
        }
    }
    return copy;
}

// What a construction made, for the office's Edit > Undo: undo takes the shapes off
// their page, redo puts them back and places them again (a shape put back loses its
// geometry). Called by the office through the bridge.
class UndoAction : public cppu::WeakImplHelper1<document::XUndoAction> {
public:
    // Held as what makes them again, not as references (see tagOf): undo finds them by
    // their tags, redo makes them anew, tagged and placed as they were.
    struct Item {
        // The page or group the shape lived in; undo removes from it and redo adds back to it.
        Reference<drawing::XShapes> parent;
        Reference<drawing::XShape> shape; // one that takes no tag, held instead
        // Used by redo to make a tagged shape anew; unused for a held shape.
        std::shared_ptr<const Recipe> recipe;
        OUString tag;
        // PolyPolygon for lines, Transformation otherwise, paired with `geometry`.
        OUString geometryName;
        Any geometry;
    };
    UndoAction(OUString title, Reference<lang::XMultiServiceFactory> factory, std::vector<Item> items)
        : title_(std::move(title)), factory_(factory), items_(std::move(items))
    {
    }
    OUString SAL_CALL getTitle() override { return title_; }
    // Held shapes are removed at once, newest first. Tagged ones are collected per parent, so each
    // page is looked over only once.
    void SAL_CALL undo() override
    {
        std::map<Reference<drawing::XShapes>, std::set<OUString>> tags;
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            if (!it->shape.is()) {
                tags[it->parent].insert(it->tag);
                continue;
            }
            try {
                it->parent->remove(it->shape);
            } catch (const lang::DisposedException&) {
                // A disposed object means the connection is gone; that is passed on to the office
                // instead of swallowed.
                throw;
            } catch (const uno::Exception&) {
            }
        }
        // The scan stops early once every wanted tag on this parent is found.
        for (auto& [parent, wanted] : tags) {
            // Top down: a removal moves only the shapes above it.
            for (sal_Int32 i = parent->getCount() - 1; i >= 0 && !wanted.empty(); --i) {
                try {
                    Reference<drawing::XShape> s(parent->getByIndex(i), UNO_QUERY_THROW);
                    // erase() counts a tag only once, so if two shapes on the page carry the same
                    // tag, only the higher one is removed.
                    if (wanted.erase(tagOf(Reference<beans::XPropertySet>(s, UNO_QUERY_THROW))) > 0)
                        parent->remove(s);
                } catch (const lang::DisposedException&) {
                    throw;
                } catch (const uno::Exception&) {
                    // Deleted meanwhile by other means: nothing to take away.
                }
            }
        }
    }
    // The factory is held weakly. Once the document is gone, redo has nothing to make shapes with
    // and returns silently.
    void SAL_CALL redo() override
    {
        const Reference<lang::XMultiServiceFactory> factory(factory_);
        if (!factory.is())
            return;
        // Items are redone in their original order, so the shapes stack as they did before.
        for (const Item& item : items_) {
            try {
                Reference<drawing::XShape> s = item.shape;
                if (s.is())
                    item.parent->add(s); // comes back without its geometry
                else
                    s = makeShape(factory, *item.recipe, item.parent);
                Reference<beans::XPropertySet> props(s, UNO_QUERY_THROW);
                // A remade shape gets back the tag it had before, so a later undo or a session
                // lookup finds it.
                if (!item.shape.is())
                    setTag(props, item.tag);
                // Geometry is set last, after the add or make, because a shape put back loses its
                // place.
                props->setPropertyValue(item.geometryName, item.geometry);
            } catch (const lang::DisposedException&) {
                throw;
            } catch (const uno::Exception&) {
            }
        }
    }

private:
    OUString title_;
    uno::WeakReference<lang::XMultiServiceFactory> factory_; // the document owns its undo steps
    std::vector<Item> items_;
};

// A shape's geometry as the batch sees it: read once, written back at the batch's end.
struct Geometry {
    // Lines are read and written as `points`; every other shape as `matrix`.
    bool line = false;
    bool fits = false; // sized by its text: the size written is a least size, so none
    Matrix matrix;
    drawing::PointSequenceSequence points;
    // Set by any write; writeBack writes only dirty entries.
    bool dirty = false;
};

// False for a null component, because the service query then gives nothing.
bool isDrawing(const Reference<uno::XInterface>& component)
{
    Reference<lang::XServiceInfo> info(component, UNO_QUERY);
    return info.is() && info->supportsService(OUString("com.sun.star.drawing.DrawingDocument"));
}

// The Draw document in front, or the first one open; null when none is.
Reference<frame::XModel> frontDrawing(const Reference<frame::XDesktop2>& desktop)
{
    // The component the desktop shows in front is tried first. If it is not a drawing, the first
    // drawing in the desktop's enumeration is taken.
    Reference<frame::XModel> model(desktop->getCurrentComponent(), UNO_QUERY);
    if (isDrawing(model))
        return model;
    const Reference<container::XEnumeration> all = desktop->getComponents()->createEnumeration();
    while (all->hasMoreElements()) {
        Reference<frame::XModel> m(all->nextElement(), UNO_QUERY);
        if (isDrawing(m))
            return m;
    }
    return nullptr;
}

// One bound document at a time. Shape and page IDs are positions in shapes_ and pages_ plus one,
// so 0 never names an entry.
class Session final : public Port {
public:
    Session(Reference<lang::XComponent> bridge, Reference<uno::XComponentContext> context, Reference<frame::XModel> model)
        : bridge_(std::move(bridge)), context_(std::move(context)), events_(std::make_shared<Events>())
    {
        // bind throws a Failure "NoDocument" when the model has no window. The bridge is closed
        // here, because the destructor does not run for an object that was never fully made.
        try {
            bind(std::move(model));
        } catch (...) {
            closeBridge(bridge_);
            throw;
        }
    }

    ~Session() override
    {
        try {
            // An undo scope left open would otherwise leave the office's undo manager locked after
            // the session has gone.
            if (undoLocked_ && undo_.is())
                undo_->unlock();
            detach();
        } catch (const uno::Exception&) {
            // The office is gone: nothing of ours is left in it.
        }
        // Outside the try, so the connection closes even if the office failed while the listeners
        // were being removed.
        closeBridge(bridge_);
    }

    void setListener(std::function<void(bool)> listener) override
    {
        std::lock_guard lock(events_->mutex);
        events_->listener = std::move(listener);
    }

    // Each call appends its own result. writeBack runs even after a stopping failure, so writes
    // from the calls before it still land.
    void run(const std::vector<Call>& calls, std::vector<Result>& results) override
    {
        // These three caches hold only for one batch: the window may show another page, or a page
        // may change, between batches.
        activePage_ = 0;
        pageHeights_.clear();
        scanned_.clear();
        // Runs before the first call, so even DocumentId answers for the drawing now in front.
        if (events_->documentGone || noDocument_)
            rebind();
        // Draw marks the document modified at every change, and tells everyone concerned
        // each time: a batch that changes it marks it once, at its end.
        struct Quiet {
            // A guard object so the modified flag is raised again when run() ends, including when
            // an exception gets past the loop.
            Reference<util::XModifiable2> doc;
            ~Quiet()
            {
                if (!doc.is())
                    return;
                try {
                    doc->enableSetModified();
                    doc->setModified(true);
                } catch (const uno::Exception&) {
                    // Closed meanwhile.
                }
            }
        } quiet;
        // Only a batch that changes the document is made quiet. If modification was already
        // disabled by someone else, quiet.doc stays null and the flag is left alone.
        if (modifiable_.is() && std::any_of(calls.begin(), calls.end(), [](const Call& c) { return changes(c.op); })) {
            try {
                if (modifiable_->isSetModifiedEnabled()) {
                    modifiable_->disableSetModified();
                    quiet.doc = modifiable_;
                }
            } catch (const uno::Exception&) {
                // The calls say what became of the document.
            }
        }
        // Every exception type maps to one error name: Failure keeps its own name, and UNO errors
        // become DocumentChanged, Disconnected or Refused.
        for (const Call& call : calls) {
            Result r;
            try {
                exec(call, r);
            } catch (const Failure& f) {
                r.kind = Result::Kind::Failed;
                r.errorName = f.name;
                r.text = f.message;
            } catch (const lang::DisposedException& e) {
                r.kind = Result::Kind::Failed;
                // A disposed document after the listener marked it gone counts as DocumentChanged;
                // without that mark, the connection itself is taken to be lost.
                r.errorName = events_->documentGone ? "DocumentChanged" : "Disconnected";
                r.text = events_->documentGone ? u"The Draw document was closed." : u"The office is gone: " + u16(e.Message);
            } catch (const uno::RuntimeException& e) {
                r.kind = Result::Kind::Failed;
                r.errorName = "Disconnected";
                r.text = u"The office failed: " + u16(e.Message);
            } catch (const uno::Exception& e) {
                r.kind = Result::Kind::Failed;
                r.errorName = "Refused";
                r.text = u"The office refused the operation: " + u16(e.Message);
            }
            // Only a failed call with `stop` set ends the batch; any other failure is recorded and
            // the next call runs.
            const bool stop = r.kind == Result::Kind::Failed && call.stop;
            results.push_back(std::move(r));
            if (stop)
                break;
        }
        // Geometry edited by the whole batch is written here, once per shape, however many calls
        // touched it.
        try {
            writeBack();
        } catch (const uno::Exception& e) {
            Result r;
            r.kind = Result::Kind::Failed;
            r.errorName = "Disconnected";
            r.text = u"The office did not take the shapes' places: " + u16(e.Message);
            // A failed write replaces the last result, so the caller learns the batch did not
            // fully take.
            if (!results.empty())
                results.back() = std::move(r);
        }
        // Made shapes are let go here (see tagOf) and found again by tag in a later batch; shapes
        // held by identity stay held.
        cache_.clear();
        for (int id : live_)
            shapes_[size_t(id - 1)].shape.clear();
        live_.clear();
    }

private:
    // The operations that change the document, and so the ones that make a batch quiet. Undo
    // scopes, Select and DeselectAll do not count.
    static bool changes(Op op)
    {
        switch (op) {
        case Op::SetCell:
        case Op::AddToCell:
        case Op::Duplicate:
        case Op::Delete:
        case Op::DeleteShapes:
        case Op::DrawRectangle:
        case Op::DrawText:
        case Op::SetText:
        case Op::SetFillStyle:
        case Op::SetLineStyle:
            return true;
        default:
            return false;
        }
    }

    // ---- the document ---------------------------------------------------------
    void bind(Reference<frame::XModel> model)
    {
        model_ = std::move(model);
        modifiable_.set(model_, UNO_QUERY);
        // A model with no controller has no window to read a selection or a page from.
        controller_ = model_->getCurrentController();
        if (!controller_.is())
            fail("NoDocument", u"The Draw document has no window.");
        selection_.set(controller_, UNO_QUERY_THROW);
        view_.set(controller_, UNO_QUERY_THROW);
        factory_.set(model_, UNO_QUERY_THROW);
        undo_ = Reference<document::XUndoManagerSupplier>(model_, UNO_QUERY_THROW)->getUndoManager();
        // Reset before the new listener is registered, so the new document is not mistaken for the
        // old one that went.
        events_->documentGone = false;
        // The new binding number makes any listener left on an earlier document ignore that
        // document's disposing.
        listener_ = new Listener(events_, ++events_->binding);
        selection_->addSelectionChangeListener(listener_);
        // The same listener object also hears the model's disposing, which sets documentGone.
        Reference<lang::XComponent>(model_, UNO_QUERY_THROW)->addEventListener(asEventListener());
        static std::atomic<int> serials{0};
        // A per-process counter that documentId() turns into "draw:<serial>", so each bind gives a
        // new identity.
        serial_ = ++serials;
        // Distinct across processes too: the add-on's own sessions and the office's.
        sal_uInt8 uuid[16];
        // Sixteen bytes of UUID make the tag prefix distinct across processes.
        rtl_createUuid(uuid, nullptr, false);
        OUString unique;
        // Each byte is written in hex without padding, so a byte below 16 gives one digit and the
        // prefix length varies.
        for (sal_uInt8 b : uuid)
            unique += OUString::number(b, 16);
        tagPrefix_ = "massiv:" + unique + ":";
        // Every table keyed by ID is emptied: an ID from the previous document means nothing in
        // this one.
        shapes_.clear();
        live_.clear();
        idOf_.clear();
        pages_.clear();
        pageIdOf_.clear();
        recipes_.clear();
        primary_ = 0;
    }

    void detach()
    {
        // Returns at once when nothing is bound, so both rebind and the destructor can call it
        // freely.
        if (!listener_.is())
            return;
        // A document that has gone has already dropped its listeners, so removing them is
        // attempted only while it is still there.
        if (!events_->documentGone) {
            selection_->removeSelectionChangeListener(listener_);
            Reference<lang::XComponent>(model_, UNO_QUERY_THROW)->removeEventListener(asEventListener());
        }
        listener_.clear();
    }

    // Distinct across the sessions of this process too: a new link must not take the
    // IDs of an older one's journal for its own.
    std::u16string documentId() const { return u"draw:" + u16(std::to_string(serial_)); }

    // The document went (closed, or replaced in its window): the drawing in front now,
    // if any, under a new identity, so that nothing of the old one's is taken for its.
    void rebind()
    {
        // Called from run() when the document has gone or none was open. State from the old
        // binding is dropped before the desktop is asked again.
        try {
            detach();
            // The old undo manager's lock and the IDs of an unfinished scope belong to the
            // document that went.
            undoLocked_ = false;
            made_.clear();
            live_.clear();
            noDocument_ = false;
            Reference<frame::XModel> next = frontDrawing(frame::Desktop::create(context_));
            if (next.is())
                bind(std::move(next));
            else
                noDocument_ = true;
        } catch (const Failure&) {
            noDocument_ = true;
        } catch (const lang::DisposedException&) {
            // The office went too: the calls say so.
        } catch (const uno::RuntimeException&) {
            noDocument_ = true;
        }
    }

    void checkDocument()
    {
        // Runs before every operation, so while no document is bound every call fails, including
        // DocumentId.
        if (noDocument_)
            fail("NoHost", u"No Draw document is open in the office.");
        if (events_->documentGone)
            fail("DocumentChanged", u"The Draw document was closed.");
    }

    // ---- pages and shapes by our own IDs ---------------------------------------------
    static Reference<uno::XInterface> identity(const Reference<uno::XInterface>& x)
    {
        // A query for XInterface gives the same pointer for one UNO object however it was reached,
        // so raw pointers can serve as map keys.
        return Reference<uno::XInterface>(x, UNO_QUERY);
    }

    // Page IDs start at 1 in the order pages are first seen, and stay valid for the life of the
    // binding.
    int pageId(const Reference<drawing::XDrawPage>& page)
    {
        const Reference<uno::XInterface> key = identity(page);
        auto it = pageIdOf_.find(key.get());
        if (it != pageIdOf_.end())
            return it->second;
        // The stored key keeps the object alive, so the raw pointer used in pageIdOf_ stays
        // unique.
        pages_.push_back({page, key});
        const int id = int(pages_.size());
        pageIdOf_.emplace(key.get(), id);
        return id;
    }

    // Calls with page 0 all use this cached ID.
    int activePage()
    {
        // Read once a batch: a copy's calls never span two batches.
        if (activePage_ == 0)
            activePage_ = pageId(view_->getCurrentPage());
        return activePage_;
    }

    const Reference<drawing::XDrawPage>& page(int id)
    {
        // 0 stands for the page the window shows, read once a batch.
        if (id == 0)
            id = activePage();
        if (id < 1 || size_t(id) > pages_.size())
            fail("NoSuchPage", u"no page with ID " + u16(std::to_string(id)));
        return pages_[size_t(id - 1)].page;
    }

    // Heights are in Draw's 1/100 mm and are cached per page ID for one batch; 0 is resolved
    // first, so the active page is cached under its real ID.
    double pageHeight(int id)
    {
        if (id == 0)
            id = activePage();
        auto it = pageHeights_.find(id);
        if (it != pageHeights_.end())
            return it->second;
        sal_Int32 h = 0;
        // If the Height value cannot be read as an integer, the height stays 0.
        Reference<beans::XPropertySet>(page(id), UNO_QUERY_THROW)->getPropertyValue(OUString("Height")) >>= h;
        pageHeights_.emplace(id, double(h));
        return double(h);
    }

    // Looks a shape up by identity first, then by this session's tag, and otherwise gives it a new
    // ID that holds it for good. A copy made earlier and now selected again gets back its original
    // ID.
    int shapeId(const Reference<drawing::XShape>& shape)
    {
        const Reference<uno::XInterface> key = identity(shape);
        auto it = idOf_.find(key.get());
        if (it != idOf_.end())
            return it->second;
        if (const int made = ownId(tagOf(Reference<beans::XPropertySet>(shape, UNO_QUERY_THROW)))) {
            Kept& k = shapes_[size_t(made - 1)];
            // A made shape found again is held until the end of the batch through live_.
            if (!k.shape.is()) {
                k.shape = shape;
                live_.push_back(made);
            }
            return made;
        }
        Kept k;
        k.shape = shape;
        k.key = key;
        shapes_.push_back(std::move(k));
        const int id = int(shapes_.size());
        idOf_.emplace(key.get(), id);
        return id;
    }

    // A selection may come as a collection or as a single shape; an empty collection gives null.
    Reference<drawing::XShape> firstSelected()
    {
        const Any sel = selection_->getSelection();
        Reference<drawing::XShapes> many(sel, UNO_QUERY);
        if (many.is())
            return many->getCount() > 0 ? Reference<drawing::XShape>(many->getByIndex(0), UNO_QUERY) : nullptr;
        return Reference<drawing::XShape>(sel, UNO_QUERY);
    }

    // The same two forms as firstSelected: a collection's count, or 1 for a single shape.
    int selectionCount()
    {
        const Any sel = selection_->getSelection();
        Reference<drawing::XShapes> many(sel, UNO_QUERY);
        if (many.is())
            return many->getCount();
        return Reference<drawing::XShape>(sel, UNO_QUERY).is() ? 1 : 0;
    }

    // "primary", "id:<ID>" or "name:<Name>" (a name this session gave is "#<ID>").
    int resolve(const Call& c)
    {
        const std::u16string& ref = c.ref;
        if (ref == u"primary") {
            if (primary_ != 0)
                return primary_;
            const Reference<drawing::XShape> s = firstSelected();
            if (!s.is())
                fail("EmptySelection", u"no shape is selected in the Draw window");
            return shapeId(s);
        }
        // Returns 0 for an empty tail, more than nine digits or any non-digit, so the result
        // always fits in an int. "id:12" gives 12, while "id:0" and "name:#x" give 0 and fall
        // through to the later cases.
        auto number = [&](size_t from) -> int {
            if (from >= ref.size() || ref.size() - from > 9)
                return 0;
            int n = 0;
            for (size_t i = from; i < ref.size(); ++i) {
                if (ref[i] < u'0' || ref[i] > u'9')
                    return 0;
                n = n * 10 + (ref[i] - u'0');
            }
            return n;
        };
        int id = 0;
        if (ref.rfind(u"id:", 0) == 0)
            id = number(3);
        else if (ref.rfind(u"name:#", 0) == 0)
            id = number(6);
        if (id > 0) {
            // An ID inside the table is accepted here; shape() later checks that the shape is
            // still in the drawing.
            if (size_t(id) > shapes_.size())
                fail("NoSuchShape", u"no shape with ID " + u16(std::to_string(id)));
            return id;
        }
        // Only shapes directly on the page are searched, bottom to top, and the first name that
        // matches wins.
        if (ref.rfind(u"name:", 0) == 0) {
            const OUString wanted = ou(ref.substr(5));
            const Reference<drawing::XDrawPage>& p = page(c.page);
            const sal_Int32 n = p->getCount();
            for (sal_Int32 i = 0; i < n; ++i) {
                Reference<container::XNamed> named(p->getByIndex(i), UNO_QUERY);
                if (named.is() && named->getName() == wanted)
                    return shapeId(Reference<drawing::XShape>(named, UNO_QUERY_THROW));
            }
            fail("NoSuchShape", u"no shape named '" + ref.substr(5) + u"' on the page");
        }
        // A reference such as "id:0" ends here after no other form matched.
        fail("BadArgument", u"not a shape reference: " + ref);
    }

    // The ID of one of this session's tags, else 0.
    int ownId(const OUString& tag) const
    {
        if (!tag.startsWith(tagPrefix_))
            return 0;
        const sal_Int64 id = tag.copy(tagPrefix_.getLength()).toInt64();
        return id > 0 && size_t(id) <= shapes_.size() && shapes_[size_t(id - 1)].made ? int(id) : 0;
    }

    OUString tagFor(int id) const { return tagPrefix_ + OUString::number(id); }

    // A shape made by the session, found by its tag: where it was last seen, else (once
    // a batch and page) by a pass over the page that notes where each of them is.
    Reference<drawing::XShape> shape(int id)
    {
        Kept& k = shapes_[size_t(id - 1)];
        if (k.shape.is() || !k.made)
            return k.shape;
        const Reference<drawing::XDrawPage>& p = page(k.page);
        const OUString wanted = tagFor(id);
        auto at = [&](sal_Int32 i) -> Reference<drawing::XShape> {
            if (i < 0 || i >= p->getCount())
                return nullptr;
            Reference<drawing::XShape> s(p->getByIndex(i), UNO_QUERY_THROW);
            return tagOf(Reference<beans::XPropertySet>(s, UNO_QUERY_THROW)) == wanted ? s : nullptr;
        };
        Reference<drawing::XShape> s = at(k.hint);
        // insert() fails on a page already scanned this batch, so a second miss on that page fails
        // without another pass.
        if (!s.is() && scanned_.insert(k.page).second) {
            const sal_Int32 n = p->getCount();
            for (sal_Int32 i = 0; i < n; ++i) {
                Reference<beans::XPropertySet> props(p->getByIndex(i), UNO_QUERY_THROW);
                if (const int other = ownId(tagOf(props)); other != 0 && shapes_[size_t(other - 1)].page == k.page)
                    shapes_[size_t(other - 1)].hint = i;
            }
            s = at(k.hint);
        }
        if (!s.is())
            fail("NoSuchShape", u"the shape with ID " + u16(std::to_string(id)) + u" is no longer in the drawing");
        // Held until run() ends and clears the references listed in live_.
        k.shape = s;
        live_.push_back(id);
        return k.shape;
    }

    // Notes a shape just made on top of page `pageSel`, and tags it.
    int madeId(const Reference<drawing::XShape>& s, int pageSel, std::shared_ptr<const Recipe> recipe)
    {
        Kept k;
        k.shape = s;
        k.made = true;
        k.page = pageSel == 0 ? activePage() : pageSel;
        k.hint = page(k.page)->getCount() - 1;
        k.recipe = std::move(recipe);
        shapes_.push_back(std::move(k));
        const int id = int(shapes_.size());
        // Holding the shape through live_ lasts only for this batch; after that it is found by its
        // tag.
        if (setTag(Reference<beans::XPropertySet>(s, UNO_QUERY_THROW), tagFor(id))) {
            live_.push_back(id);
        } else {
            // Held for good, as any shape found by the add-on's reference.
            Kept& held = shapes_.back();
            // A shape that cannot be tagged is held by identity like one the add-on found, though
            // it keeps its recipe for undo.
            held.made = false;
            held.key = identity(s);
            idOf_.emplace(held.key.get(), id);
        }
        return id;
    }

    // ---- geometry ---------------------------------------------------------------------
    Geometry& geometry(int id)
    {
        auto it = cache_.find(id);
        if (it != cache_.end())
            return it->second;
        Geometry g;
        Reference<beans::XPropertySet> props(shape(id), UNO_QUERY_THROW);
        g.line = shapeType(shape(id)) == kLineShape;
        if (g.line) {
            props->getPropertyValue(kPolyPolygon) >>= g.points;
            // Only the first polygon's first and last points are used, as the line's begin and
            // end.
            if (g.points.getLength() < 1 || g.points[0].getLength() < 2)
                fail("BadShape", u"a line without two points");
        } else {
            drawing::HomogenMatrix3 h;
            props->getPropertyValue(kTransformation) >>= h;
            g.matrix = fromUno(h);
            bool wide = false, high = false;
            // A text shape fits its text only when it grows in both width and height; any other
            // shape keeps the size it is given.
            g.fits = shapeType(shape(id)) == kTextShape && (props->getPropertyValue(OUString("TextAutoGrowWidth")) >>= wide)
                     && (props->getPropertyValue(OUString("TextAutoGrowHeight")) >>= high) && wide && high;
        }
        return cache_.emplace(id, std::move(g)).first->second;
    }

    // Writes only entries marked dirty. The value written is also recorded as what redo puts back,
    // for shapes that have a recipe.
    void writeBack()
    {
        for (auto& [id, g] : cache_) {
            if (!g.dirty)
                continue;
            g.dirty = false;
            const Reference<drawing::XShape> s = shape(id);
            Reference<beans::XPropertySet> props(s, UNO_QUERY_THROW);
            // Fitted text shapes are measured again here, so text changed during the batch is
            // sized by its new content.
            const Any value = g.line ? Any(g.points) : Any(toUno(g.fits ? fitted(s, g.matrix) : g.matrix));
            props->setPropertyValue(g.line ? kPolyPolygon : kTransformation, value);
            if (Kept& k = shapes_[size_t(id - 1)]; k.recipe)
                k.geometry = value; // what redo puts back
        }
    }

    // A text shape that grows takes the size it is given as its least: given a unit
    // square it grows to its text, but about a centre off by a unit or two when turned.
    // Its own size then (as its matrix states it: a unit more than getSize), at the exact
    // centre and turn.
    Matrix fitted(const Reference<drawing::XShape>& s, const Matrix& m)
    {
        Reference<beans::XPropertySet> props(s, UNO_QUERY_THROW);
        props->setPropertyValue(kTransformation, Any(toUno(sized(m, 1, 1))));
        drawing::HomogenMatrix3 h;
        props->getPropertyValue(kTransformation) >>= h;
        const Matrix grown = fromUno(h);
        return sized(m, std::max(std::hypot(grown.a11, grown.a21), 1.0), std::max(std::hypot(grown.a12, grown.a22), 1.0));
    }

    // The same centre and turn at another size (units).
    static Matrix sized(const Matrix& m, double width, double height)
    {
        // With a11=200, a22=100, a13=1000, a23=2000 and no turn, the centre is (1100, 2050). Sized
        // to 400 by 50, this gives a11=400, a22=50, a13=900 and a23=2025.
        const double cx = m.a13 + (m.a11 + m.a12) / 2, cy = m.a23 + (m.a21 + m.a22) / 2;
        const double w = std::hypot(m.a11, m.a21), h = std::hypot(m.a12, m.a22);
        Matrix out = m;
        if (w > 0) {
            out.a11 = m.a11 / w * width;
            out.a21 = m.a21 / w * width;
        }
        if (h > 0) {
            out.a12 = m.a12 / h * height;
            out.a22 = m.a22 / h * height;
        }
        out.a13 = cx - (out.a11 + out.a12) / 2;
        out.a23 = cy - (out.a21 + out.a22) / 2;
        return out;
    }

    // Returns a reference into the cached points, so writeCell edits the line in place.
    awt::Point& endPoint(Geometry& g, bool begin)
    {
        auto& first = g.points.getArray()[0];
        return begin ? first.getArray()[0] : first.getArray()[first.getLength() - 1];
    }

    // Cells are read from the batch's cached geometry, so a value written earlier in the batch is
    // already seen.
    double readCell(int id, int pageSel, const std::u16string& cell)
    {
        Geometry& g = geometry(id);
        const double h = pageHeight(pageSel);
        if (g.line) {
            const bool begin = cell == u"BeginX" || cell == u"BeginY";
            if (begin || cell == u"EndX" || cell == u"EndY") {
                const awt::Point& p = endPoint(g, begin);
                // Y is flipped against the page height: with a height of 29700 and Y=2540, the
                // value is 27160/2540, about 10.69 inches.
                return cell.back() == u'X' ? p.X / kUnitsPerInch : (h - p.Y) / kUnitsPerInch;
            }
            const awt::Point& b = endPoint(g, true);
            const awt::Point& e = endPoint(g, false);
            // A line's pin is the midpoint of its two ends.
            if (cell == u"PinX")
                return (b.X + e.X) / 2.0 / kUnitsPerInch;
            if (cell == u"PinY")
                return (h - (b.Y + e.Y) / 2.0) / kUnitsPerInch;
            fail("NoSuchCell", u"a line has no cell " + cell + u" in Draw");
        }
        const Place p = placeOf(g.matrix, h);
        if (cell == u"PinX")
            return p.pinX;
        if (cell == u"PinY")
            return p.pinY;
        if (cell == u"Width")
            return p.width;
        if (cell == u"Height")
            return p.height;
        if (cell == u"Angle")
            return p.angle;
        fail("NoSuchCell", u"no cell " + cell + u" in Draw");
    }

    // Writes to the cached geometry and marks it dirty; only the text margins go to the shape at
    // once.
    void writeCell(int id, int pageSel, const std::u16string& cell, double value)
    {
        // Rejects NaN, infinities and any magnitude above a million inches before anything is
        // converted.
        if (!std::isfinite(value) || std::fabs(value) > 1e6)
            fail("BadValue", u"value out of range for " + cell);
        if (cell == u"LeftMargin" || cell == u"RightMargin" || cell == u"TopMargin" || cell == u"BottomMargin") {
            static const std::map<std::u16string, OUString> names{{u"LeftMargin", OUString("TextLeftDistance")},
                                                                   {u"RightMargin", OUString("TextRightDistance")},
                                                                   {u"TopMargin", OUString("TextUpperDistance")},
                                                                   {u"BottomMargin", OUString("TextLowerDistance")}};
            // Margins go straight to the shape as whole 1/100 mm and bypass the cache: 0.1 inch
            // becomes 254.
            Reference<beans::XPropertySet>(shape(id), UNO_QUERY_THROW)
                ->setPropertyValue(names.at(cell), Any(sal_Int32(std::lround(value * kUnitsPerInch))));
            return;
        }
        Geometry& g = geometry(id);
        const double h = pageHeight(pageSel);
        if (g.line) {
            const bool begin = cell == u"BeginX" || cell == u"BeginY";
            if (!begin && cell != u"EndX" && cell != u"EndY")
                fail("NoSuchCell", u"Draw sets a line by its ends, not by " + cell);
            // A line is changed one coordinate at a time, rounded to whole units, with Y measured
            // from the page's top.
            awt::Point& p = endPoint(g, begin);
            if (cell.back() == u'X')
                p.X = sal_Int32(std::lround(value * kUnitsPerInch));
            else
                p.Y = sal_Int32(std::lround(h - value * kUnitsPerInch));
            g.dirty = true;
            return;
        }
        // The place is taken apart and rebuilt, so a shear the shape had is dropped, while
        // mirroring is kept through isMirrored. PinX=2 puts the centre at 5080 units.
        Place p = placeOf(g.matrix, h);
        if (cell == u"PinX")
            p.pinX = value;
        else if (cell == u"PinY")
            p.pinY = value;
        else if (cell == u"Width")
            p.width = value;
        else if (cell == u"Height")
            p.height = value;
        else if (cell == u"Angle")
            p.angle = value;
        else
            fail("NoSuchCell", u"no cell " + cell + u" in Draw");
        g.matrix = matrixOf(p, h, isMirrored(g.matrix));
        g.dirty = true;
    }

    // ---- copies -------------------------------------------------------------------------
    std::shared_ptr<Recipe> recipeFor(const Reference<drawing::XShape>& source, const Reference<drawing::XShapes>& scratch)
    {
        const Reference<uno::XInterface> key = identity(source);
        auto it = recipes_.find(key.get());
        if (it != recipes_.end())
            return it->second.recipe;
        auto r = std::make_shared<Recipe>();
        r->service = shapeType(source);
        r->line = r->service == kLineShape;
        // A new shape of the same service, on the page for a moment, tells the defaults.
        Reference<drawing::XShape> probe(factory_->createInstance(r->service), UNO_QUERY_THROW);
        // The probe sits on the scratch page only while the defaults are read; the guard removes
        // it even when an exception leaves this function.
        scratch->add(probe);
        struct Remove {
            const Reference<drawing::XShapes>& from;
            const Reference<drawing::XShape>& what;
            ~Remove()
            {
                try {
                    from->remove(what);
                } catch (const uno::Exception&) {
                }
            }
        } removeProbe{scratch, probe};
        Reference<beans::XPropertySet> src(source, UNO_QUERY_THROW);
        const Sequence<beans::Property> all = src->getPropertySetInfo()->getProperties();
        // Properties that give a shape its place or identity are left out; a copy gets those from
        // the geometry cache and its own tag.
        static const std::set<OUString> geometryOrIdentity{OUString("Name"), OUString("ZOrder"), OUString("Position"),
            OUString("Size"), OUString("RotateAngle"), OUString("ShearAngle"), kTransformation, kPolyPolygon, OUString("Geometry"),
            OUString("BoundRect"), OUString("FrameRect"), OUString("NavigationOrder"), OUString("UserDefinedAttributes"), kGrabBag};
        std::vector<OUString> names;
        for (const beans::Property& p : all)
            if (!(p.Attributes & beans::PropertyAttribute::READONLY) && !geometryOrIdentity.count(p.Name))
                names.push_back(p.Name);
        // Sorted by name, and the same order is used for the values read here and set again in
        // makeShape.
        std::sort(names.begin(), names.end());
        const Sequence<OUString> nameSeq(names.data(), sal_Int32(names.size()));
        Reference<beans::XMultiPropertySet> srcMulti(source, UNO_QUERY_THROW);
        Reference<beans::XMultiPropertySet> probeMulti(probe, UNO_QUERY_THROW);
        const Sequence<Any> mine = srcMulti->getPropertyValues(nameSeq);
        const Sequence<Any> fresh = probeMulti->getPropertyValues(nameSeq);
        std::vector<OUString> keptNames;
        std::vector<Any> keptValues;
        for (sal_Int32 i = 0; i < nameSeq.getLength() && i < mine.getLength() && i < fresh.getLength(); ++i) {
            // Only a value that is present and differs from the probe's default is kept, which
            // keeps each copy's setPropertyValues short.
            if (mine[i].hasValue() && mine[i] != fresh[i]) {
                keptNames.push_back(nameSeq[i]);
                keptValues.push_back(mine[i]);
            }
        }
        r->names = Sequence<OUString>(keptNames.data(), sal_Int32(keptNames.size()));
        r->values = Sequence<Any>(keptValues.data(), sal_Int32(keptValues.size()));
        if (r->service == kGroupShape) {
            Reference<drawing::XShapes> group(source, UNO_QUERY_THROW);
            for (sal_Int32 i = 0; i < group->getCount(); ++i) {
                const Reference<drawing::XShape> child(group->getByIndex(i), UNO_QUERY_THROW);
                // Each child's recipe comes from the cache but is copied before its `placed` is
                // set, because one cached recipe may serve several children.
                std::shared_ptr<Recipe> made = std::make_shared<Recipe>(*recipeFor(child, scratch));
                made->placed = Reference<beans::XPropertySet>(child, UNO_QUERY_THROW)
                                   ->getPropertyValue(made->line ? kPolyPolygon : kTransformation);
                r->children.push_back(std::move(made));
            }
        } else if (Reference<text::XTextRange> text{source, UNO_QUERY}; text.is()) {
            r->text = text->getString();
            // Empty text is not stored, so makeShape skips setString.
            r->hasText = !r->text.isEmpty();
            bool wide = false, high = false;
            if (r->service == kTextShape && (src->getPropertyValue(OUString("TextAutoGrowWidth")) >>= wide)
                && (src->getPropertyValue(OUString("TextAutoGrowHeight")) >>= high))
                r->fits = wide && high;
        }
        recipes_[key.get()] = {r, source};
        return r;
    }

    // Makes a copy of the referenced shape on the call's page, on top. The copy becomes the
    // primary shape and, inside an undo scope, part of the step.
    int duplicate(const Call& c)
    {
        const int sourceId = resolve(c);
        const Reference<drawing::XShape> source = shape(sourceId);
        const Reference<drawing::XShapes> target(page(c.page), UNO_QUERY_THROW);
        const std::shared_ptr<Recipe> r = recipeFor(source, target);
        const Geometry sourceGeometry = geometry(sourceId); // where the copy starts
        const int id = madeId(makeShape(factory_, *r, target), c.page, r);
        // The copy is written at the source's geometry when the batch ends, unless a later call in
        // the batch moves it first.
        Geometry g = sourceGeometry;
        g.dirty = true;
        g.fits = r->fits;
        cache_[id] = std::move(g);
        if (undoLocked_)
            made_.push_back(id);
        primary_ = id;
        return id;
    }

    // Drops the cached geometry first, so writeBack does not write to a shape that is no longer
    // there.
    void removeShape(int id, const Reference<drawing::XDrawPage>& from)
    {
        cache_.erase(id);
        if (primary_ == id)
            primary_ = 0;
        Reference<drawing::XShapes>(from, UNO_QUERY_THROW)->remove(shape(id));
        Kept& k = shapes_[size_t(id - 1)];
        // A made shape loses its reference and hint; its entry stays, so a later lookup fails with
        // NoSuchShape.
        if (k.made) {
            k.shape.clear();
            k.hint = -1;
        }
    }

    // Draw tells everyone concerned of a new undo entry, and an entry or listener left by
    // a client that has gone fails that with its bridge's DisposedException, after the
    // entry was taken. Ours is taken when the undo manager shows it on top.
    void addUndoAction(const Reference<document::XUndoAction>& action)
    {
        try {
            undo_->addUndoAction(action);
        } catch (const lang::DisposedException&) {
            bool taken = false;
            try {
                taken = undo_->isUndoPossible() && undo_->getCurrentUndoActionTitle() == action->getTitle();
            } catch (const lang::DisposedException&) {
                // A disposed undo manager during the check means this session's own connection is
                // gone.
                throw; // our own connection
            }
            if (!taken)
                fail("Refused", u"Draw did not take the undo step " + u16(action->getTitle()));
        }
    }

    // ---- the calls -----------------------------------------------------------------------
    void exec(const Call& c, Result& r)
    {
        auto setInt = [&r](std::int64_t v) {
            r.kind = Result::Kind::Int;
            r.integer = v;
        };
        // A missing number fails the call with BadArgument rather than reading past the vector.
        auto number = [&c](size_t i) {
            if (c.numbers.size() <= i)
                fail("BadArgument", u"a number is missing");
            return c.numbers[i];
        };
        // Every operation, including DocumentId, needs a bound document that has not gone.
        checkDocument();
        switch (c.op) {
        case Op::CheckDocument:
            // The caller passes a DocumentId it got earlier. After a rebind the serial differs, so
            // calls meant for the old document fail here.
            if (c.text != documentId())
                fail("DocumentChanged", u"the Draw document is not the one the calls were made for");
            return;
        case Op::DocumentId:
            r.kind = Result::Kind::Text;
            r.text = documentId();
            return;
        case Op::ActivePage:
            setInt(activePage());
            return;
        case Op::CheckActivePage:
            // `page` must be a page ID this session gave; 0 never matches, because IDs start at 1.
            if (activePage() != c.page)
                fail("PageChanged", u"the Draw window shows another page");
            return;
        case Op::ShapeCount:
            setInt(page(c.page)->getCount());
            return;
        case Op::OneD: {
            const int id = resolve(c);
            const bool line = shapeType(shape(id)) == kLineShape;
            setInt(line ? -1 : 0);
            return;
        }
        case Op::Name: {
            const int id = resolve(c);
            OUString name = Reference<container::XNamed>(shape(id), UNO_QUERY_THROW)->getName();
            r.kind = Result::Kind::Text;
            // An unnamed shape is reported as "#<ID>", which resolve takes back as "name:#<ID>".
            r.text = name.isEmpty() ? u"#" + u16(std::to_string(id)) : u16(name);
            return;
        }
        case Op::ID:
            setInt(resolve(c));
            return;
        case Op::ResultIU:
            r.kind = Result::Kind::Double;
            r.number = readCell(resolve(c), c.page, c.cell);
            return;
        case Op::SetCell:
            writeCell(resolve(c), c.page, c.cell, number(0));
            return;
        case Op::AddToCell: {
            const int id = resolve(c);
            // Read and write both go through the cache: PinX 1.5 plus 0.25 is written as 1.75, and
            // the shape moves when the batch ends.
            writeCell(id, c.page, c.cell, readCell(id, c.page, c.cell) + number(0));
            return;
        }
        case Op::Duplicate:
            setInt(duplicate(c));
            return;
        case Op::SelectionCount:
            // While a copy is primary, it counts as the whole selection.
            setInt(primary_ != 0 ? 1 : selectionCount());
            return;
        case Op::Select: {
            const int id = resolve(c);
            selection_->select(Any(shape(id)));
            // Lets the next DeselectAll know that something may now be selected.
            events_->selectionTouched = true;
            return;
        }
        case Op::DeselectAll:
            primary_ = 0;
            // Only when something may be selected: a build deselects after every copy.
            if (events_->selectionTouched.exchange(false) && selectionCount() > 0)
                selection_->select(Any());
            return;
        case Op::Delete: {
            const int id = resolve(c);
            removeShape(id, page(c.page));
            return;
        }
        case Op::DeleteShapes: {
            const Reference<drawing::XDrawPage>& p = page(c.page);
            // Newest first: made on top, their removal moves none of the older ones.
            std::vector<int> ids = c.ids;
            std::sort(ids.rbegin(), ids.rend());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            // A shape copied in Draw from one of ours carries its tag: a tag found twice
            // names neither shape for sure, and neither is deleted.
            std::map<int, int> tagged;
            // The page is scanned for tags only when some ID names a made shape not held in this
            // batch.
            const bool byTag = std::any_of(ids.begin(), ids.end(), [this](int id) {
                return id >= 1 && size_t(id) <= shapes_.size() && shapes_[size_t(id - 1)].made
                       && !shapes_[size_t(id - 1)].shape.is();
            });
            if (byTag) {
                const sal_Int32 n = p->getCount();
                for (sal_Int32 i = 0; i < n; ++i)
                    if (const int own = ownId(tagOf(Reference<beans::XPropertySet>(p->getByIndex(i), UNO_QUERY_THROW))))
                        ++tagged[own];
            }
            // IDs outside the table, shapes already gone and shapes whose tag appears twice are
            // skipped, so one bad ID does not fail the whole call.
            for (int id : ids) {
                if (id < 1 || size_t(id) > shapes_.size())
                    continue;
                if (const auto it = tagged.find(id); it != tagged.end() && it->second > 1)
                    continue;
                try {
                    removeShape(id, p);
                } catch (const lang::DisposedException&) {
                    throw;
                } catch (const uno::Exception&) {
                    // Gone already.
                } catch (const Failure&) {
                }
            }
            return;
        }
        case Op::DrawRectangle:
        case Op::DrawText: {
            const bool text = c.op == Op::DrawText;
            if (c.text.size() > kMaxText)
                fail("BadArgument", u"a text of more than 65,536 characters");
            auto recipe = std::make_shared<Recipe>();
            recipe->service = text ? kTextShape : OUString("com.sun.star.drawing.RectangleShape");
            if (text) {
                // Grows about its centre, as wide and high as its text and no more.
                static const OUString names[] = {OUString("FillStyle"), OUString("LineStyle"),
                    OUString("TextAutoGrowHeight"), OUString("TextAutoGrowWidth"), OUString("TextHorizontalAdjust"),
                    OUString("TextLeftDistance"), OUString("TextLowerDistance"), OUString("TextRightDistance"),
                    OUString("TextUpperDistance"), OUString("TextVerticalAdjust"), OUString("TextWordWrap")};
                // No fill, no line, zero margins, centred text and no word wrap; values[i] belongs
                // to names[i].
                const Any values[] = {Any(drawing::FillStyle_NONE), Any(drawing::LineStyle_NONE), Any(true), Any(true),
                    Any(drawing::TextHorizontalAdjust_CENTER), Any(sal_Int32(0)), Any(sal_Int32(0)), Any(sal_Int32(0)),
                    Any(sal_Int32(0)), Any(drawing::TextVerticalAdjust_CENTER), Any(false)};
                static_assert(std::size(names) == std::size(values));
                recipe->names = Sequence<OUString>(names, sal_Int32(std::size(names)));
                recipe->values = Sequence<Any>(values, sal_Int32(std::size(values)));
                recipe->text = ou(c.text);
                recipe->hasText = true;
                recipe->fits = true;
            }
            const Reference<drawing::XShapes> target(page(c.page), UNO_QUERY_THROW);
            const Reference<drawing::XShape> s = makeShape(factory_, *recipe, target);
            const int id = madeId(s, c.page, recipe);
            Geometry g;
            Place place;
            // A text shape is centred at (x, y) and starts at the size its text gave it, at least
            // one unit each way, and is fitted again at writeBack.
            if (text) {
                place.pinX = number(0);
                place.pinY = number(1);
                const awt::Size size = s->getSize(); // what the text made of it
                place.width = std::max(size.Width, sal_Int32(1)) / kUnitsPerInch;
                place.height = std::max(size.Height, sal_Int32(1)) / kUnitsPerInch;
            } else {
                // Corners may come in any order: (1, 1, 3, 2) gives a centre of (2, 1.5) and a
                // size of 2 by 1 inches.
                place.pinX = (number(0) + number(2)) / 2;
                place.pinY = (number(1) + number(3)) / 2;
                place.width = std::fabs(number(2) - number(0));
                place.height = std::fabs(number(3) - number(1));
            }
            g.matrix = matrixOf(place, pageHeight(c.page));
            g.dirty = true;
            g.fits = text;
            // The new shape takes its place only when the batch's geometry is written back.
            cache_[id] = g;
            if (undoLocked_)
                made_.push_back(id);
            setInt(id);
            return;
        }
        case Op::Text:
            r.kind = Result::Kind::Text;
            // Fails through UNO_QUERY_THROW on a shape that holds no text.
            r.text = u16(Reference<text::XTextRange>(shape(resolve(c)), UNO_QUERY_THROW)->getString());
            return;
        case Op::SetText: {
            if (c.text.size() > kMaxText)
                fail("BadArgument", u"a text of more than 65,536 characters");
            const int id = resolve(c);
            Reference<text::XTextRange> t(shape(id), UNO_QUERY);
            if (!t.is())
                fail("NoText", u"this shape holds no text in Draw");
            t->setString(ou(c.text));
            // Only shapes that fit their text are re-placed; any other shape keeps its size under
            // new text.
            if (Geometry& g = geometry(id); g.fits)
                g.dirty = true; // sized by its old text until fitted again
            return;
        }
        case Op::SetFillStyle:
        case Op::SetLineStyle: {
            // "Text Only" is the only style name accepted, and it clears the fill or the line.
            if (c.text != u"Text Only")
                fail("BadArgument", u"no style " + c.text + u" in Draw");
            Reference<beans::XPropertySet> props(shape(resolve(c)), UNO_QUERY_THROW);
            if (c.op == Op::SetFillStyle)
                props->setPropertyValue(OUString("FillStyle"), Any(drawing::FillStyle_NONE));
            else
                props->setPropertyValue(OUString("LineStyle"), Any(drawing::LineStyle_NONE));
            return;
        }
        case Op::BeginUndoScope:
            if (undoLocked_)
                fail("Busy", u"an undo step is open already");
            // Stays locked until EndUndoScope, the destructor or a rebind. The shapes made in
            // between go into one step of this session's making.
            undo_->lock();
            undoLocked_ = true;
            undoTitle_ = ou(c.text);
            made_.clear();
            // Recipes are read again for each construction, so a source edited between
            // constructions is copied as it is now.
            recipes_.clear(); // the source may have changed since the last construction
            return;
        case Op::EndUndoScope: {
            if (!undoLocked_)
                fail("BadArgument", u"no undo step is open");
            // Runs before the items are built, so k.geometry holds the final places that redo puts
            // back.
            writeBack(); // the step remembers the final places
            undoLocked_ = false;
            // Unlocked before the step is added, so the undo manager is no longer locked when
            // addUndoAction is called.
            undo_->unlock();
            std::vector<UndoAction::Item> items;
            for (int id : made_) {
                const Kept& k = shapes_[size_t(id - 1)];
                // A tagged shape is recorded by recipe and tag; a shape that took no tag is
                // recorded as its reference.
                items.push_back({Reference<drawing::XShapes>(page(k.page), UNO_QUERY_THROW), k.made ? nullptr : k.shape,
                                 k.recipe, tagFor(id),
                                 k.recipe->line ? kPolyPolygon : kTransformation, k.geometry});
            }
            made_.clear();
            // A scope that made nothing adds no step.
            if (!items.empty())
                addUndoAction(new UndoAction(undoTitle_, factory_, std::move(items)));
            return;
        }
        }
        // Reached only for an Op value the switch has no case for.
        fail("BadArgument", u"unknown operation");
    }

    struct Kept {
        Reference<drawing::XShape> shape; // a made one's only during a batch (see tagOf)
        Reference<uno::XInterface> key;   // keeps the identity's address valid
        // True only for a shape the session made and tagged; lookups by tag accept only these.
        bool made = false;
        // The page ID a made shape lives on; shape() and undo look for it there.
        int page = 0;
        sal_Int32 hint = -1; // a made one's place on its page when last seen
        // Set by madeId for every shape the session makes, including one that could not be tagged.
        std::shared_ptr<const Recipe> recipe;
        Any geometry; // a made one's, as last written
    };
    struct KeptPage {
        Reference<drawing::XDrawPage> page;
        Reference<uno::XInterface> key;
    };
    // The source is held so its identity pointer, the key in recipes_, stays valid while the
    // recipe is cached.
    struct KeptRecipe {
        std::shared_ptr<Recipe> recipe;
        Reference<drawing::XShape> source;
    };

    Reference<lang::XComponent> bridge_; // this session's own connection
    Reference<uno::XComponentContext> context_;
    Reference<frame::XModel> model_;
    Reference<frame::XController> controller_;
    Reference<view::XSelectionSupplier> selection_;
    Reference<drawing::XDrawView> view_;
    Reference<lang::XMultiServiceFactory> factory_;
    Reference<document::XUndoManager> undo_;
    Reference<util::XModifiable2> modifiable_;
    Reference<view::XSelectionChangeListener> listener_;
    // The selection listener is also an event listener, so the same object serves the model's
    // disposing.
    Reference<lang::XEventListener> asEventListener() const { return Reference<lang::XEventListener>(listener_, UNO_QUERY_THROW); }
    std::shared_ptr<Events> events_;
    int serial_ = 0;
    std::vector<Kept> shapes_;
    // Holds only shapes kept by identity; made shapes are found by tag instead.
    std::unordered_map<uno::XInterface*, int> idOf_;
    std::vector<KeptPage> pages_;
    std::unordered_map<uno::XInterface*, int> pageIdOf_;
    std::unordered_map<uno::XInterface*, KeptRecipe> recipes_;
    // Per batch, keyed by shape ID; cleared at the end of run().
    std::map<int, Geometry> cache_;
    std::map<int, double> pageHeights_;
    int activePage_ = 0;
    int primary_ = 0; // the last copy, until the next DeselectAll
    bool undoLocked_ = false;
    bool noDocument_ = false; // the document went and no other drawing is open
    OUString undoTitle_;
    // IDs made while an undo scope is open, in the order they were made.
    std::vector<int> made_;
    std::vector<int> live_;  // made shapes held during this batch
    std::set<int> scanned_;  // pages looked over for tags in this batch
    // "massiv:<hex of the UUID>:", followed by the ID, forms each tag of this binding.
    OUString tagPrefix_;
};

} // namespace

// With no bridge of its own, closeBridge does nothing for this session; the caller already holds
// the context and the model.
std::unique_ptr<Port> bindSession(const Reference<uno::XComponentContext>& context, const Reference<frame::XModel>& model)
{
    return std::make_unique<Session>(Reference<lang::XComponent>(), context, model);
}

std::unique_ptr<Port> openSession(const std::string& connection, OpenError* error, bool viaComponent)
{
    // Fills the error only when the caller gave one.
    auto set = [error](const char* name, const std::string& message) {
        if (error)
            *error = {name, message};
    };
    try {
        // "<connection>;urp;<object>": a bridge of our own, so that closing the session
        // ends it (the resolver's bridges live on unnamed until the office goes).
        const OUString url = OUString::fromUtf8(rtl::OString(connection.c_str()));
        const sal_Int32 first = url.indexOf(';');
        const sal_Int32 second = first < 0 ? -1 : url.indexOf(';', first + 1);
        // The text between the first and second ';' must be "urp":
        // "pipe,name=draw;urp;StarOffice.ComponentContext" passes, while "socket,host=x;port" has
        // a single ';' and is refused.
        if (second < 0 || url.copy(first + 1, second - first - 1) != "urp") {
            set("BadArgument", "not a connection of the form <connection>;urp;<object>: " + connection);
            return nullptr;
        }
        Reference<uno::XComponentContext> remote;
        Reference<frame::XModel> model;
        // The callback takes the bridged object as the remote context and looks for the drawing in
        // front through its desktop.
        Bridged bridged = connectBridge(url, [&](const Bridged& b) {
            remote.set(b.object, UNO_QUERY_THROW);
            model = frontDrawing(frame::Desktop::create(remote));
        });
        Reference<lang::XComponent> owned = std::move(bridged.bridge);
        struct Close {
            Reference<lang::XComponent>& bridge;
            // Runs on every return, but after std::exchange hands the bridge to a session it holds
            // null and does nothing.
            ~Close() { closeBridge(bridge); } // unless the session took it
        } closeOnFailure{owned};
        if (!model.is()) {
            set("NoDocument", "no Draw document is open in the office");
            return nullptr;
        }
        // The session takes the bridge; from here on its destructor closes it.
        std::unique_ptr<Port> session = std::make_unique<Session>(std::exchange(owned, {}), remote, model);
        // If throughComponent gives a port, that port is returned; otherwise `session` is
        // returned.
        if (viaComponent)
            if (std::unique_ptr<Port> port = throughComponent(session, remote, model))
                return port;
        return session;
    } catch (const Failure& f) {
        set(f.name.c_str(), ou(f.message).toUtf8().getStr());
    } catch (const uno::Exception& e) {
        set("NoHost", "cannot reach the office at " + connection + ": " + std::string(e.Message.toUtf8().getStr()));
    }
    // Reached after either catch, with the error already filled in.
    return nullptr;
}

} // namespace lo::draw
