/*
 * Works out which objects an asset index needs and places the named copies that some indexes ask
 * for. plan_assets only computes, so a bad entry stops it with nothing written; its caller
 * downloads the objects and then hands the copies to copy_assets, which reads those objects from
 * disk.
 */
#include "gamekit/assets.h"

#include "gamekit/json_fields.h"

#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <stdexcept>
#include <unordered_set>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

AssetPlan plan_assets(const Json& index, const std::string& index_id, const fs::path& game_dir,
                      const Upstream& upstream)
{
    AssetPlan plan;
    const fs::path assets = game_dir / "assets";
    const fs::path objects_dir = assets / "objects";
    const bool is_virtual = index.value("virtual", false);
    const bool to_resources = index.value("map_to_resources", false);
    // "virtual" wins when both flags are set. With neither flag the path is computed but not used.
    const fs::path copy_root =
        is_virtual ? assets / "virtual" / platform::utf8_path(index_id) : game_dir / "resources";
    const auto objects = index.find("objects");
    if (objects == index.end() || !objects->is_object())
        throw std::runtime_error("에셋 목록 " + index_id + ": 파일 목록(objects)이 없습니다.");
    std::string base = upstream.resources_url;
    if (!base.ends_with('/'))
        base += '/';
    std::unordered_set<std::string> hashes;
    for (const auto& [name, object] : objects->items()) {
        const std::string hash = text_at(object, "hash");
        if (!is_sha1(hash))
            throw std::runtime_error("에셋 \"" + name + "\"을(를) 받지 않았습니다: \"" + hash +
                                     "\"은(는) SHA-1 값이 아닙니다.");
        const fs::path stored =
            objects_dir / platform::utf8_path(hash.substr(0, 2)) / platform::utf8_path(hash);
        if (is_virtual || to_resources) {
            try {
                // Done before the duplicate check below, because two names may share one hash:
                // they need one download but two copies.
                plan.copies.emplace_back(stored, platform::safe_join(copy_root, name));
            } catch (const std::exception& e) {
                throw std::runtime_error("에셋 \"" + name + "\"을(를) 받지 않았습니다. " + e.what());
            }
        }
        if (!hashes.insert(hash).second)
            continue;
        platform::DownloadItem item;
        // Objects are filed under the first two digits of their hash, on the server as on disk:
        // "ab12..." is found at "ab/ab12...".
        item.url = upstream.resolve(base + hash.substr(0, 2) + "/" + hash);
        item.sha1 = hash;
        item.size = size_at(object);
        item.target = stored;
        plan.objects.push_back(std::move(item));
    }
    return plan;
}

void copy_assets(const std::vector<std::pair<fs::path, fs::path>>& copies)
{
    for (const auto& [object, copy] : copies) {
        std::error_code ec;
        // symlink_status does not follow links, so a link at the copy's place does not count as a
        // finished copy. Only sizes are compared, not content.
        if (fs::is_regular_file(fs::symlink_status(copy, ec)) &&
            fs::file_size(copy, ec) == fs::file_size(object, ec))
            continue;
        // An error here is not examined: without the folder the copy below fails and reports it.
        fs::create_directories(copy.parent_path(), ec);
        const fs::path temp = platform::temp_path_beside(copy);
        if (!fs::copy_file(object, temp, fs::copy_options::overwrite_existing, ec)) {
            platform::remove_quietly(temp);
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::copy, object, copy, ec));
        }
        platform::commit_file(temp, copy);
    }
}

} // namespace lorvane::gamekit
