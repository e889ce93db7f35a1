#include "bridge.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

namespace lo::draw {

using namespace css;
using uno::Reference;

Reference<uno::XComponentContext> localContext()
{
    static const Reference<uno::XComponentContext> local = [] {
        rtl::Bootstrap::set("URE_BOOTSTRAP", "vnd.sun.star.pathname:" CHZ_LO_PROGRAM_DIR "/fundamentalrc");
        return cppu::defaultBootstrap_InitialComponentContext();
    }();
    return local;
}

Bridged connectBridge(const rtl::OUString& url, const std::function<void(const Bridged&)>& firstUse)
{
    const sal_Int32 first = url.indexOf(';');
    const sal_Int32 second = first < 0 ? -1 : url.indexOf(';', first + 1);
    if (second < 0)
        throw lang::IllegalArgumentException("not a connection of the form <connection>;<protocol>;<object>: " + url,
                                             nullptr, 0);
    const Reference<uno::XComponentContext> local = localContext();
    // A process that already holds the object through another bridge gets that bridge's
    // proxy back: the new bridge then holds nothing, the office ends it as unused, and now
    // and then does so before our call has taken its reply; or the other bridge is just
    // ending. Either shows in the first calls; a fresh try is then the cure.
    constexpr int kTries = 5;
    for (int attempt = 1;; ++attempt) {
        const Reference<connection::XConnection> link = connection::Connector::create(local)->connect(url.copy(0, first));
        const Reference<bridge::XBridge> bridge = bridge::BridgeFactory::create(local)->createBridge(
            rtl::OUString(), url.copy(first + 1, second - first - 1), link, nullptr);
        Bridged bridged{Reference<lang::XComponent>(bridge, uno::UNO_QUERY_THROW), {}};
        try {
            bridged.object = bridge->getInstance(url.copy(second + 1));
            if (firstUse)
                firstUse(bridged);
            return bridged;
        } catch (const lang::DisposedException&) {
            try {
                bridged.bridge->dispose();
            } catch (const uno::Exception&) {
            }
            if (attempt == kTries)
                throw;
        }
    }
}

} // namespace lo::draw
