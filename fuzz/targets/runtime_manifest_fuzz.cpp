// A Java runtime: the input is read as the runtime index (which build to take) and as one build's
// file list. A list that is accepted is laid out for real in a scratch folder: its folders and
// links must all stay inside the runtime's home, also when links are followed.

#include "fuzz_support.h"
#include "gamekit/runtime.h"
#include "platform/json_nesting.h"

#include <exception>
#include <system_error>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

bool really_inside(const fs::path& path, const fs::path& dir)
{
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec == std::errc::too_many_symbolic_link_levels)
        return true; // links in a circle lead nowhere
    return !ec && fuzz::lexically_inside(resolved, dir);
}

// Where a link made by the layout really points, with every link on the way followed: also when
// its target does not exist, which weakly_canonical alone would not look through.
bool link_really_inside(const fs::path& link, const fs::path& dir)
{
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(link.parent_path(), ec);
    if (ec == std::errc::too_many_symbolic_link_levels)
        return true;
    if (ec || !fuzz::lexically_inside(folder / link.filename(), dir))
        return false;
    const fs::path target = fs::read_symlink(folder / link.filename(), ec);
    if (ec)
        return false;
    return really_inside(folder / target, dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The install reads an index or a manifest only through the nesting check.
    const std::string_view text = fuzz::as_text(data, size);
    if (platform::json_nesting_depth(text) > platform::MAX_JSON_NESTING)
        return 0;
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return 0;

    for (const char* key : {"linux", "windows-x64", "mac-os-arm64"})
        for (const char* component : {"java-runtime-gamma", "jre-legacy"}) {
            const nlohmann::json ref = gamekit::runtime_manifest_ref(json, key, component);
            FUZZ_CHECK(ref.is_null() || ref.is_object(), "a manifest reference that is no object");
        }

    const fs::path root = fuzz::scratch_root() / "runtime";
    fuzz::fresh_dir(root);
    const fs::path home = fs::canonical(root) / "java-runtime-gamma";
    gamekit::RuntimePlan plan;
    gamekit::Upstream upstream;
    try {
        gamekit::plan_runtime(plan, json, home, upstream);
    } catch (const std::exception& e) {
        fuzz::note_refusal("plan_runtime", e);
        return 0; // refused before anything is written
    }
    for (const auto& item : plan.files)
        FUZZ_CHECK(fuzz::lexically_inside(item.target, home),
                   "file outside the runtime: " + item.target.string());
    for (const auto& dir : plan.directories)
        FUZZ_CHECK(fuzz::lexically_inside(dir, home), "folder outside the runtime: " + dir.string());
    for (const auto& [link, target] : plan.links)
        FUZZ_CHECK(fuzz::lexically_inside(link, home), "link outside the runtime: " + link.string());

    try {
        gamekit::finish_runtime(plan);
    } catch (const std::exception& e) {
        fuzz::note_refusal("finish_runtime", e);
        return 0;
    }
    for (const auto& dir : plan.directories)
        FUZZ_CHECK(really_inside(dir, home), "folder reaches outside the runtime: " + dir.string());
    for (const auto& [link, target] : plan.links)
        FUZZ_CHECK(link_really_inside(link, home),
                   "link reaches outside the runtime: " + link.string() + " -> " + target);
    return 0;
}
