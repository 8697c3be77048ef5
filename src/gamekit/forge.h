#pragma once
// Forge on top of an installed Mojang version: which build to install (Forge's promotions file) and
// installing one from its installer jar. The two operations the launcher calls, forge_lookup and
// install_forge, are declared in gamekit.h; this header holds the pieces they are built from.
//
// A Forge version name is the game version and the Forge build joined by '-' ("1.20.1-47.4.10"),
// as Forge's maven names its releases; the version it installs gets the id its installer gives it
// ("1.20.1-forge-47.4.10").

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace lorvane::gamekit
{

inline constexpr const char* FORGE_PROMOTIONS_URL =
    "https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";
inline constexpr const char* FORGE_MAVEN_URL = "https://maven.minecraftforge.net";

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

// Where Forge's maven keeps the installer of a version name (before any rewrite).
std::string forge_installer_url(const std::string& name);

// The Main-Class of a jar manifest's main section (lines "Key: value", continued by lines that
// start with one space; CRLF or LF); empty when it names none.
std::string manifest_main_class(const std::string& manifest);

// One processor argument or output with its tokens filled in: an argument that is exactly
// "[coordinate]" becomes that library's path under `libraries`; every "{KEY}" inside becomes the
// value of KEY. A key without a value is an error; braces around anything but a name stay as
// they are. Values are not scanned again.
std::string fill_processor_tokens(const std::string& text, const std::map<std::string, std::string>& values,
                                  const std::filesystem::path& libraries);

// Makes the client jar of `parent_id` reachable as versions/<id>/<id>.jar (a hard link where the
// file system allows, else a copy), so that the jar on a Forge class path carries the Forge id in
// its name and BootstrapLauncher's ignore list ("${version_name}.jar") keeps it out of the module
// layer. A jar already there with the same content is kept.
void place_client_jar(const std::filesystem::path& game_dir, const std::string& parent_id,
                      const std::string& id);

} // namespace lorvane::gamekit
