/*
 * Picks a Java runtime build from an index, turns its manifest into a RuntimePlan and puts the
 * plan's folders and links on disk. plan_runtime checks names and link targets while it fills the
 * plan; remove_stale_links must run next, before plan.files are downloaded, because writing
 * through an old link would land elsewhere. finish_runtime comes last. A mark file beside the
 * runtime's home records that no build is published, and system_java looks for an installed Java
 * instead.
 */
#include "gamekit/runtime.h"

#include "platform/environment.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cstdlib>
#include <iterator>
#include <set>
#include <stdexcept>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{

// Keeps empty pieces: "a//b" gives "a", "" and "b", and a text without a slash gives itself.
// Callers skip the empty ones.
std::vector<std::string> split_path(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

const char* const UNPUBLISHED_MARK = ".not-published";

// The first `name` in a folder of the PATH.
fs::path find_on_path(const std::string& name)
{
    const std::optional<std::string> path = platform::environment_text("PATH");
    if (!path)
        return {};
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    const std::string& dirs = *path;
    size_t start = 0;
    // The last entry has no separator after it, so its end is the text's size and the next start
    // lies one past it: "a:b" reads 0 to 1, then 2 to 3, and stops at 4.
    while (start <= dirs.size()) {
        size_t end = dirs.find(separator, start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty entry is skipped; it does not stand for the current directory here.
        if (end > start) {
            const fs::path candidate =
                platform::utf8_path(dirs.substr(start, end - start)) / platform::utf8_path(name);
            std::error_code ec;
            // The error_code overload makes an unreadable or missing folder a plain miss, so the
            // search goes on with the next entry.
            if (fs::is_regular_file(candidate, ec))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

Json runtime_manifest_ref(const Json& index, const std::string& platform_key, const std::string& component)
{
    // The key is tested before it is read, since operator[] on a const Json must not be given a
    // missing key.
    if (!index.is_object() || !index.contains(platform_key) || !index[platform_key].is_object())
        return nullptr;
    // value() returns a copy, which the const reference keeps alive until the function returns.
    const Json& builds = index[platform_key].value(component, Json::array());
    if (!builds.is_array() || builds.empty() || !builds[0].is_object())
        return nullptr;
    const Json ref = builds[0].value("manifest", Json());
    return ref.is_object() ? ref : Json();
}

fs::path runtime_folder(const fs::path& game_dir, const std::string& component,
                        const std::string& platform_key)
{
    return game_dir / "runtime" / platform::utf8_path(component) / platform::utf8_path(platform_key);
}

fs::path runtime_home(const fs::path& game_dir, const std::string& component, const std::string& platform_key)
{
    return runtime_folder(game_dir, component, platform_key) / platform::utf8_path(component);
}

void mark_runtime_published(const fs::path& game_dir, const std::string& component,
                            const std::string& platform_key, bool published)
{
    // The mark lies one level above runtime_home, so it does not mix with the runtime's own files.
    // Its presence is the whole answer; the text inside is for a person who opens it.
    const fs::path mark = runtime_folder(game_dir, component, platform_key) / UNPUBLISHED_MARK;
    if (published)
        platform::remove_quietly(mark);
    else
        platform::write_file_atomic(mark, "Mojang publishes no " + component + " for " + platform_key + "\n");
}

bool runtime_unpublished(const fs::path& game_dir, const std::string& component,
                         const std::string& platform_key)
{
    // A failed lookup counts as "no mark", and so does a runtime that was never looked up. False
    // therefore does not prove that a build is published.
    std::error_code ec;
    return fs::exists(runtime_folder(game_dir, component, platform_key) / UNPUBLISHED_MARK, ec);
}

// Resolves the target by its text alone, without the disk. For the link "legal/a/LICENSE" and the
// target "../b/LICENSE", the folders start as legal, a; ".." leaves legal, and the rest gives
// legal/b/LICENSE, which is inside. With "../../../x" the third ".." finds nothing left to drop
// and is refused.
void check_link_target(const std::string& link_path, const std::string& target)
{
    auto refuse = [&](const char* why) {
        throw std::runtime_error("Java 런타임의 링크 \"" + link_path + "\" → \"" + target +
                                 "\"을(를) 만들지 않았습니다: " + why);
    };
    // A backslash is a separator on Windows and a colon can mark a drive there, so either could
    // make the target mean something other than its slashes say.
    if (target.empty() || target.front() == '/' || target.find('\\') != std::string::npos ||
        target.find(':') != std::string::npos || target.find('\0') != std::string::npos)
        refuse("상대 경로가 아닙니다.");
    std::vector<std::string> resolved;
    for (const auto& part : split_path(link_path))
        if (!part.empty() && part != ".")
            resolved.push_back(part);
    if (!resolved.empty())
        resolved.pop_back(); // the link's own folder
    // Once a name has been entered, ".." is refused: that folder may itself be a link, and then
    // its parent on disk is not the one the text suggests.
    bool descending = false;
    for (const auto& part : split_path(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (descending)
                refuse("\"..\" after a folder name");
            if (resolved.empty())
                refuse("런타임 폴더 밖을 가리킵니다.");
            resolved.pop_back();
        } else {
            descending = true;
            resolved.push_back(part);
        }
    }
    // A link "lib/x" to ".." ends here with no parts left, which is the runtime's home and would
    // make a loop of folders.
    if (resolved.empty())
        refuse("런타임 폴더 자체를 가리킵니다.");
}

void plan_runtime(RuntimePlan& plan, const Json& manifest, const fs::path& home, const Upstream& upstream)
{
    // Entries are appended and nothing is cleared, so the plan's lists should be empty on entry.
    plan.home = home;
    const auto files = manifest.find("files");
    if (files == manifest.end() || !files->is_object())
        throw std::runtime_error("Java 런타임 파일 목록에 파일(files)이 없습니다.");
    for (const auto& [name, entry] : files->items()) {
        fs::path path;
        try {
            path = platform::safe_join(home, name);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Java 런타임 파일을 받지 않았습니다. ") + e.what());
        }
        // An entry that is not an object gets an empty type and ends in the refusal of unknown
        // types below.
        const std::string type = entry.is_object() ? entry.value("type", "") : "";
        if (type == "directory") {
            plan.directories.push_back(path);
        } else if (type == "file") {
            const Json raw = entry.value("downloads", Json::object()).value("raw", Json());
            if (!raw.is_object() || !raw.contains("url"))
                throw std::runtime_error("Java 런타임 파일 " + name + ": 내려받을 주소가 없습니다.");
            platform::DownloadItem item;
            // The URL is rewritten now because Upstream::download expects resolved ones.
            item.url = upstream.resolve(raw.value("url", ""));
            item.sha1 = raw.value("sha1", "");
            // A size that is absent or not an integer becomes -1 instead of failing the plan.
            item.size =
                raw.contains("size") && raw["size"].is_number_integer() ? raw["size"].get<long long>() : -1;
            item.executable = entry.value("executable", false);
            item.target = path;
            plan.files.push_back(std::move(item));
        } else if (type == "link") {
            const std::string target = entry.value("target", "");
            check_link_target(name, target);
            plan.links.emplace_back(path, target);
        } else {
            throw std::runtime_error("Java 런타임 항목 " + name + ": 알 수 없는 종류(\"" + type +
                                     "\")입니다.");
        }
    }
    // Whatever is made below a link lands where the link leads, which its own check does not see
    // (a link to ".." makes the folders behind it shallower than their names say).
    std::set<fs::path> link_paths;
    // Links are collected after the whole manifest has been read, since a file may be listed
    // before the link it lies behind.
    for (const auto& link : plan.links)
        link_paths.insert(link.first);
    auto refuse_behind_link = [&](const fs::path& path) {
        fs::path base = home.lexically_normal();
        // A home written with a trailing slash has an extra empty last part. Left in, it would
        // make home_depth one too large, and folders directly below the home would go unchecked.
        if (!base.has_filename())
            base = base.parent_path();
        const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
        const auto home_depth = depth(base);
        // Starts at the parent, so a link does not refuse itself. For the home /g/rt (3 parts) and
        // the file /g/rt/lib/x/y, it tests /g/rt/lib/x and /g/rt/lib and stops at the home.
        for (fs::path up = path.parent_path(); depth(up) > home_depth; up = up.parent_path())
            if (link_paths.count(up))
                throw std::runtime_error("Java 런타임 항목 " + platform::path_utf8(path) +
                                         "을(를) 받지 않았습니다: 링크 " + platform::path_utf8(up) +
                                         " 너머에 있습니다.");
    };
    for (const auto& item : plan.files)
        refuse_behind_link(item.target);
    for (const auto& dir : plan.directories)
        refuse_behind_link(dir);
    for (const auto& link : plan.links)
        refuse_behind_link(link.first);
}

void remove_stale_links(const RuntimePlan& plan)
{
    const fs::path home = plan.home.lexically_normal();
    // Paths are compared by their number of parts: every path of the plan lies under the home.
    auto depth = [](const fs::path& path) { return std::distance(path.begin(), path.end()); };
    const auto home_depth = depth(home);
    // Files share many folders; this set has each path examined once per run.
    std::set<fs::path> checked;
    // `path` itself when `itself`, and every folder between the runtime's home and `path`.
    auto clear = [&](const fs::path& path, bool itself) {
        std::vector<fs::path> steps;
        // Collects from the inside out: for lib/x.so first the file's place, then lib. The second
        // condition ends the walk at a root, which is its own parent.
        for (fs::path up = itself ? path : path.parent_path();
             depth(up) > home_depth && up != up.parent_path(); up = up.parent_path())
            steps.push_back(up);
        // From the home outwards in, so that a link is removed before anything behind it is looked at.
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (!checked.insert(*it).second)
                continue;
            std::error_code ec;
            // symlink_status looks at the link itself and not at where it leads. A path that does
            // not exist is no link and passes.
            if (!fs::is_symlink(fs::symlink_status(*it, ec)))
                continue;
            // Removing a symbolic link leaves whatever it points to untouched.
            fs::remove(*it, ec);
            if (ec)
                throw std::runtime_error("이전 Java 런타임이 남긴 링크를 지우지 못해 설치를 멈췄습니다. " +
                                         platform::file_failure_text(platform::FileAction::remove, *it, ec));
        }
    };
    // A file's own place too: a link there would pass for the file when its digest is checked.
    for (const auto& item : plan.files)
        clear(item.target.lexically_normal(), true);
    // The folder's own place is included because create_directories would accept a link to a
    // folder as the folder itself.
    for (const auto& dir : plan.directories)
        clear(dir.lexically_normal(), true);
    // A link's own place is left alone, as it may already hold the right link; finish_runtime
    // compares and replaces it.
    for (const auto& link : plan.links)
        clear(link.first.lexically_normal(), false);
}

void finish_runtime(const RuntimePlan& plan)
{
    // Folders that exist already are no error, so a repeated install passes through here
    // unchanged.
    for (const auto& dir : plan.directories) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::create_folder, dir, ec));
    }
    for (const auto& [link, target] : plan.links) {
        std::error_code ec;
        const auto status = fs::symlink_status(link, ec);
        if (fs::is_symlink(status)) {
            // The stored target is compared as written, not resolved, so a link that already
            // matches is kept.
            if (fs::read_symlink(link, ec) == platform::utf8_path(target))
                continue;
            fs::remove(link, ec);
        } else if (fs::is_directory(status)) {
            // A real folder may hold files, so it stops the install instead of being deleted. A
            // plain file in the way is replaced.
            throw std::runtime_error("그 자리에 폴더가 있어 링크를 만들 수 없습니다: " +
                                     platform::path_utf8(link));
        } else if (fs::exists(status)) {
            fs::remove(link, ec);
        }
        fs::create_directories(link.parent_path(), ec);
        // This call overwrites the error_code, so only its result is tested below. If the removal
        // above failed, the place is still taken and creating the link fails too.
        fs::create_symlink(platform::utf8_path(target), link, ec);
        if (ec)
            throw std::runtime_error(platform::file_failure_text(platform::FileAction::link, link, ec) +
                                     " → " + target);
    }
}

fs::path system_java(const platform::OsInfo& os)
{
    const std::string name = platform::system_java_name(os);
    fs::path found = find_on_path(name);
    // The PATH wins; JAVA_HOME is read only when no PATH folder has the program. An empty path
    // means "not found" throughout.
    if (found.empty())
        if (const auto home = platform::environment_path("JAVA_HOME"); home && !home->empty()) {
            std::error_code ec;
            const fs::path candidate = *home / "bin" / platform::utf8_path(name);
            if (fs::is_regular_file(candidate, ec))
                found = candidate;
        }
    if (found.empty())
        throw std::runtime_error(
            "Java를 찾을 수 없습니다. 이 시스템용 Java 런타임은 Mojang이 제공하지 않으므로 Java 17을 "
            "설치해 PATH나 JAVA_HOME에서 " +
            name + " 프로그램을 찾을 수 있게 해 주세요.");
    return found;
}

} // namespace lorvane::gamekit
