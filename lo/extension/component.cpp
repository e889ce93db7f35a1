// The add-on's component inside the office: runs a whole batch of the add-on's calls
// in process (one remote call instead of one per step), and gives Draw's menu command
// that starts the add-on connected to this office.
#include "lo/draw/batchcodec.h"
#include "lo/draw/unosession.h"

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XNotifyingDispatch.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase3.hxx>
#include <cppuhelper/implbase4.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <osl/file.h>
#include <osl/process.h>
#include <rtl/ustrbuf.hxx>
#include <rtl/uuid.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#ifndef CHZ_MASSIV_PROGRAM
#define CHZ_MASSIV_PROGRAM "/usr/local/bin/massiv"
#endif

namespace {

using namespace css;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;

constexpr const char* kStartImplementation = "org.chertezh.massiv.Start";
constexpr const char* kProtocol = "org.chertezh.massiv:";

Sequence<OUString> one(const OUString& name) { return Sequence<OUString>(&name, 1); }

// A batch handed to the office's main thread, where the office's own macros run: there
// it holds the office for its whole length, as a macro does. Run on a bridge thread,
// every step of it takes the office's lock in turn, and between two steps the main
// thread's idle handlers run, each of them (the view catching up with the drawing)
// going over every shape on the page: a build then grows quadratic.
struct MainThreadRun {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    bool done = false;
    std::function<void()> work;
};

class RunOnMainThread : public cppu::WeakImplHelper1<awt::XCallback> {
public:
    explicit RunOnMainThread(std::shared_ptr<MainThreadRun> run) : run_(std::move(run)) {}
    void SAL_CALL notify(const Any&) override
    {
        {
            std::lock_guard lock(run_->mutex);
            if (run_->cancelled)
                return;
            run_->started = true;
            run_->changed.notify_all();
        }
        run_->work(); // catches what it throws
        std::lock_guard lock(run_->mutex);
        run_->done = true;
        run_->changed.notify_all();
    }

private:
    std::shared_ptr<MainThreadRun> run_;
};

// Runs `work` on the main thread and waits for it; runs it here when the main thread
// does not take it within a second (this is the main thread, or it is held elsewhere).
void runOnMainThread(const Reference<uno::XComponentContext>& context, std::function<void()> work)
{
    auto run = std::make_shared<MainThreadRun>();
    run->work = std::move(work);
    bool posted = false;
    try {
        awt::AsyncCallback::create(context)->addCallback(new RunOnMainThread(run), Any());
        posted = true;
    } catch (const uno::Exception&) {
        // No toolkit: here, then.
    }
    if (posted) {
        std::unique_lock lock(run->mutex);
        if (run->changed.wait_for(lock, std::chrono::seconds(1), [&] { return run->started; })) {
            run->changed.wait(lock, [&] { return run->done; });
            return;
        }
        run->cancelled = true;
    }
    run->work();
}

// One add-on connection's session on its document. Made by the add-on over the bridge
// with the document as its one argument; the bridge's threads call it, one at a time.
class DrawBatch : public cppu::WeakImplHelper3<task::XJob, lang::XInitialization, lang::XServiceInfo> {
public:
    explicit DrawBatch(Reference<uno::XComponentContext> context) : context_(std::move(context)) {}

    void SAL_CALL initialize(const Sequence<Any>& args) override
    {
        Reference<frame::XModel> model;
        if (args.getLength() != 1 || !(args[0] >>= model) || !model.is())
            throw lang::IllegalArgumentException(OUString("NotBound: the one argument is the Draw document"), *this, 0);
        std::lock_guard lock(mutex_);
        if (port_)
            throw lang::IllegalArgumentException(OUString("Busy: bound to a document already"), *this, 0);
        try {
            port_ = lo::draw::bindSession(context_, model);
        } catch (const uno::Exception&) {
            throw;
        } catch (...) {
            // Nothing but UNO's own exceptions may leave for the office.
            throw lang::IllegalArgumentException(OUString("NotBound: the document has no Draw window"), *this, 0);
        }
    }

    // "Calls": the encoded batch; answers the encoded results.
    Any SAL_CALL execute(const Sequence<beans::NamedValue>& args) override
    {
        const Sequence<sal_Int8>* batch = nullptr;
        for (const beans::NamedValue& arg : args)
            if (arg.Name == "Calls" && arg.Value.getValueType() == cppu::UnoType<Sequence<sal_Int8>>::get())
                batch = static_cast<const Sequence<sal_Int8>*>(arg.Value.getValue());
        if (!batch)
            throw lang::IllegalArgumentException(OUString("BadBatch: no Calls argument of bytes"), *this, 0);
        std::vector<lo::draw::Call> calls;
        lo::draw::codec::Error error;
        if (!lo::draw::codec::decodeCalls(reinterpret_cast<const std::uint8_t*>(batch->getConstArray()),
                                          size_t(batch->getLength()), calls, &error))
            throw lang::IllegalArgumentException(OUString::createFromAscii((error.name + ": " + error.message).c_str()), *this, 0);
        std::lock_guard lock(mutex_);
        if (!port_)
            throw lang::IllegalArgumentException(OUString("NotBound: no Draw document given"), *this, 0);
        std::vector<lo::draw::Result> results;
        OUString failure;
        runOnMainThread(context_, [&] {
            try {
                port_->run(calls, results);
            } catch (const std::exception& e) {
                failure = OUString::createFromAscii(e.what());
            } catch (...) {
                failure = OUString("the batch failed");
            }
        });
        if (!failure.isEmpty())
            throw uno::RuntimeException(failure, *this);
        const std::vector<std::uint8_t> bytes = lo::draw::codec::encodeResults(results);
        return Any(Sequence<sal_Int8>(reinterpret_cast<const sal_Int8*>(bytes.data()), sal_Int32(bytes.size())));
    }

    OUString SAL_CALL getImplementationName() override { return OUString::createFromAscii(lo::draw::kBatchService); }
    sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return one(OUString::createFromAscii(lo::draw::kBatchService)); }

private:
    Reference<uno::XComponentContext> context_;
    std::mutex mutex_;
    std::unique_ptr<lo::draw::Port> port_;
};

// The menu command: makes this office accept a connection on a new private pipe, as its
// --accept option does, and starts the add-on with that connection. The connection
// string is the command's result (for whoever asked for a notification).
class Start : public cppu::WeakImplHelper4<frame::XDispatchProvider, frame::XNotifyingDispatch, lang::XInitialization,
                                           lang::XServiceInfo> {
public:
    explicit Start(Reference<uno::XComponentContext> context) : context_(std::move(context)) {}

    void SAL_CALL initialize(const Sequence<Any>&) override {}

    Reference<frame::XDispatch> SAL_CALL queryDispatch(const util::URL& url, const OUString&, sal_Int32) override
    {
        return url.Complete == OUString::createFromAscii(kProtocol) + "Start" ? this : nullptr;
    }
    Sequence<Reference<frame::XDispatch>> SAL_CALL queryDispatches(const Sequence<frame::DispatchDescriptor>& requests) override
    {
        Sequence<Reference<frame::XDispatch>> out(requests.getLength());
        for (sal_Int32 i = 0; i < requests.getLength(); ++i)
            out.getArray()[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
        return out;
    }

    void SAL_CALL dispatch(const util::URL& url, const Sequence<beans::PropertyValue>& args) override
    {
        dispatchWithNotification(url, args, nullptr);
    }
    void SAL_CALL dispatchWithNotification(const util::URL&, const Sequence<beans::PropertyValue>&,
                                           const Reference<frame::XDispatchResultListener>& listener) override
    {
        OUString connection;
        bool started = false;
        try {
            connection = accept();
            started = launch(connection);
        } catch (const uno::Exception&) {
            // Reported below as a failed command.
        }
        if (listener.is())
            listener->dispatchFinished(frame::DispatchResultEvent(
                *this, started ? frame::DispatchResultState::SUCCESS : frame::DispatchResultState::FAILURE, Any(connection)));
    }
    void SAL_CALL addStatusListener(const Reference<frame::XStatusListener>&, const util::URL&) override {}
    void SAL_CALL removeStatusListener(const Reference<frame::XStatusListener>&, const util::URL&) override {}

    OUString SAL_CALL getImplementationName() override { return OUString::createFromAscii(kStartImplementation); }
    sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return one(OUString("com.sun.star.frame.ProtocolHandler")); }

private:
    // A pipe no one else names: a fresh UUID. The office's own acceptor serves it with
    // the component context, as for --accept; kept for the office's life.
    OUString accept()
    {
        sal_uInt8 uuid[16];
        rtl_createUuid(uuid, nullptr, true);
        rtl::OUStringBuffer name("chz_massiv_");
        for (sal_uInt8 b : uuid)
            name.append(OUString::number(b | 0x100, 16).copy(1));
        const OUString connection = "pipe,name=" + name.makeStringAndClear() + ";urp;StarOffice.ComponentContext";
        const Any arg(connection);
        Reference<uno::XInterface> acceptor = context_->getServiceManager()->createInstanceWithArgumentsAndContext(
            OUString("com.sun.star.office.Acceptor"), Sequence<Any>(&arg, 1), context_);
        if (!acceptor.is())
            throw uno::RuntimeException(OUString("the office has no acceptor"));
        // As the office enables its own acceptors once it is up: only then it listens.
        const Any enable(true);
        Reference<lang::XInitialization>(acceptor, uno::UNO_QUERY_THROW)->initialize(Sequence<Any>(&enable, 1));
        static std::mutex mutex;
        static std::vector<Reference<uno::XInterface>> kept;
        std::lock_guard lock(mutex);
        kept.push_back(acceptor);
        return connection;
    }

    // No shell: the program and its two arguments as they are.
    static bool launch(const OUString& connection)
    {
        OUString program;
        if (osl_getFileURLFromSystemPath(OUString::createFromAscii(CHZ_MASSIV_PROGRAM).pData, &program.pData) != osl_File_E_None)
            return false;
        OUString option("--libreoffice");
        rtl_uString* args[] = {option.pData, connection.pData};
        oslProcess process = nullptr;
        const oslProcessError e = osl_executeProcess(program.pData, args, 2, osl_Process_NORMAL, nullptr, nullptr,
                                                     nullptr, 0, &process);
        if (process)
            osl_freeProcessHandle(process);
        return e == osl_Process_E_None;
    }

    Reference<uno::XComponentContext> context_;
};

Reference<uno::XInterface> SAL_CALL createBatch(const Reference<uno::XComponentContext>& context)
{
    return static_cast<cppu::OWeakObject*>(new DrawBatch(context));
}
Reference<uno::XInterface> SAL_CALL createStart(const Reference<uno::XComponentContext>& context)
{
    return static_cast<cppu::OWeakObject*>(new Start(context));
}
Sequence<OUString> SAL_CALL batchNames() { return one(OUString::createFromAscii(lo::draw::kBatchService)); }
OUString SAL_CALL batchImplementation() { return OUString::createFromAscii(lo::draw::kBatchService); }
Sequence<OUString> SAL_CALL startNames() { return one(OUString("com.sun.star.frame.ProtocolHandler")); }
OUString SAL_CALL startImplementation() { return OUString::createFromAscii(kStartImplementation); }

const cppu::ImplementationEntry kEntries[] = {
    {createBatch, batchImplementation, batchNames, cppu::createSingleComponentFactory, nullptr, 0},
    {createStart, startImplementation, startNames, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

} // namespace

extern "C" SAL_DLLPUBLIC_EXPORT void* component_getFactory(const char* implementation, void* serviceManager, void* registry)
{
    return cppu::component_getFactoryHelper(implementation, serviceManager, registry, kEntries);
}
