// The details of the window's message boxes: a notice as the window tells
// it, its role and reason on one line and the window's hint on the next.
#pragma once

#include "RunOutcome.h"

#include <string>

namespace Velarin {

// The window's details: "<title><role>: <reason>", then the window's hint
// on a line of its own.
std::string describeNotice(const char* title, const Notice& notice);
// "Reason: Halvorn dump: is empty (0 bytes)", then the window's hint.
std::string describeFailure(const Failure& failure);
// "Warning: Halvorn dump: …", then the window's hint on a line of its own.
std::string describeWarning(const Notice& warning);

} // namespace Velarin
