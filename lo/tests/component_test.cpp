// The add-on's component inside the office: a batch run there makes what the per-call
// route makes, a malformed batch is refused by name and leaves the document alone, and
// the menu command opens a connection to the office.
#include "lo/draw/batchcodec.h"
#include "lo/draw/bridge.h"
#include "lo/draw/session.h"
#include "lo/draw/unosession.h"
#include "office.h"
#include "unooffice.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/drawing/HomogenMatrix3.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XDispatchResultListener.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XNotifyingDispatch.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <cppuhelper/implbase1.hxx>
#include <QThread>
#include <gtest/gtest.h>
#include <rtl/ref.hxx>

#include <cmath>

namespace {

using namespace css;
using lo::draw::Call;
using lo::draw::Op;
using lo::draw::Result;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY_THROW;

// The office's context over a bridge that ends when nothing of it is held any more.
Reference<uno::XComponentContext> remoteContext(const std::string& connection)
{
    // UNO_QUERY_THROW turns a bridge object without the context interface into an exception
    // instead of a null reference.
    return Reference<uno::XComponentContext>(
        lo::draw::connectBridge(OUString::createFromAscii(connection.c_str())).object, UNO_QUERY_THROW);
}

Reference<frame::XModel> frontDrawing(const Reference<uno::XComponentContext>& context)
{
    // The Desktop's current component is the document in front; if it is not a model, the query
    // throws.
    return Reference<frame::XModel>(frame::Desktop::create(context)->getCurrentComponent(), UNO_QUERY_THROW);
}

// How Draw holds each shape of the page in front: centre (1/100 mm) and turn (1/100 degree).
struct Placed {
    double x, y;
    int angle;
};
// Shapes come back in page index order, which the first test relies on to pair the shapes of two
// runs.
std::vector<Placed> placedShapes(const Reference<frame::XModel>& model)
{
    const Reference<drawing::XDrawView> view(model->getCurrentController(), UNO_QUERY_THROW);
    const Reference<drawing::XShapes> page(view->getCurrentPage(), UNO_QUERY_THROW);
    std::vector<Placed> out;
    for (sal_Int32 i = 0; i < page->getCount(); ++i) {
        const Reference<beans::XPropertySet> p(page->getByIndex(i), UNO_QUERY_THROW);
        drawing::HomogenMatrix3 m;
        p->getPropertyValue("Transformation") >>= m;
        sal_Int32 angle = 0;
        p->getPropertyValue("RotateAngle") >>= angle;
        // Transformation maps the unit square onto the shape, so the centre is the image of (0.5,
        // 0.5): the translation plus half of each row's two scale terms; an upright 2000 x 1000
        // shape with its corner at (1000, 2000) gives (2000, 2500).
        out.push_back({m.Line1.Column3 + (m.Line1.Column1 + m.Line1.Column2) / 2,
                       m.Line2.Column3 + (m.Line2.Column1 + m.Line2.Column2) / 2, int(angle)});
    }
    return out;
}

// Only the fields the tests use are set; stop, page, text and ids keep Call's defaults.
Call call(Op op, std::u16string ref = {}, std::u16string cell = {}, std::vector<double> numbers = {})
{
    Call c;
    c.op = op;
    c.ref = std::move(ref);
    c.cell = std::move(cell);
    c.numbers = std::move(numbers);
    return c;
}

class Component : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        connection = lotest::officeConnection(&why).toStdString();
        // officeConnection returns an empty string with a reason when no office can be used, so
        // the tests skip rather than fail.
        if (connection.empty())
            GTEST_SKIP() << why.toStdString();
        // The returned link is dropped; the call is made for its wait until the office answers and
        // holds the shared drawing, which frontDrawing below then finds in front.
        lotest::connect(); // the shared drawing, once the office is up
        context = remoteContext(connection);
        model = frontDrawing(context);
        // Without it, both routes below would be the per-call one.
        ASSERT_TRUE(context->getServiceManager()->createInstanceWithContext(
            OUString::createFromAscii(lo::draw::kBatchService), context).is());
    }

    // A port on the drawing in front, by one route or the other.
    std::unique_ptr<lo::draw::Port> open(bool viaComponent)
    {
        lo::draw::OpenError error;
        std::unique_ptr<lo::draw::Port> port = lo::draw::openSession(connection, &error, viaComponent);
        // EXPECT, not ASSERT, because gtest's ASSERT macros need a function returning void;
        // callers assert on the port themselves.
        EXPECT_TRUE(port) << error.name << ": " << error.message;
        return port;
    }

    // A turned ring of copies of a new square: the add-on's calls for each copy.
    std::vector<Result> ring(lo::draw::Port& port, int copies)
    {
        std::vector<Result> results;
        // The source square; the first result must be an Int, which is taken as the new shape's
        // id.
        port.run({call(Op::DrawRectangle, {}, {}, {1, 1, 1.4, 1.2})}, results);
        EXPECT_EQ(results.at(0).kind, Result::Kind::Int);
        const std::string id = "id:" + std::to_string(results.at(0).integer);
        // The id string holds only ASCII, so widening it char by char into UTF-16 is exact.
        const std::u16string source(id.begin(), id.end());
        std::vector<Call> calls;
        // i runs from 1 to copies, so the angles step by 2π/copies and the last copy comes back to
        // a full turn; with 24 copies they lie 15 degrees apart on a circle of radius 2 around (3,
        // 3).
        for (int i = 1; i <= copies; ++i) {
            const double a = 2 * M_PI * i / copies;
            // Five calls per copy: duplicate the source, set PinX, PinY and Angle on the target
            // named "primary", then deselect all, so the batch yields 5 * copies results in that
            // order.
            calls.push_back(call(Op::Duplicate, source));
            calls.push_back(call(Op::SetCell, u"primary", u"PinX", {3 + 2 * std::cos(a)}));
            calls.push_back(call(Op::SetCell, u"primary", u"PinY", {3 + 2 * std::sin(a)}));
            calls.push_back(call(Op::SetCell, u"primary", u"Angle", {a}));
            calls.push_back(call(Op::DeselectAll));
        }
        // Cleared so that the returned results hold only the ring batch's, not the square's.
        results.clear();
        port.run(calls, results);
        return results;
    }

    // Takes away what a test added to the shared drawing.
    void deleteFrom(size_t before)
    {
        const Reference<drawing::XDrawView> view(model->getCurrentController(), UNO_QUERY_THROW);
        const Reference<drawing::XShapes> page(view->getCurrentPage(), UNO_QUERY_THROW);
        // Removes from the highest index down until before shapes remain, so it relies on a test's
        // shapes being appended after the earlier ones.
        while (size_t(page->getCount()) > before)
            page->remove(Reference<drawing::XShape>(page->getByIndex(page->getCount() - 1), UNO_QUERY_THROW));
    }

    std::string connection;
    Reference<uno::XComponentContext> context;
    Reference<frame::XModel> model;
};

TEST_F(Component, BatchInTheOfficeMakesWhatThePerCallRouteMakes)
{
    constexpr int kCopies = 24;
    const size_t before = placedShapes(model).size();
    // Both ports are opened before either ring is drawn.
    std::unique_ptr<lo::draw::Port> remote = open(false), inOffice = open(true);
    ASSERT_TRUE(remote && inOffice);

    // The per-call ring runs first, so shapes before..before+24 are its square and copies and the
    // next 25 come from the in-office route in the same order.
    const std::vector<Result> a = ring(*remote, kCopies);
    const std::vector<Result> b = ring(*inOffice, kCopies);
    ASSERT_EQ(a.size(), size_t(5 * kCopies));
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(b[i].kind, Result::Kind::Failed) << i << " " << b[i].errorName;
        EXPECT_EQ(a[i].kind, b[i].kind) << i;
    }

    const std::vector<Placed> shapes = placedShapes(model);
    // Each ring adds its square plus 24 copies, 50 shapes in all.
    ASSERT_EQ(shapes.size(), before + 2 * (kCopies + 1));
    for (size_t i = 0; i <= size_t(kCopies); ++i) {
        SCOPED_TRACE(i);
        const Placed& x = shapes[before + i];
        const Placed& y = shapes[before + kCopies + 1 + i];
        // Centres may differ by at most 1/100 mm.
        EXPECT_NEAR(x.x, y.x, 1);
        EXPECT_NEAR(x.y, y.y, 1);
        // Angles wrap at 36000: 35999 against 0 gives a turn of 35999, and the smaller way round,
        // 1, passes.
        const int turn = std::abs(x.angle - y.angle);
        EXPECT_LE(std::min(turn, 36000 - turn), 1);
    }
    deleteFrom(before);
}

TEST_F(Component, MalformedBatchIsRefusedByNameAndChangesNothing)
{
    // The model as the only argument binds the job to the shared drawing.
    const Any modelArg(model);
    const Reference<task::XJob> job(context->getServiceManager()->createInstanceWithArgumentsAndContext(
                                        OUString::createFromAscii(lo::draw::kBatchService), Sequence<Any>(&modelArg, 1), context),
                                    UNO_QUERY_THROW);
    auto execute = [&](const std::vector<std::uint8_t>& bytes) {
        // The bytes go in as a sal_Int8 sequence under the name "Calls".
        const beans::NamedValue arg("Calls", Any(Sequence<sal_Int8>(reinterpret_cast<const sal_Int8*>(bytes.data()), sal_Int32(bytes.size()))));
        return job->execute(Sequence<beans::NamedValue>(&arg, 1));
    };
    // A rectangle then a count; every bad case below is this batch with a few bytes changed.
    const std::vector<std::uint8_t> good =
        lo::draw::codec::encodeCalls({call(Op::DrawRectangle, {}, {}, {1, 1, 2, 2}), call(Op::ShapeCount)});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // The three cut bytes fall in the second call and leave the rectangle's call whole, so running
    // calls before the whole batch is read would add a shape and fail the count check after the
    // loop.
    cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 3)});
    std::vector<std::uint8_t> b = good;
    // Byte 3 is the batch's version.
    b[3] = 2;
    cases.push_back({"another version", b});
    b = good;
    b[4] = b[5] = b[6] = b[7] = 0xff; // four billion calls
    cases.push_back({"absurd count of calls", b});
    b = good;
    // Byte 8 is the first call's op.
    b[8] = 200;
    cases.push_back({"unknown operation", b});
    b = good;
    // The offset skips the 8-byte header, the op and stop bytes and the four-byte page, landing on
    // the reference's length.
    b[8 + 2 + 4] = 0xff, b[8 + 2 + 4 + 1] = 0xff, b[8 + 2 + 4 + 2] = 0xff; // a reference of 16 million characters
    cases.push_back({"absurd length of a text", b});
    b = good;
    b.push_back(0);
    cases.push_back({"bytes after the last call", b});
    b = good;
    // Changing the first byte breaks the leading tag, so the bytes are no batch at all.
    b[0] = 'X';
    cases.push_back({"not a batch", b});

    const size_t before = placedShapes(model).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            execute(c.bytes);
            // Reached only if execute returned instead of throwing.
            ADD_FAILURE() << "taken";
        } catch (const lang::IllegalArgumentException& e) {
            EXPECT_TRUE(e.Message.startsWith("BadBatch: ")) << e.Message.toUtf8().getStr();
        }
    }
    EXPECT_EQ(placedShapes(model).size(), before);

    // The same component still takes a good batch afterwards.
    Sequence<sal_Int8> reply;
    // The reply is the encoded results, handed back as a byte sequence.
    ASSERT_TRUE(execute(good) >>= reply);
    std::vector<Result> results;
    lo::draw::codec::Error error;
    ASSERT_TRUE(lo::draw::codec::decodeResults(reinterpret_cast<const std::uint8_t*>(reply.getConstArray()),
                                               size_t(reply.getLength()), results, &error))
        << error.message;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].kind, Result::Kind::Int);
    // ShapeCount runs after the rectangle, so it sees before + 1, and only because no refused
    // batch left a shape behind.
    EXPECT_EQ(results[1].integer, std::int64_t(before + 1));
    deleteFrom(before);
}

TEST_F(Component, UnboundComponentRefusesByName)
{
    // Created without arguments, so this instance has no document.
    const Reference<task::XJob> unbound(context->getServiceManager()->createInstanceWithContext(
                                            OUString::createFromAscii(lo::draw::kBatchService), context),
                                        UNO_QUERY_THROW);
    const std::vector<std::uint8_t> bytes = lo::draw::codec::encodeCalls({call(Op::ShapeCount)});
    const beans::NamedValue arg("Calls", Any(Sequence<sal_Int8>(reinterpret_cast<const sal_Int8*>(bytes.data()), sal_Int32(bytes.size()))));
    try {
        unbound->execute(Sequence<beans::NamedValue>(&arg, 1));
        ADD_FAILURE() << "ran without a document";
    } catch (const lang::IllegalArgumentException& e) {
        EXPECT_TRUE(e.Message.startsWith("NotBound: ")) << e.Message.toUtf8().getStr();
    }
    // A string stands where a document model is expected; binding to it must fail with the same
    // name.
    const Any notADocument(OUString("a document"));
    try {
        Reference<lang::XInitialization>(unbound, UNO_QUERY_THROW)->initialize(Sequence<Any>(&notADocument, 1));
        ADD_FAILURE() << "bound to a text";
    } catch (const lang::IllegalArgumentException& e) {
        EXPECT_TRUE(e.Message.startsWith("NotBound: ")) << e.Message.toUtf8().getStr();
    }
}

// Stores the finished event and sets called, so the test can see after the dispatch returns
// whether and how it was notified.
class Finished : public cppu::WeakImplHelper1<frame::XDispatchResultListener> {
public:
    frame::DispatchResultEvent event;
    bool called = false;
    void SAL_CALL dispatchFinished(const frame::DispatchResultEvent& e) override
    {
        event = e;
        called = true;
    }
    void SAL_CALL disposing(const lang::EventObject&) override {}
};

TEST_F(Component, MenuCommandOpensAConnectionToTheOffice)
try {
    const Reference<frame::XDispatchProvider> handler(
        context->getServiceManager()->createInstanceWithContext("org.chertezh.massiv.Start", context), UNO_QUERY_THROW);
    util::URL url;
    url.Complete = "org.chertezh.massiv:Start";
    url.Protocol = "org.chertezh.massiv:";
    url.Path = "Start";
    // The same protocol with another path must get no dispatch.
    EXPECT_FALSE(handler->queryDispatch([] {
        util::URL other;
        other.Complete = "org.chertezh.massiv:Other";
        return other;
    }(), "", 0).is());
    const Reference<frame::XNotifyingDispatch> dispatch(handler->queryDispatch(url, "", 0), UNO_QUERY_THROW);
    // rtl::Reference holds the listener alive across the remote call that notifies it.
    rtl::Reference<Finished> finished(new Finished);
    dispatch->dispatchWithNotification(url, {}, Reference<frame::XDispatchResultListener>(finished.get()));
    // Checked right after the call returns, so the notification must arrive before
    // dispatchWithNotification returns.
    ASSERT_TRUE(finished->called);
    OUString announced;
    ASSERT_TRUE(finished->event.Result >>= announced);
    ASSERT_TRUE(announced.startsWith("pipe,name=chz_massiv_")) << announced.toUtf8().getStr();
    // The announced pipe must be a new one, not the one the tests connect through.
    ASSERT_NE(announced, OUString::createFromAscii(connection.c_str()));

    // The office answers on the announced pipe; its acceptor starts listening on its own
    // thread, so a few tries, bounded.
    Reference<uno::XComponentContext> other;
    // At most 50 tries 100 ms apart, about five seconds, stopping at the first bridge that
    // answers.
    for (int i = 0; i < 50 && !other.is(); ++i) {
        try {
            other = remoteContext(announced.toUtf8().getStr());
        } catch (const connection::NoConnectException&) {
            QThread::msleep(100);
        }
    }
    ASSERT_TRUE(other.is());
    // Through the announced pipe the same office shows a document in front.
    EXPECT_TRUE(frontDrawing(other).is());
} catch (const uno::Exception& e) {
    FAIL() << "office: " << e.Message.toUtf8().getStr();
}

} // namespace
