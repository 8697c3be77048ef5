#pragma once
// Planning the objects of an asset index: what to fetch and, for old indexes, where the named copies
// go; and placing those copies.

#include "gamekit/upstream.h"
#include "platform/download_engine.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::gamekit
{

// What one asset index asks for: each object once, and the copies that old indexes want.
struct AssetPlan
{
    std::vector<platform::DownloadItem> objects;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies; // object, copy
};

// Every object of `index` under assets/objects, and for a "virtual" or "map_to_resources" index the
// copy of each under its name. Refuses (std::runtime_error) an index without objects, a hash that
// is no SHA-1 and a name that would leave its folder, before anything is written.
AssetPlan plan_assets(const nlohmann::json& index, const std::string& index_id,
                      const std::filesystem::path& game_dir, const Upstream& upstream);

// Puts the named copies of a plan in place (object, copy), once their objects are downloaded. A copy
// already there with the object's size is kept; every other is copied under a temporary name and then
// renamed. Throws std::runtime_error naming both files when a copy fails.
void copy_assets(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies);

} // namespace lorvane::gamekit
