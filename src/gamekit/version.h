#pragma once
// Reading version JSONs: rules, libraries, inheritance. Pure functions over JSON values.

#include "platform/os_info.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lorvane::gamekit
{

using Json = nlohmann::json;
using Features = std::map<std::string, bool>;

// Refuses (std::runtime_error) an id that cannot be one folder name under versions/ on every system:
// whatever platform::name_problem finds (empty, ".", "..", a separator, ':' and the other characters
// Windows refuses, a trailing dot or space, a device name). Ids come from callers and from remote JSON.
void check_version_id(const std::string& id);
// The same test for any other single name taken from remote data (asset index id, runtime
// component, logging file id).
void check_plain_name(const std::string& name, const char* what);

// Rule lists of libraries and arguments: no list allows; otherwise start disallowed and let every
// matching rule set the result, the last one winning. A rule matches when its "os" (name, arch,
// version pattern) and every named feature match; features not in `features` count as false. A
// version pattern that is long, quantifies a group, repeats by count or has more than three
// quantifiers matches nothing: matching it could take exponential time.
bool rules_allow(const Json& rules, const platform::OsInfo& os, const Features& features = {});

// "group:artifact:version[:classifier][@ext]" ->
// "group/as/path/artifact/version/artifact-version[-classifier].ext". Throws std::runtime_error for a name
// that is not a coordinate.
std::string maven_path(const std::string& coordinate);

// One file a version's libraries ask for on this system.
struct LibraryFile
{
    std::string name;                         // the library's coordinate
    std::string path;                         // relative to the libraries folder, as published
    std::string url;                          // empty: nothing to download (made by an installer)
    std::string sha1;                         // empty when not published
    long long size = -1;                      // -1 when not published
    bool native = false;                      // an old-style natives jar: unpacked, not on the class path
    std::vector<std::string> extract_exclude; // entry prefixes not unpacked
};

// The files of every library whose rules allow it on `os`, in the order of the list: each library's
// artifact, then its old-style natives jar for this OS ("${arch}" filled in).
std::vector<LibraryFile> select_libraries(const Json& version, const platform::OsInfo& os);

// What makes two library coordinates the same library in different versions:
// "group:artifact[:classifier]" (the version and any "@ext" left out). Empty for a name that is no
// coordinate.
std::string library_key(const std::string& coordinate);

// A version JSON with its "inheritsFrom" chain merged in: the child's values replace the parent's,
// argument lists are the parent's followed by the child's, libraries the child's followed by those
// of the parent's that the child does not replace (same library_key; so neither the download plan
// nor the class path holds one library twice), and an empty "logging" keeps the parent's. `chain`
// lists the ids from the version itself up to its root.
struct ResolvedVersion
{
    Json json;
    std::vector<std::string> chain;
};

Json merge_versions(const Json& parent, const Json& child);

// Reads versions/<id>/<id>.json and its ancestors from the game directory.
ResolvedVersion load_version(const std::filesystem::path& game_dir, const std::string& id);

std::filesystem::path version_json_path(const std::filesystem::path& game_dir, const std::string& id);
std::filesystem::path version_jar_path(const std::filesystem::path& game_dir, const std::string& id);

} // namespace lorvane::gamekit
