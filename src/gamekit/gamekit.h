#pragma once
// gamekit: installs Minecraft versions into a game directory and builds the command that starts
// them. The operations the launcher calls are the five in the headers below; each failure is an
// exception whose what() describes it, naming the file, URL or version concerned.
//
// Usage:
//   gamekit::Upstream upstream = gamekit::Upstream::from_build_config();
//   gamekit::install_vanilla("1.20.1", game_dir, callbacks, upstream);
//   gamekit::install_forge(gamekit::forge_lookup("1.20.1", upstream), game_dir, callbacks, upstream);
//   for (auto& v : gamekit::list_installed_versions(game_dir)) ...
//   auto argv = gamekit::build_command("1.20.1", game_dir, {name, uuid, token, {"-Xmx4G"}});

#include "gamekit/command.h"      // build_command
#include "gamekit/forge.h"        // install_forge
#include "gamekit/forge_lookup.h" // forge_lookup
#include "gamekit/install.h"      // install_vanilla
#include "gamekit/listing.h"      // list_installed_versions
#include "gamekit/upstream.h"
#include "platform/os_info.h"
#include "platform/status.h"
