#pragma once
// The network side's entry point: the one symbol the network module exports (app/network_services
// looks it up by name after loading the module; without a module it is linked in directly).

#include "launch/services.h"

#if defined(_WIN32)
#define LORVANE_EXPORT
#else
#define LORVANE_EXPORT __attribute__((visibility("default")))
#endif

// The services of the build settings (launch::build_config_services); never null.
extern "C" LORVANE_EXPORT lorvane::launch::NetworkServices* lorvane_network_services();
