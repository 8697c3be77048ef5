#pragma once
// Which Forge build to install for a game version: a pin, or the build Forge's promotions file
// recommends. Also the rule every Forge version name must pass before it names a URL or a folder.
//
// A Forge version name is the game version and the Forge build joined by '-' ("1.20.1-47.4.10"),
// as Forge's maven names its releases; the version it installs gets the id its installer gives it
// ("1.20.1-forge-47.4.10").

#include "gamekit/upstream.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lorvane::gamekit
{

inline constexpr const char* FORGE_PROMOTIONS_URL =
    "https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";

// Refuses (std::runtime_error) a Forge version name that could not stand in a URL path and a folder
// name: empty, or anything but letters, digits, '.', '-', '_' and '+', or starting with '.' or '-'.
void check_forge_name(const std::string& name);

// The Forge version name a promotions document names for `game_version`: its "<game>-recommended"
// build, else its "<game>-latest" one; empty when it names neither. Throws when the document has
// no "promos" object or names a build that is no usable name.
std::string forge_from_promotions(const nlohmann::json& promotions, const std::string& game_version);

// A pinned Forge build as a version name: a bare build ("47.4.10") is for `game_version`; a full
// name ("1.20.1-47.4.10") is kept when it is for `game_version`. Empty when the pin is for another
// game version.
std::string forge_name_from_pin(const std::string& pin, const std::string& game_version);

// The Forge version name ("1.20.1-47.4.10": the game version, '-', the Forge build) to install for a
// game version: the build Forge's promotions file recommends for it, else its latest one; empty when
// the file names neither. A non-empty `pin` (a Forge build such as "47.4.10", or a full name) is
// the answer instead, and Forge is not asked; a pin for another game version answers empty.
std::string forge_lookup(const std::string& game_version, const Upstream& upstream = Upstream(),
                         const std::string& pin = {});

} // namespace lorvane::gamekit
