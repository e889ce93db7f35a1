#include "unooffice.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/drawing/TextHorizontalAdjust.hpp>
#include <com/sun/star/drawing/TextVerticalAdjust.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XShape.hpp>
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
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <stdexcept>

namespace lotest {

namespace {
using namespace css;
using uno::Reference;
using uno::UNO_QUERY_THROW;

Reference<frame::XDesktop2> desktop(const std::string& connection)
{
    static const Reference<uno::XComponentContext> local = [] {
        rtl::Bootstrap::set("URE_BOOTSTRAP", rtl::OUString::createFromAscii("vnd.sun.star.pathname:" CHZ_LO_PROGRAM_DIR "/fundamentalrc"));
        return cppu::defaultBootstrap_InitialComponentContext();
    }();
    const Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
    const Reference<uno::XComponentContext> remote(
        resolver->resolve("uno:" + rtl::OUString::createFromAscii(connection.c_str())), UNO_QUERY_THROW);
    return frame::Desktop::create(remote);
}
// The Draw document of the office: the current component when it is one (headless, the
// office may have no current component at a given moment), else the first drawing open.
Reference<frame::XModel> drawing(const std::string& connection)
{
    const auto isDrawing = [](const Reference<uno::XInterface>& c) {
        const Reference<lang::XServiceInfo> info(c, uno::UNO_QUERY);
        return info.is() && info->supportsService("com.sun.star.drawing.DrawingDocument");
    };
    const Reference<frame::XDesktop2> d = desktop(connection);
    Reference<frame::XModel> model(d->getCurrentComponent(), uno::UNO_QUERY);
    if (isDrawing(model))
        return model;
    const Reference<container::XEnumeration> all = d->getComponents()->createEnumeration();
    while (all->hasMoreElements()) {
        model.set(all->nextElement(), uno::UNO_QUERY);
        if (isDrawing(model))
            return model;
    }
    throw std::runtime_error("no Draw document is open in the office");
}

// UNO's exceptions are no std::exception: give the test the office's message.
template <class F>
auto reported(F f) -> decltype(f())
{
    try {
        return f();
    } catch (const uno::Exception& e) {
        throw std::runtime_error(std::string("office: ") + e.Message.toUtf8().getStr());
    }
}
} // namespace

bool newDrawing(const std::string& connection, std::string* why)
{
    try {
        const Reference<frame::XComponentLoader> loader(desktop(connection), UNO_QUERY_THROW);
        loader->loadComponentFromURL("private:factory/sdraw", "_blank", 0, {});
        return true;
    } catch (const uno::Exception& e) {
        *why = e.Message.toUtf8().getStr();
        return false;
    }
}

std::vector<int> rotateAngles(const std::string& connection)
{
    return reported([&] {
        const Reference<frame::XModel> model = drawing(connection);
        const Reference<drawing::XDrawView> view(model->getCurrentController(), UNO_QUERY_THROW);
        const Reference<drawing::XDrawPage> page = view->getCurrentPage();
        std::vector<int> out;
        for (sal_Int32 i = 0; i < page->getCount(); ++i) {
            sal_Int32 angle = 0;
            Reference<beans::XPropertySet>(page->getByIndex(i), UNO_QUERY_THROW)->getPropertyValue("RotateAngle") >>= angle;
            out.push_back(int(angle));
        }
        return out;
    });
}

std::vector<TextLook> textLooks(const std::string& connection)
{
    return reported([&] {
        const Reference<frame::XModel> model = drawing(connection);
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
            l.text.assign(reinterpret_cast<const char16_t*>(text.getStr()), size_t(text.getLength()));
            props->getPropertyValue("TextAutoGrowWidth") >>= l.growsWide;
            props->getPropertyValue("TextAutoGrowHeight") >>= l.growsHigh;
            props->getPropertyValue("TextWordWrap") >>= l.wraps;
            l.margins = 0;
            for (const char* name : {"TextLeftDistance", "TextRightDistance", "TextUpperDistance", "TextLowerDistance"}) {
                sal_Int32 d = -1;
                props->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= d;
                l.margins += d;
            }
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

} // namespace lotest
