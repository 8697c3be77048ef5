#pragma once

#include "platform/download_engine.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::gamekit
{

inline constexpr const char* MANIFEST_URL = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
inline constexpr const char* RUNTIME_INDEX_URL = "https://piston-meta.mojang.com/v1/products/java-runtime/"
                                                 "2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
inline constexpr const char* RESOURCES_URL = "https://resources.download.minecraft.net";
inline constexpr const char* LIBRARIES_URL = "https://libraries.minecraft.net";
// The client jar, the logging configuration and the Java runtime's files.
inline constexpr const char* PISTON_DATA_URL = "https://piston-data.mojang.com";

// Digests the build trusts, whoever serves the files: a mirror named in the rewrites is a cache, not a
// source of trust. A version with a pinned JSON installs only from that JSON, and then only the Java
// runtime manifest pinned for the platform; a pinned Forge installer needs no digest from the server.
struct Pins
{
    std::map<std::string, std::string> version_json_sha1;     // version id -> SHA-1 of its JSON
    std::map<std::string, std::string> runtime_manifest_sha1; // Mojang platform key -> SHA-1 of the
                                                              // pinned version's runtime manifest
    std::map<std::string, std::string> forge_installer_sha1;  // Forge version name -> installer SHA-1

    // "PLATFORM=SHA1" pairs separated by ';'. Throws std::invalid_argument for a malformed piece.
    void add_runtime_pins(std::string_view spec);
    // One lower-case 40-digit SHA-1, or std::invalid_argument naming `what`.
    static std::string checked_sha1(std::string_view sha1, const std::string& what);
};
inline constexpr std::chrono::milliseconds DEFAULT_PROCESSOR_TIME_LIMIT = std::chrono::minutes(10);

// Where the installer fetches from. The defaults are Mojang's hosts; URL prefix rewrites let a
// mirror (or a test's local server) stand in for any of them. Every URL, whether from these
// settings or from downloaded data, passes through resolve() before it is fetched.
struct Upstream
{
    std::vector<std::pair<std::string, std::string>> rewrites; // FROM prefix, TO prefix; first match wins
    std::string manifest_url = MANIFEST_URL;
    std::string runtime_index_url = RUNTIME_INDEX_URL;
    std::string resources_url = RESOURCES_URL;
    platform::DownloadSettings downloads;
    Pins pins; // none by default; the launcher's build gives its own (from_build_config)
    // How long one Forge processor may run before it is killed and the install fails. Forge's
    // slowest (renaming and patching the client jar) take a minute or two on a slow machine.
    std::chrono::milliseconds processor_time_limit = DEFAULT_PROCESSOR_TIME_LIMIT;
    // The connections every fetch made with this upstream (and its copies) goes through. Without
    // one, each install makes its own for its duration.
    std::shared_ptr<platform::ConnectionPool> connections;

    // This upstream with a connection pool: its own when it has one, else a new one.
    Upstream with_connections() const;

    std::string resolve(const std::string& url) const;

    // Downloads `items` (their URLs resolved already) with these download settings, over this
    // upstream's connections when it has a pool.
    void download(const std::vector<platform::DownloadItem>& items,
                  const platform::DownloadProgressHandler& on_progress = {}) const;

    // Adds rewrites from "FROM=TO;FROM=TO" (empty pieces are skipped). Throws std::invalid_argument
    // for a piece without '=' or with an empty side.
    void add_rewrites(std::string_view spec);
    // One "FROM=TO" pair.
    void add_rewrite(std::string_view pair);

    // Mojang's hosts with the rewrites and the pins the launcher was built with.
    static Upstream from_build_config();
};

} // namespace lorvane::gamekit
