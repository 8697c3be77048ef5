/*
 * Reads version JSON files from the game directory, joins a version with those it inherits from,
 * and works out which library files apply to a system. load_version follows "inheritsFrom" from
 * child to root and then folds the chain back with merge_versions, so a child's values win over
 * its parents'. select_libraries goes through a version's list, asks rules_allow about each
 * library object, and derives missing paths from the coordinate with maven_path. Names that become
 * folders are checked before a path is built from them.
 */
#include "gamekit/version.h"

#include "gamekit/json_fields.h"
#include "gamekit/os_rules.h"
#include "gamekit/upstream.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <regex>
#include <stdexcept>
#include <unordered_set>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

void check_plain_name(const std::string& name, const char* what)
{
    // The name may contain broken UTF-8, so it is repaired before it goes into the message.
    if (const std::string problem = platform::name_problem(name); !problem.empty())
        throw std::runtime_error(std::string(what) + " \"" + platform::repair_utf8(name) +
                                 "\"은(는) 폴더 이름으로 쓸 수 없어 받아들이지 않았습니다 (" + problem +
                                 ").");
}

void check_version_id(const std::string& id)
{
    check_plain_name(id, "버전 이름");
}

namespace
{

// Version patterns in real data are short and plain ("^10\\."). std::regex compiles by recursion and
// matches by backtracking: a long pattern, one that quantifies a group or repeats by count, or one
// that piles up quantifiers could overflow the stack or take exponential time, so it matches nothing.
bool is_tame_pattern(const std::string& pattern)
{
    if (pattern.size() > 128)
        return false;
    int quantifiers = 0;
    bool after_group = false;
    // "(a+)+" is refused at its last '+', which follows a group; "a*b*c*d*" is refused at the
    // fourth quantifier. The '?' of "(?:" counts as a quantifier too.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '{')
            return false;
        if (c == '*' || c == '+' || c == '?') {
            if (after_group || ++quantifiers > 3)
                return false;
        }
        // Set from the current character, so it is true just for the one right after ')'. An
        // escaped "\)" is stepped over below and does not count as a group's end.
        after_group = c == ')';
        if (c == '\\')
            ++i; // an escaped character is a literal
    }
    return true;
}

// The fields present must all match, and an absent one sets no limit. A field of the wrong type is
// a mismatch, so the rule holding it does not apply.
bool os_matches(const Json& os_rule, const platform::OsInfo& os)
{
    if (!os_rule.is_object())
        return false;
    if (auto it = os_rule.find("name"); it != os_rule.end())
        if (!it->is_string() || it->get<std::string>() != rule_os_name(os))
            return false;
    if (auto it = os_rule.find("arch"); it != os_rule.end())
        if (!it->is_string() || it->get<std::string>() != rule_os_arch(os))
            return false;
    if (auto it = os_rule.find("version"); it != os_rule.end()) {
        if (!it->is_string() || !is_tame_pattern(it->get_ref<const std::string&>()))
            return false;
        try {
            // regex_search accepts a match anywhere in the version, so a pattern that means the
            // start has to say so with '^'.
            if (!std::regex_search(os.version, std::regex(it->get<std::string>())))
                return false;
        } catch (const std::regex_error&) {
            return false;
        }
    }
    return true;
}

bool features_match(const Json& wanted, const Features& features)
{
    if (!wanted.is_object())
        return false;
    for (const auto& [flag, value] : wanted.items()) {
        const auto it = features.find(flag);
        // A feature that is not in the map counts as off, so a rule that wants it false still
        // matches.
        const bool have = it != features.end() && it->second;
        if (!value.is_boolean() || value.get<bool>() != have)
            return false;
    }
    return true;
}

void replace_all(std::string& text, const std::string& what, const std::string& with)
{
    // The search resumes behind the inserted text, so a replacement that contains `what` is not
    // replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

bool rules_allow(const Json& rules, const platform::OsInfo& os, const Features& features)
{
    // No rules at all means allowed, while an empty array falls through to the denial below.
    if (rules.is_null())
        return true;
    if (!rules.is_array())
        return false;
    // Starts as denied, and the last rule that applies decides. With "allow" for everyone followed
    // by "disallow" for "osx", Linux ends as allowed and macOS as denied.
    bool allowed = false;
    for (const auto& rule : rules) {
        if (!rule.is_object())
            continue;
        if (auto it = rule.find("os"); it != rule.end() && !os_matches(*it, os))
            continue;
        if (auto it = rule.find("features"); it != rule.end() && !features_match(*it, features))
            continue;
        // An action other than "allow" denies.
        allowed = text_at(rule, "action") == "allow";
    }
    return allowed;
}

namespace
{

// A coordinate's colon-separated pieces before any "@", and the extension after it ("jar" when
// none is given).
struct CoordinateParts
{
    std::vector<std::string> parts;
    std::string ext = "jar";
};

CoordinateParts split_coordinate(const std::string& coordinate)
{
    // "org.a:b:1.0:natives@zip" gives the parts org.a, b, 1.0, natives and the extension zip.
    // Empty pieces are kept, so that maven_path can refuse them.
    CoordinateParts split;
    std::string body = coordinate;
    if (const size_t at = body.find('@'); at != std::string::npos) {
        split.ext = body.substr(at + 1);
        body.resize(at);
    }
    size_t start = 0;
    for (;;) {
        const size_t colon = body.find(':', start);
        split.parts.push_back(
            body.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return split;
}

// Where an older-form library (a coordinate and a repository base) keeps the file at `path`: under
// its "url", or under Mojang's library host when it names none.
std::string repository_url(const Json& lib, const std::string& path)
{
    std::string base = text_at(lib, "url");
    if (base.empty())
        base = LIBRARIES_URL;
    if (!base.ends_with('/'))
        base += '/';
    return base + path;
}

} // namespace

// Builds the Maven repository layout: "org.a:b:1.0:natives" becomes org/a/b/1.0/b-1.0-natives.jar.
// Dots turn into folders in the group alone, and a fourth piece is the classifier at the end of
// the file name. Fewer than three pieces, more than four, or an empty one throws.
std::string maven_path(const std::string& coordinate)
{
    const auto [parts, ext] = split_coordinate(coordinate);
    bool valid = parts.size() >= 3 && parts.size() <= 4 && !ext.empty();
    for (const auto& p : parts)
        valid = valid && !p.empty();
    if (!valid)
        throw std::runtime_error("\"" + coordinate +
                                 "\"은(는) 라이브러리 이름(그룹:이름:버전) 형식이 아닙니다.");
    std::string group = parts[0];
    replace_all(group, ".", "/");
    const std::string& artifact = parts[1];
    const std::string& version = parts[2];
    std::string file = artifact + "-" + version;
    if (parts.size() == 4)
        file += "-" + parts[3];
    return group + "/" + artifact + "/" + version + "/" + file + "." + ext;
}

// One library entry can give two files: its ordinary artifact and, in the older form, a native
// archive for this system. Without a "libraries" array the result is empty. A name that maven_path
// cannot read throws only when a path has to be derived from it.
std::vector<LibraryFile> select_libraries(const Json& version, const platform::OsInfo& os)
{
    std::vector<LibraryFile> files;
    const auto libs = version.find("libraries");
    if (libs == version.end() || !libs->is_array())
        return files;
    for (const auto& lib : *libs) {
        if (!lib.is_object())
            continue;
        const Json rules = lib.contains("rules") ? lib["rules"] : Json();
        if (!rules_allow(rules, os))
            continue;
        const std::string name = text_at(lib, "name");
        const Json downloads = lib.value("downloads", Json::object());
        const Json natives = lib.value("natives", Json());
        const bool has_artifact = downloads.is_object() && downloads.contains("artifact");
        if (has_artifact) {
            const Json& a = downloads["artifact"];
            LibraryFile f;
            f.name = name;
            f.path = text_at(a, "path");
            // A published path is preferred; the coordinate is the fallback.
            if (f.path.empty())
                f.path = maven_path(name);
            f.url = text_at(a, "url");
            f.sha1 = text_at(a, "sha1");
            f.size = size_at(a);
            files.push_back(std::move(f));
        } else if (!natives.is_object() && !name.empty()) {
            // Older form: a coordinate and a repository base.
            LibraryFile f;
            f.name = name;
            f.path = maven_path(name);
            f.url = repository_url(lib, f.path);
            f.sha1 = text_at(lib, "sha1");
            f.size = size_at(lib);
            files.push_back(std::move(f));
        }
        if (natives.is_object()) {
            std::string classifier = text_at(natives, rule_os_name(os).c_str());
            // "natives" has no entry for this system, so there is no native file to add. An
            // artifact pushed above stays in the list.
            if (classifier.empty())
                continue;
            // On 64-bit Windows, "natives-windows-${arch}" becomes "natives-windows-64". This has
            // to come before the classifier is looked up, since the lookup uses the finished name.
            replace_all(classifier, "${arch}", natives_arch_bits(os));
            const Json classifiers = downloads.is_object() ? downloads.value("classifiers", Json()) : Json();
            LibraryFile f;
            f.name = name + ":" + classifier;
            f.native = true;
            if (classifiers.is_object() && classifiers.contains(classifier)) {
                const Json& c = classifiers[classifier];
                f.path = text_at(c, "path");
                f.url = text_at(c, "url");
                f.sha1 = text_at(c, "sha1");
                f.size = size_at(c);
            }
            // Without a published path, the classifier becomes the fourth piece of the coordinate.
            // A URL that was given is kept, and otherwise the repository base supplies it.
            if (f.path.empty()) {
                f.path = maven_path(name + ":" + classifier);
                if (f.url.empty())
                    f.url = repository_url(lib, f.path);
            }
            const Json extract = lib.value("extract", Json());
            if (extract.is_object() && extract.contains("exclude") && extract["exclude"].is_array())
                for (const auto& prefix : extract["exclude"])
                    if (prefix.is_string())
                        f.extract_exclude.push_back(prefix.get<std::string>());
            files.push_back(std::move(f));
        }
    }
    return files;
}

// Leaves out the version and the extension: "g:a:1.0:natives@zip" gives "g:a:natives". An empty
// result means the name cannot be compared, and merge_versions then replaces nothing on its
// account.
std::string library_key(const std::string& coordinate)
{
    const std::vector<std::string> parts = split_coordinate(coordinate).parts;
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty() || parts[1].empty())
        return {};
    return parts[0] + ":" + parts[1] + (parts.size() == 4 ? ":" + parts[3] : std::string());
}

// Starts from a copy of the parent and lays the child over it key by key. Argument lists are
// joined, libraries are merged by key, and other values replace the parent's outright.
Json merge_versions(const Json& parent, const Json& child)
{
    Json merged = parent;
    for (const auto& [key, value] : child.items()) {
        if (key == "inheritsFrom")
            continue;
        if (key == "arguments" && value.is_object() && merged.contains("arguments") &&
            merged["arguments"].is_object()) {
            for (const auto& [kind, list] : value.items()) {
                // operator[] creates a null entry when the parent lacks this kind, which then
                // takes the child's value. When both have arrays, the parent's arguments come
                // first and the child's follow.
                Json& target = merged["arguments"][kind];
                if (target.is_array() && list.is_array())
                    target.insert(target.end(), list.begin(), list.end());
                else
                    target = list;
            }
        } else if (key == "libraries" && value.is_array() && merged.contains("libraries") &&
                   merged["libraries"].is_array()) {
            // A library the child names replaces the parent's of the same group, artifact and
            // classifier, whatever their versions: two copies of one module on the class path stop
            // a modular game from starting.
            std::unordered_set<std::string> replaced;
            for (const auto& lib : value)
                if (const std::string k = library_key(text_at(lib, "name")); !k.empty())
                    replaced.insert(k);
            // The child's libraries come first, then the parent's that were not replaced: a parent
            // with g:a:1.0 and g:b:2.0 under a child with g:a:1.1 gives g:a:1.1, g:b:2.0.
            Json libs = value;
            for (const auto& lib : merged["libraries"]) {
                const std::string k = library_key(text_at(lib, "name"));
                // Parent entries whose name gives no key are kept, since nothing shows that the
                // child replaces them.
                if (k.empty() || !replaced.contains(k))
                    libs.push_back(lib);
            }
            merged["libraries"] = std::move(libs);
        } else if (key == "logging" && value.is_object() && value.empty()) {
            // An empty "logging" object in the child keeps the parent's settings instead of wiping
            // them.
            continue;
        } else {
            merged[key] = value;
        }
    }
    merged.erase("inheritsFrom");
    return merged;
}

fs::path version_json_path(const fs::path& game_dir, const std::string& id)
{
    // The check comes first, because the id turns into both a folder and a file name.
    check_version_id(id);
    return game_dir / "versions" / platform::utf8_path(id) / platform::utf8_path(id + ".json");
}

fs::path version_jar_path(const fs::path& game_dir, const std::string& id)
{
    check_version_id(id);
    return game_dir / "versions" / platform::utf8_path(id) / platform::utf8_path(id + ".jar");
}

// The returned chain runs from `id` to its root parent, while the JSON is the merged result. A
// missing file, a cycle or a malformed JSON throws, so no half-merged version is returned.
ResolvedVersion load_version(const fs::path& game_dir, const std::string& id)
{
    ResolvedVersion resolved;
    std::vector<Json> chain;
    std::string current = id;
    for (;;) {
        // Without this test, a version that inherits from itself, directly or through others,
        // would loop for ever. For A, B, A the third round finds A in the chain and throws.
        for (const auto& seen : resolved.chain)
            if (seen == current)
                throw std::runtime_error(id + " 버전이 " + current + " 버전을 거쳐 자기 자신을 상속합니다.");
        // The parent's name comes out of a JSON file, and this call checks it as strictly as the
        // id that was asked for.
        const fs::path path = version_json_path(game_dir, current);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            throw std::runtime_error(
                current == id
                    ? id + " 버전이 설치되어 있지 않습니다 (" + platform::path_utf8(path) + " 없음)."
                    : id + " 버전에 필요한 " + current + " 버전이 설치되어 있지 않습니다.");
        Json json = parse_object(platform::read_file(path), platform::path_utf8(path),
                                 "버전 정보가 JSON 객체가 아닙니다.");
        resolved.chain.push_back(current);
        const std::string parent = text_at(json, "inheritsFrom");
        chain.push_back(std::move(json));
        if (parent.empty())
            break;
        current = parent;
    }
    Json merged = chain.back();
    // Merges from the root towards `id`. With three versions, i takes the values 1 and then 0, so
    // the requested version is laid on last; with a single one the loop does not run.
    for (size_t i = chain.size() - 1; i-- > 0;)
        merged = merge_versions(merged, chain[i]);
    resolved.json = std::move(merged);
    return resolved;
}

} // namespace lorvane::gamekit
