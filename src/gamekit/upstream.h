#pragma once

#include "platform/http_multi.h"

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

    std::string resolve(const std::string& url) const;

    // Adds rewrites from "FROM=TO;FROM=TO" (empty pieces are skipped). Throws std::invalid_argument
    // for a piece without '=' or with an empty side.
    void add_rewrites(std::string_view spec);
    // One "FROM=TO" pair.
    void add_rewrite(std::string_view pair);

    // Mojang's hosts with the rewrites the launcher was built with.
    static Upstream from_build_config();
};

} // namespace lorvane::gamekit
