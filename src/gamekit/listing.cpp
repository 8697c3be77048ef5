/*
 * Derives the list from the disk alone: a folder under versions counts if the JSON named after it
 * parses as an object, and other entries are passed over without an error.
 */
#include "gamekit/listing.h"

#include "gamekit/json_fields.h"
#include "gamekit/version.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

std::vector<InstalledVersion> list_installed_versions(const fs::path& game_dir)
{
    std::vector<InstalledVersion> found;
    std::error_code ec;
    fs::directory_iterator it(game_dir / "versions", ec);
    // A folder that cannot be opened, such as one not created yet, ends here instead of throwing.
    if (ec)
        return found;
    for (const auto& dir : it) {
        const std::string id = platform::path_utf8(dir.path().filename());
        // With the error code, an entry whose type cannot be read counts as no directory and is
        // skipped.
        if (platform::is_temp_name(id) || !dir.is_directory(ec))
            continue;
        try {
            const Json json = Json::parse(platform::read_file(version_json_path(game_dir, id)));
            if (!json.is_object())
                continue;
            InstalledVersion record;
            record.id = id;
            record.inherits_from = text_at(json, "inheritsFrom");
            record.type = text_at(json, "type");
            found.push_back(std::move(record));
        } catch (const std::exception&) {
            // Not a version: no JSON, unreadable, or not JSON of the right shape.
        }
    }
    std::sort(found.begin(), found.end(),
              [](const InstalledVersion& a, const InstalledVersion& b) { return a.id < b.id; });
    return found;
}

} // namespace lorvane::gamekit
