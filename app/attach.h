#pragma once
#include "host/objectmodel.h"

#include <functional>

namespace modAddon {

// Finds the running host (never starts one); throws host::HostError when there is
// none. The program installs the D-Bus attacher; tests install their own.
using Attacher = std::function<host::Application()>;
host::Application attachHost();
void setAttacher(Attacher attacher);

// What the user reads when no host can be reached.
QString noHostDescription();

} // namespace modAddon
