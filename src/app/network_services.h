#pragma once

#include "launch/services.h"

#include <filesystem>

namespace lorvane::app
{

// The network side of the launcher (launch/services.h). Where the build makes it a module
// (LORVANE_NETWORK_MODULE), the first call loads it from beside the executable (the build tree) or
// from the install's library folder and hands it this side's console (NetworkServices::use_console);
// later calls, from any thread, return the same services.
// Throws std::runtime_error with a Korean reason when the module can't be loaded, and again on
// every later call.
launch::NetworkServices& network_services();

#ifdef LORVANE_NETWORK_MODULE
// Loads the module from `exe_dir` or the install's library folder relative to it. Throws like
// network_services(). Separate for the tests; the launcher calls network_services().
launch::NetworkServices& load_network_module(const std::filesystem::path& exe_dir);
#endif

} // namespace lorvane::app
