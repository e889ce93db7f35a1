// The add-on's route through its component in the office: a batch is one remote call.
#include "batchcodec.h"
#include "unosession.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/task/XJob.hpp>

namespace lo::draw {

namespace {

using namespace css;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;


// A Port that sends a whole batch as one XJob::execute call. The encoded calls travel under
// "Calls", and the byte reply is decoded into results. remote_ still serves setListener and keeps
// the remote session alive.
class ComponentPort final : public Port {
public:
    ComponentPort(std::unique_ptr<Port> remote, Reference<task::XJob> job) : remote_(std::move(remote)), job_(std::move(job)) {}

    ~ComponentPort() override
    {
        // The component's reference goes over the bridge, which the remote session ends.
        job_.clear();
        remote_.reset();
    }

    void setListener(std::function<void(bool)> listener) override { remote_->setListener(std::move(listener)); }

    // Results are appended, never cleared. A failure of the whole batch adds exactly one Failed
    // result, whatever the number of calls.
    void run(const std::vector<Call>& calls, std::vector<Result>& results) override
    {
        const std::vector<std::uint8_t> bytes = codec::encodeCalls(calls);
        const Sequence<sal_Int8> batch(reinterpret_cast<const sal_Int8*>(bytes.data()), sal_Int32(bytes.size()));
        try {
            const beans::NamedValue arg(OUString("Calls"), Any(batch));
            const Any reply = job_->execute(Sequence<beans::NamedValue>(&arg, 1));
            Sequence<sal_Int8> answer;
            std::vector<Result> got;
            // Preset so that when the reply is not a byte sequence, the message says so.
            // decodeResults overwrites it when it is the decode that fails.
            codec::Error error{"BadReply", "the office's answer is not a sequence of bytes"};
            // Fewer results than calls are accepted, but more are treated as a malformed reply.
            if (!(reply >>= answer)
                || !codec::decodeResults(reinterpret_cast<const std::uint8_t*>(answer.getConstArray()),
                                         size_t(answer.getLength()), got, &error)
                || got.size() > calls.size())
                return failed(results, "BadReply", u"the office's component answered out of form: " + ascii(error.message));
            results.insert(results.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        } catch (const lang::IllegalArgumentException& e) {
            // Caught ahead of RuntimeException, of which it is a kind in UNO, so a refused batch
            // is reported as BadBatch and not as Disconnected.
            failed(results, "BadBatch", u"the office's component refused the batch: " + u16(e.Message));
        } catch (const uno::RuntimeException& e) {
            failed(results, "Disconnected", u"The office failed: " + u16(e.Message));
        } catch (const uno::Exception& e) {
            failed(results, "Refused", u"The office refused the operation: " + u16(e.Message));
        }
    }

private:
    // Widens each byte to one code unit; the codec's messages are ASCII.
    static std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    static void failed(std::vector<Result>& results, const char* name, std::u16string message)
    {
        Result r;
        r.kind = Result::Kind::Failed;
        r.errorName = name;
        r.text = std::move(message);
        results.push_back(std::move(r));
    }

    std::unique_ptr<Port> remote_;
    Reference<task::XJob> job_;
};

} // namespace

// Returns null when the service cannot be created or does not offer XJob. In that case remote is
// left untouched for the caller; it is moved only when a port is built.
std::unique_ptr<Port> throughComponent(std::unique_ptr<Port>& remote, const Reference<uno::XComponentContext>& context,
                                       const Reference<frame::XModel>& model)
{
    Reference<task::XJob> job;
    const Any modelArg(model);
    try {
        job.set(context->getServiceManager()->createInstanceWithArgumentsAndContext(
                    OUString::createFromAscii(kBatchService), Sequence<Any>(&modelArg, 1), context),
                uno::UNO_QUERY);
    } catch (const lang::DisposedException&) {
        // A disposed context means the connection is gone, so it is rethrown instead of being
        // swallowed by the general catch below.
        throw;
    } catch (const uno::Exception&) {
        // Not installed, or one that cannot bind: the per-call route does the work.
    }
    // UNO_QUERY leaves job empty when the created instance has no XJob.
    if (!job.is())
        return nullptr;
    return std::make_unique<ComponentPort>(std::move(remote), std::move(job));
}

} // namespace lo::draw
