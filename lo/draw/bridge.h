#pragma once
// Bridges to an office from a process of ours.
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/uno/XInterface.hpp>
#include <rtl/ustring.hxx>

#include <functional>

namespace lo::draw {

// This process's own UNO context, bootstrapped once from the office's program folder.
css::uno::Reference<css::uno::XComponentContext> localContext();

// A bridge of its own and the object it was asked for.
struct Bridged {
    css::uno::Reference<css::lang::XComponent> bridge; // disposing it ends the connection
    css::uno::Reference<css::uno::XInterface> object;
};

// Connects to "<connection>;<protocol>;<object>" (without the "uno:" of a URL) over a
// new bridge, and makes the first calls with the object (`firstUse`, may be empty).
// Throws the office's exceptions (NoConnectException when nobody listens), and
// IllegalArgumentException for a string of another form.
Bridged connectBridge(const rtl::OUString& url, const std::function<void(const Bridged&)>& firstUse = {});

} // namespace lo::draw
