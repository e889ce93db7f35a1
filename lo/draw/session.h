#pragma once
#include "port.h"

#include <memory>
#include <string>

namespace lo::draw {

// Connects to a running office and binds to its Draw document in front (or the
// first one open). Every UNO call of the session is made on the thread that calls
// run(); listeners are called on the bridge's threads. With `viaComponent`, each batch
// goes to the add-on's component in the office as one call when the office has it.
std::unique_ptr<Port> openSession(const std::string& connection, OpenError* error, bool viaComponent = true);

} // namespace lo::draw
