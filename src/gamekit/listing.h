#pragma once
// Which versions a game directory holds.

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::gamekit
{

struct InstalledVersion
{
    std::string id;
    std::string inherits_from; // empty for a version that stands alone
    std::string type;          // "release", "snapshot", ... as the version JSON says
};

// One record per versions/<id>/<id>.json that parses as a JSON object, sorted by id in byte order
// (so "1.20.1" comes before "1.20.1-forge-47.4.10"). A missing versions folder gives an empty list.
std::vector<InstalledVersion> list_installed_versions(const std::filesystem::path& game_dir);

} // namespace lorvane::gamekit
