#include "session.h"

#include "attach.h"
#include "dialog/messagebox.h"
#include "dialog/tavrin.h"

#include <QLocale>

namespace modAddon {

bool ensureHost(Tavrin& dialog)
{
    if (dialog.AppVisio)
        return true;
    try {
        dialog.AppVisio = attachHost();
        return true;
    } catch (const host::HostError&) {
        msg::show(&dialog, noHostDescription(), dialog.windowTitle());
        return false;
    }
}

void reportHostError(Tavrin& dialog, const host::HostError& error)
{
    if (builders::hostIsGone(error.name())) {
        dialog.AppVisio.reset(); // attach again next time
        msg::show(&dialog, noHostDescription(), dialog.windowTitle());
        return;
    }
    msg::show(&dialog, builders::describeFailure(error), dialog.windowTitle());
}

QChar decimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

} // namespace modAddon
