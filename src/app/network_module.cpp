#include "app/network_module.h"

extern "C" LORVANE_EXPORT lorvane::launch::NetworkServices* lorvane_network_services()
{
    return &lorvane::launch::build_config_services();
}
