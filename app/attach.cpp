/*
 * Keeps the one process-wide way of reaching the host: setAttacher installs it (an empty one
 * removes it), and attachHost calls it or throws HostError "NoHost" while none is set.
 */
#include "attach.h"

#include "builders/common.h"

namespace modAddon {

namespace {
// A function-local static, so the attacher exists on first use and starts out empty.
Attacher& attacher()
{
    static Attacher a;
    return a;
}
} // namespace

host::Application attachHost()
{
    if (!attacher())
        throw host::HostError(QStringLiteral("NoHost"), QStringLiteral("no way to reach the host is set up"));
    return attacher()();
}

void setAttacher(Attacher a) { attacher() = std::move(a); }

QString noHostDescription()
{
    return QStringLiteral("Программа рисования %1 не запущена или не отвечает. "
                          "Запустите её, откройте рисунок и повторите.")
        .arg(builders::hostProgramName());
}

} // namespace modAddon
