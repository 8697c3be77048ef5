// An asset index: every object it asks for, and for old indexes the named copies. Whatever the
// index says, objects land under assets/objects and copies under their own folder.

#include "fuzz_support.h"
#include "gamekit/assets.h"
#include "platform/json_nesting.h"

#include <exception>

using namespace lorvane;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The install reads an index only through the nesting check.
    const std::string_view text = fuzz::as_text(data, size);
    if (platform::json_nesting_depth(text) > platform::MAX_JSON_NESTING)
        return 0;
    const nlohmann::json index = nlohmann::json::parse(text, nullptr, false);
    if (index.is_discarded())
        return 0;
    const fs::path game_dir = "/games/lorvane";
    gamekit::Upstream upstream;
    upstream.resources_url = "https://resources.example";

    gamekit::AssetPlan plan;
    try {
        plan = gamekit::plan_assets(index, "fuzz", game_dir, upstream);
    } catch (const std::exception&) {
        return 0; // refused before anything is written
    }
    const fs::path objects = game_dir / "assets" / "objects";
    for (const auto& item : plan.objects) {
        FUZZ_CHECK(fuzz::lexically_inside(item.target, objects),
                   "object outside assets/objects: " + item.target.string());
        FUZZ_CHECK(item.sha1.size() == 40, "an object without a SHA-1: " + item.target.string());
        FUZZ_CHECK(item.url.starts_with("https://resources.example/"),
                   "an object from elsewhere: " + item.url);
    }
    const fs::path virtual_root = game_dir / "assets" / "virtual" / "fuzz";
    const fs::path resources = game_dir / "resources";
    for (const auto& [object, copy] : plan.copies) {
        FUZZ_CHECK(fuzz::lexically_inside(object, objects),
                   "copy from outside assets/objects: " + object.string());
        FUZZ_CHECK(fuzz::lexically_inside(copy, virtual_root) || fuzz::lexically_inside(copy, resources),
                   "copy outside its folder: " + copy.string());
    }
    return 0;
}
