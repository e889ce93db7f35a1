#pragma once
#include "host/objectmodel.h"

#include <memory>
#include <optional>

namespace modAddon {

class Controller;

// The module's own reference to the host, set once at start.
extern std::optional<host::Application> AppHost;

// The start procedure: attaches to the running host (never starts one) and shows
// the dialog. Without a host it shows one message ending in "Err1" and returns null:
// no dialog is created and the program ends.
std::unique_ptr<Controller> start();

} // namespace modAddon
