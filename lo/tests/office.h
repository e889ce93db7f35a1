#pragma once
// One headless LibreOffice for the whole test binary: its own profile and pipe under a
// temporary folder, a Draw document open, killed (with its children) at the end.
#include "host/lolink.h"
#include "host/objectmodel.h"

#include <QString>
#include <memory>

namespace lotest {

// Starts the office with windows (on the display of the environment) instead of
// headless; called before anything else of this file.
void showOffice();

// The office's connection string, or empty with the reason in `why` when no office
// could be started (then the tests skip).
QString officeConnection(QString* why);

// A new link to the shared office's Draw document (waits, bounded, for the office to
// come up the first time). Throws host::HostError.
std::shared_ptr<host::LoLink> connect();

// The shared office's process group (the office and its children), 0 when none runs.
qint64 officeProcessGroup();

} // namespace lotest
