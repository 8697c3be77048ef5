// The entry point of the network side (launch/services.h): the one symbol the module exports.
#include "launch/services.h"

extern "C" LORVANE_EXPORT lorvane::launch::NetworkServices* lorvane_network_services()
{
    return &lorvane::launch::build_config_services();
}
