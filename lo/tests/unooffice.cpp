/*
 * Gives the tests their own reading and steering of the office's Draw document over UNO, apart
 * from the add-on's link. Each exported function builds a Look, which reuses one process-wide
 * bridge held in SharedBridge (reconnecting when the connection string differs or the bridge was
 * ended) and arms the Watchdog for the look's lifetime. The function then finds the drawing
 * through drawing(), reads or changes it, and runs inside reported() so that UNO exceptions reach
 * the test as std::runtime_error. endLooks disposes the shared bridge, and the next Look connects
 * again. The Watchdog tracks one look at a time: arming again replaces the deadline and the label.
 */
#include "unooffice.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable2.hpp>
#include <com/sun/star/drawing/TextHorizontalAdjust.hpp>
#include <com/sun/star/drawing/TextVerticalAdjust.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "lo/draw/bridge.h"
#include "office.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lotest {

namespace {
using namespace css;
using uno::Reference;
using uno::UNO_QUERY_THROW;

// No look may hang a test run: one that takes longer than this ends the run with the
// office (a failure to read, not a test binary that waits for its timeout).
constexpr int kLookBoundSeconds = 60;

// One detached thread sleeps on the condition variable. arm sets a deadline and wakes it, and
// disarm lowers the flag. If a deadline passes while armed, the thread prints the look's label,
// kills the office's process group and exits the test process with status 3.
class Watchdog {
public:
    static Watchdog& instance()
    {
        // The first call constructs the object and so starts its thread; later calls return the
        // same object.
        static Watchdog* const w = new Watchdog; // its thread outlives every static
        return *w;
    }
    void arm(const char* what)
    {
        std::lock_guard lock(mutex_);
        what_ = what;
        // Armed at time t, the look must end by t + 60 s; a second arm before disarm moves the
        // deadline to 60 s after that second arm.
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kLookBoundSeconds);
        armed_ = true;
        // Wakes a thread that is in its untimed wait so that it starts waiting for this deadline;
        // without it an unarmed thread would never see the new bound.
        changed_.notify_all();
    }
    void disarm()
    {
        std::lock_guard lock(mutex_);
        // No notify is needed: a thread waiting for the deadline wakes at it, finds armed_ false
        // and goes back to its untimed wait.
        armed_ = false;
    }

private:
    Watchdog()
    {
        std::thread([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!armed_) {
                    changed_.wait(lock);
                    continue;
                }
                // Both checks are repeated after a timeout because a disarm, or an arm with a
                // later deadline, may have happened since the wait began; a wake-up by notify just
                // loops and waits again with the current deadline.
                if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_
                    && std::chrono::steady_clock::now() >= deadline_) {
                    std::fprintf(stderr, "lo_tests: the test's own look at the office (%s) took over %d s; ending the run\n",
                                 what_, kLookBoundSeconds);
                    // The negative pid signals the whole process group, the office and its
                    // children. This is skipped when the group is 0, which means no office runs.
                    if (const qint64 group = officeProcessGroup(); group > 0)
                        ::kill(-pid_t(group), SIGKILL);
                    // _Exit runs no destructors or exit handlers, so the hung look in the test's
                    // own thread is never waited on.
                    std::_Exit(3);
                }
            }
        }).detach();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    // Only the pointer is kept; every caller here passes a string literal, so it outlives the
    // look.
    const char* what_ = "";
    bool armed_ = false;
};

// The tests' one bridge to the office, made at the first look and kept until the office
// goes. Bridges of one process share their proxies (one object, one proxy, whichever
// bridge brought it first): a bridge made first and ended while others call through its
// proxies breaks them. The sessions under test, opened later, call through this one.
struct SharedBridge {
    // Held while a Look checks or replaces the bridge and while end() tears it down, not for the
    // whole look.
    std::mutex mutex;
    // The string the current bridge was made for; a Look with a different string replaces the
    // bridge.
    std::string connection;
    // The bridge's own component: disposing it ends the bridge.
    Reference<lang::XComponent> bridge;
    Reference<uno::XComponentContext> context;
    Reference<frame::XDesktop2> desktop;

    static SharedBridge& instance()
    {
        static SharedBridge shared;
        return shared;
    }
    void end()
    {
        const std::lock_guard lock(mutex);
        // Desktop and context are dropped before the bridge is disposed. Exceptions from dispose
        // are ignored because the office may already be gone. Afterwards the connection is empty
        // and the desktop is null, so the next Look connects anew.
        desktop.clear();
        context.clear();
        try {
            if (bridge.is())
                bridge->dispose();
        } catch (const uno::Exception&) {
        }
        bridge.clear();
        connection.clear();
    }
};

// One look at the office, bounded in time, over the tests' bridge.
class Look {
public:
    // armed_ is initialised before the constructor body runs, so connecting to the office already
    // counts toward the time bound.
    Look(const std::string& connection, const char* what) : armed_(what)
    {
        SharedBridge& shared = SharedBridge::instance();
        const std::lock_guard lock(shared.mutex);
        // The first look, a look after endLooks, or one for another office finds no matching
        // desktop and connects.
        if (shared.connection != connection || !shared.desktop.is()) {
            shared.desktop.clear();
            shared.context.clear();
            lo::draw::Bridged bridged =
                lo::draw::connectBridge(rtl::OUString::createFromAscii(connection.c_str()), [&](const lo::draw::Bridged& b) {
                    shared.context.set(b.object, UNO_QUERY_THROW);
                    shared.desktop = frame::Desktop::create(shared.context);
                });
            shared.bridge = std::move(bridged.bridge);
            shared.connection = connection;
        }
        // The look keeps its own references, copied under the lock, so a later end() clearing the
        // shared ones does not take them from a running look.
        context = shared.context;
        desktop = shared.desktop;
    }
    // A copy would disarm the watchdog when destroyed without having armed it.
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    Reference<uno::XComponentContext> context;
    Reference<frame::XDesktop2> desktop;

private:
    // Arms on construction and disarms on destruction, so every way out of a look, exceptions
    // included, ends the bound.
    struct Armed {
        explicit Armed(const char* what) { Watchdog::instance().arm(what); }
        ~Armed() { Watchdog::instance().disarm(); }
    } armed_; // first: the bound holds until the rest is gone
};

// The Draw document of the office: the current component when it is one (headless, the
// office may have no current component at a given moment), else the first drawing open.
Reference<frame::XModel> drawing(const Look& look)
{
    // UNO_QUERY, not UNO_QUERY_THROW: a component without service info counts as no drawing
    // instead of failing.
    const auto isDrawing = [](const Reference<uno::XInterface>& c) {
        const Reference<lang::XServiceInfo> info(c, uno::UNO_QUERY);
        return info.is() && info->supportsService("com.sun.star.drawing.DrawingDocument");
    };
    Reference<frame::XModel> model(look.desktop->getCurrentComponent(), uno::UNO_QUERY);
    if (isDrawing(model))
        return model;
    // Components are tried in the desktop's enumeration order, and the first drawing wins.
    const Reference<container::XEnumeration> all = look.desktop->getComponents()->createEnumeration();
    while (all->hasMoreElements()) {
        model.set(all->nextElement(), uno::UNO_QUERY);
        if (isDrawing(model))
            return model;
    }
    // A std::runtime_error, which reported() passes on unchanged, since it catches only
    // uno::Exception.
    throw std::runtime_error("no Draw document is open in the office");
}

// UNO's exceptions are no std::exception: give the test the office's message.
template <class F>
auto reported(F f) -> decltype(f())
{
    try {
        // Works for void lambdas too: returning a void expression is allowed, and decltype(f()) is
        // then void.
        return f();
    } catch (const uno::Exception& e) {
        throw std::runtime_error(std::string("office: ") + e.Message.toUtf8().getStr());
    }
}
} // namespace

void endLooks()
{
    SharedBridge::instance().end();
}

bool newDrawing(const std::string& connection, std::string* why)
{
    // Both kinds of exception are caught because connecting may throw either. `why` must point to
    // a string.
    try {
        const Look look(connection, "newDrawing");
        const Reference<frame::XComponentLoader> loader(look.desktop, UNO_QUERY_THROW);
        // "_blank" asks for a new frame. The returned component is not used: success means only
        // that no exception was thrown.
        loader->loadComponentFromURL("private:factory/sdraw", "_blank", 0, {});
        return true;
    } catch (const uno::Exception& e) {
        *why = e.Message.toUtf8().getStr();
        return false;
    } catch (const std::exception& e) {
        *why = e.what();
        return false;
    }
}

std::vector<int> rotateAngles(const std::string& connection)
{
    return reported([&] {
        const Look look(connection, "rotateAngles");
        const Reference<frame::XModel> model = drawing(look);
        const Reference<drawing::XDrawView> view(model->getCurrentController(), UNO_QUERY_THROW);
        const Reference<drawing::XDrawPage> page = view->getCurrentPage();
        std::vector<int> out;
        // Shapes are read in page index order, which is bottom to top.
        for (sal_Int32 i = 0; i < page->getCount(); ++i) {
            sal_Int32 angle = 0;
            // If RotateAngle cannot be read as an integer, the extraction leaves angle at 0.
            Reference<beans::XPropertySet>(page->getByIndex(i), UNO_QUERY_THROW)->getPropertyValue("RotateAngle") >>= angle;
            out.push_back(int(angle));
        }
        return out;
    });
}

std::vector<int> selectedIndices(const std::string& connection)
{
    return reported([&] {
        const Look look(connection, "selectedIndices");
        const Reference<frame::XModel> model = drawing(look);
        const Reference<frame::XController> controller = model->getCurrentController();
        const Reference<drawing::XDrawPage> page = Reference<drawing::XDrawView>(controller, UNO_QUERY_THROW)->getCurrentPage();
        const uno::Any selection = Reference<view::XSelectionSupplier>(controller, UNO_QUERY_THROW)->getSelection();
        std::vector<Reference<drawing::XShape>> selected;
        // The selection is a collection when several shapes are selected, a single shape, or
        // empty; an empty Any matches neither query, so nothing counts as selected.
        if (const Reference<drawing::XShapes> many(selection, uno::UNO_QUERY); many.is()) {
            for (sal_Int32 i = 0; i < many->getCount(); ++i)
                selected.emplace_back(many->getByIndex(i), UNO_QUERY_THROW);
        } else if (const Reference<drawing::XShape> one(selection, uno::UNO_QUERY); one.is()) {
            selected.push_back(one);
        }
        std::vector<int> out;
        for (sal_Int32 i = 0; i < page->getCount(); ++i) {
            const Reference<drawing::XShape> shape(page->getByIndex(i), UNO_QUERY_THROW);
            // UNO references compare by object identity. Example: three shapes with the first and
            // last selected gives {0, 2}.
            if (std::find(selected.begin(), selected.end(), shape) != selected.end())
                out.push_back(int(i));
        }
        return out;
    });
}

std::vector<TextLook> textLooks(const std::string& connection)
{
    return reported([&] {
        const Look look(connection, "textLooks");
        const Reference<frame::XModel> model = drawing(look);
        const Reference<drawing::XDrawView> view(model->getCurrentController(), UNO_QUERY_THROW);
        const Reference<drawing::XDrawPage> page = view->getCurrentPage();
        std::vector<TextLook> out;
        for (sal_Int32 i = 0; i < page->getCount(); ++i) {
            const Reference<drawing::XShape> shape(page->getByIndex(i), UNO_QUERY_THROW);
            const Reference<beans::XPropertySet> props(shape, UNO_QUERY_THROW);
            TextLook l;
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            l.service = shape->getShapeType().toUtf8().getStr();
    #pragma GCC diagnostic pop
            const rtl::OUString text = Reference<text::XTextRange>(shape, UNO_QUERY_THROW)->getString();
            // OUString holds UTF-16 code units, so its buffer is copied unchanged as char16_t.
            l.text.assign(reinterpret_cast<const char16_t*>(text.getStr()), size_t(text.getLength()));
            props->getPropertyValue("TextAutoGrowWidth") >>= l.growsWide;
            props->getPropertyValue("TextAutoGrowHeight") >>= l.growsHigh;
            props->getPropertyValue("TextWordWrap") >>= l.wraps;
            l.margins = 0;
            for (const char* name : {"TextLeftDistance", "TextRightDistance", "TextUpperDistance", "TextLowerDistance"}) {
                // A distance that cannot be read adds -1. Example: four distances of 125 give
                // margins 500.
                sal_Int32 d = -1;
                props->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= d;
                l.margins += d;
            }
            // Defaults are used if a property is unreadable; centred is true only when both
            // adjustments are CENTER.
            drawing::TextHorizontalAdjust h = drawing::TextHorizontalAdjust_LEFT;
            drawing::TextVerticalAdjust v = drawing::TextVerticalAdjust_TOP;
            props->getPropertyValue("TextHorizontalAdjust") >>= h;
            props->getPropertyValue("TextVerticalAdjust") >>= v;
            l.centred = h == drawing::TextHorizontalAdjust_CENTER && v == drawing::TextVerticalAdjust_CENTER;
            l.width = shape->getSize().Width;
            l.height = shape->getSize().Height;
            out.push_back(std::move(l));
        }
        return out;
    });
}

std::vector<std::u16string> undoTitles(const std::string& connection, bool clear)
{
    return reported([&] {
        const Look look(connection, "undoTitles");
        const Reference<document::XUndoManager> undo =
            Reference<document::XUndoManagerSupplier>(drawing(look), UNO_QUERY_THROW)->getUndoManager();
        // Clearing comes first, so a call with clear reads the list after it was emptied.
        if (clear)
            undo->clear();
        std::vector<std::u16string> out;
        for (const rtl::OUString& t : undo->getAllUndoActionTitles())
            out.emplace_back(reinterpret_cast<const char16_t*>(t.getStr()), size_t(t.getLength()));
        return out;
    });
}

Modified modified(const std::string& connection, bool clear)
{
    return reported([&] {
        const Look look(connection, "modified");
        const Reference<util::XModifiable2> doc(drawing(look), UNO_QUERY_THROW);
        // Unmarks first, then reads both flags; the second flag is whether changes are allowed to
        // mark the document.
        if (clear)
            doc->setModified(false);
        return Modified{bool(doc->isModified()), bool(doc->isSetModifiedEnabled())};
    });
}

void undoStep(const std::string& connection, Step step, Route route)
{
    reported([&] {
        const Look look(connection, "undoStep");
        const Reference<frame::XModel> model = drawing(look);
        // The undo-manager route calls the API directly and returns early. The other route
        // dispatches .uno:Undo or .uno:Redo to the document's frame, the way the menu command is
        // sent.
        if (route == Route::UndoManager) {
            const Reference<document::XUndoManager> undo =
                Reference<document::XUndoManagerSupplier>(model, UNO_QUERY_THROW)->getUndoManager();
            if (step == Step::Undo)
                undo->undo();
            else
                undo->redo();
            return;
        }
        const Reference<frame::XDispatchProvider> frame(model->getCurrentController()->getFrame(), UNO_QUERY_THROW);
        // DispatchHelper is created from the look's context, so it runs in the office.
        frame::DispatchHelper::create(look.context)
            ->executeDispatch(frame, step == Step::Undo ? rtl::OUString(".uno:Undo") : rtl::OUString(".uno:Redo"),
                              rtl::OUString(), 0, {});
    });
}

int copyTopShapeAsDrawDoes(const std::string& connection)
{
    return reported([&] {
        const Look look(connection, "copyTopShapeAsDrawDoes");
        const Reference<frame::XModel> model = drawing(look);
        const Reference<drawing::XDrawPage> page =
            Reference<drawing::XDrawView>(model->getCurrentController(), UNO_QUERY_THROW)->getCurrentPage();
        // The top shape is the last index. On an empty page, getByIndex(-1) throws an
        // IndexOutOfBoundsException, which reported() turns into a runtime_error.
        const Reference<beans::XPropertySet> top(page->getByIndex(page->getCount() - 1), UNO_QUERY_THROW);
        const Reference<drawing::XShape> copy(
            Reference<lang::XMultiServiceFactory>(model, UNO_QUERY_THROW)
                ->createInstance("com.sun.star.drawing.RectangleShape"),
            UNO_QUERY_THROW);
        page->add(copy);
        // A 1000 × 1000 square (1 cm at Draw's 1/100 mm) at (1000, 1000).
        copy->setSize(awt::Size(1000, 1000));
        copy->setPosition(awt::Point(1000, 1000));
        // Only the grab bag is carried over; no other property of the top shape is copied.
        Reference<beans::XPropertySet>(copy, UNO_QUERY_THROW)
            ->setPropertyValue("InteropGrabBag", top->getPropertyValue("InteropGrabBag"));
        // Example: two shapes before the call give 3.
        return int(page->getCount());
    });
}

void selectNewGroup(const std::string& connection)
{
    reported([&] {
        const Look look(connection, "selectNewGroup");
        const Reference<frame::XModel> model = drawing(look);
        const Reference<frame::XController> controller = model->getCurrentController();
        const Reference<drawing::XDrawPage> page = Reference<drawing::XDrawView>(controller, UNO_QUERY_THROW)->getCurrentPage();
        const Reference<lang::XMultiServiceFactory> factory(model, UNO_QUERY_THROW);
        const Reference<drawing::XShape> group(factory->createInstance("com.sun.star.drawing.GroupShape"), UNO_QUERY_THROW);
        // The group goes onto the page before it gets any members; the members are then added to
        // it, not to the page.
        page->add(group);
        const Reference<drawing::XShapes> members(group, UNO_QUERY_THROW);
        const char* kinds[] = {"com.sun.star.drawing.RectangleShape", "com.sun.star.drawing.EllipseShape"};
        for (int i = 0; i < 2; ++i) {
            const Reference<drawing::XShape> member(factory->createInstance(rtl::OUString::createFromAscii(kinds[i])), UNO_QUERY_THROW);
            members->add(member);
            // i = 0 gives the rectangle 1200 × 800 at (2000, 3000); i = 1 gives the ellipse 800 ×
            // 800 at (2600, 3300).
            member->setSize(awt::Size(1200 - 400 * i, 800));
            member->setPosition(awt::Point(2000 + 600 * i, 3000 + 300 * i));
        }
        // Selects the group itself, not its members, through the document's controller.
        Reference<view::XSelectionSupplier>(controller, UNO_QUERY_THROW)->select(uno::Any(group));
    });
}

std::vector<int> memberCounts(const std::string& connection)
{
    return reported([&] {
        const Look look(connection, "memberCounts");
        const Reference<drawing::XDrawPage> page =
            Reference<drawing::XDrawView>(drawing(look)->getCurrentController(), UNO_QUERY_THROW)->getCurrentPage();
        std::vector<int> out;
        for (sal_Int32 i = 0; i < page->getCount(); ++i) {
            // Any shape that also answers to XShapes counts as a group; every other shape gives
            // -1.
            const Reference<drawing::XShapes> group(page->getByIndex(i), uno::UNO_QUERY);
            out.push_back(group.is() ? int(group->getCount()) : -1);
        }
        return out;
    });
}

std::string drawingTitle(const std::string& connection)
{
    return reported([&] {
        const Look look(connection, "drawingTitle");
        return std::string(Reference<frame::XTitle>(drawing(look), UNO_QUERY_THROW)->getTitle().toUtf8().getStr());
    });
}

void closeDrawing(const std::string& connection, const std::string& title)
{
    reported([&] {
        const Look look(connection, "closeDrawing");
        const Reference<container::XEnumeration> all = look.desktop->getComponents()->createEnumeration();
        while (all->hasMoreElements()) {
            const Reference<frame::XTitle> t(all->nextElement(), uno::UNO_QUERY);
            // Titles are compared as UTF-8 bytes. The first document with a matching title is
            // closed, and the search stops there.
            if (t.is() && t->getTitle().toUtf8().getStr() == title) {
                Reference<util::XCloseable>(t, UNO_QUERY_THROW)->close(true);
                return;
            }
        }
        // Reached only when no open component has that title.
        throw std::runtime_error("no document titled " + title);
    });
}

} // namespace lotest
