#pragma once

#include <string>

namespace vantrel {

// Full path of the running executable; empty when the platform cannot tell.
std::string ExecutablePath();

}  // namespace vantrel
