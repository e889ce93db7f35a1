#pragma once
// The session's faces that take the office's own objects: for the component inside the
// office, and for the add-on's route through that component.
#include "port.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <memory>
#include <string>

namespace lo::draw {

// The office's text as the port's.
inline std::u16string u16(const rtl::OUString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.getStr()), size_t(s.getLength()));
}
inline std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The component inside the office that runs a whole batch in one call.
inline constexpr const char* kBatchService = "org.chertezh.massiv.DrawBatch";

// A session on `model` in the office's own process: no bridge of its own.
std::unique_ptr<Port> bindSession(const css::uno::Reference<css::uno::XComponentContext>& context,
                                  const css::uno::Reference<css::frame::XModel>& model);

// When the office has the component: a port that sends each batch to it as one call and
// takes `remote` (kept for the selection's events). Otherwise null, and `remote` is left.
std::unique_ptr<Port> throughComponent(std::unique_ptr<Port>& remote,
                                       const css::uno::Reference<css::uno::XComponentContext>& context,
                                       const css::uno::Reference<css::frame::XModel>& model);

} // namespace lo::draw
