#pragma once
// Forge's installer jar: fetching it (verified), reading its install profile and version JSON, and
// the libraries both name, taken from the installer's maven/ folder where it ships them.

#include "gamekit/json_fields.h"
#include "gamekit/progress.h"
#include "gamekit/upstream.h"
#include "gamekit/version.h"
#include "platform/download_engine.h"
#include "platform/os_info.h"
#include "platform/zip.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::gamekit
{

inline constexpr const char* FORGE_MAVEN_URL = "https://maven.minecraftforge.net";

// Where Forge's maven keeps the installer of a version name (before any rewrite).
std::string forge_installer_url(const std::string& name);

// The installer jar of version name `name` under `libraries`, fetched once and verified against
// upstream's pin for it, else against the SHA-1 that Forge's maven publishes beside it. That digest is
// kept next to the jar (".sha1"), so that a later run knows the jar is whole without asking. Throws
// when the published digest is no SHA-1 or the download fails. Reports the bytes to `report`.
std::filesystem::path fetch_installer(const std::string& name, const std::filesystem::path& libraries,
                                      const Upstream& upstream, ProgressThrottle& report);

// What an installer holds for the install: its profile, and the Forge version's JSON (as text,
// written unchanged at the end, and parsed) with its id and the Minecraft version it inherits from.
struct InstallerContents
{
    Json profile;
    std::string version_text; // written unchanged as the Forge version's JSON
    Json version;
    std::string id;
    std::string parent;
};

// Reads install_profile.json and the version JSON it names from the installer of version name
// `name`. Refuses (std::runtime_error) an installer without them, the old format without processors,
// a version without a usable id or inheritsFrom, one whose inheritsFrom differs from the profile's
// "minecraft", and one whose id is that of the Minecraft version it inherits from.
InstallerContents read_installer(const platform::ZipReader& zip, const std::string& name);

// The libraries to put in place before the processors run.
struct LibraryPlan
{
    std::vector<std::pair<LibraryFile, std::filesystem::path>> from_installer; // from its maven/ folder
    std::vector<platform::DownloadItem> downloads;
};

// Every library of the install profile and of the version that its rules select for `os`, each once:
// from the installer when its maven/ folder holds it, else from its URL (which must come with a
// SHA-1). Libraries with neither are made by the processors. Refuses a library path that would leave
// `libraries`.
LibraryPlan plan_libraries(const Json& profile, const Json& version, const platform::ZipReader& zip,
                           const std::filesystem::path& libraries, const Upstream& upstream,
                           const platform::OsInfo& os);

// Writes the libraries the installer ships to their places, unless one with the published SHA-1 is
// there already. Refuses a shipped copy whose SHA-1 or size differs from the published one.
void take_from_installer(const std::vector<std::pair<LibraryFile, std::filesystem::path>>& libs,
                         const platform::ZipReader& zip);

} // namespace lorvane::gamekit
