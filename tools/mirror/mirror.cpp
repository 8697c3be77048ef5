#include "mirror/mirror.h"

#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"
#include "platform/zip.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace lorvane::mirror
{
namespace fs = std::filesystem;

namespace
{

const char* const MANIFEST_URL = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
// This address is a constant, not derived from the content: set_runtime_manifest overwrites the
// index here after each change, and pins_in_folder finds it again without a lookup.
const char* const RUNTIME_INDEX_URL = "https://piston-meta.mojang.com/v1/products/java-runtime/"
                                      "2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
// The bases end in a slash because paths and digests are appended to them directly.
const char* const META = "https://piston-meta.mojang.com/v1/packages/";
const char* const DATA = "https://piston-data.mojang.com/v1/objects/";
const char* const LIBRARIES = "https://libraries.minecraft.net/";
const char* const RESOURCES = "https://resources.download.minecraft.net/";
// Each of these gets an entry in the runtime index, even when no runtime is built for it.
const std::vector<std::string> RUNTIME_KEYS = {"gamecore",     "linux",         "linux-i386",  "mac-os",
                                               "mac-os-arm64", "windows-arm64", "windows-x64", "windows-x86"};

// Maps group:artifact:version, with an optional classifier, to a Maven repository path. For
// example org.lwjgl.lwjgl:lwjgl-platform:2.9.4:natives-linux becomes
// org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar. Fewer than three
// parts throws.
std::string coordinate_path(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = name.find(':', start);
        parts.push_back(name.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() < 3)
        throw std::invalid_argument("not a coordinate: " + name);
    std::string group = parts[0];
    // Only the group's dots become directories; those in the artifact and version stay, so 2.9.4
    // remains one folder.
    std::replace(group.begin(), group.end(), '.', '/');
    std::string file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "") + ".jar";
    return group + "/" + parts[1] + "/" + parts[2] + "/" + file;
}

// The product is cut toward zero and then raised to at least 1: 1000 at a scale of 0.0005 is 0.5,
// cut to 0, and gives 1. Callers cast the result to size_t, where a negative number would turn
// into a huge one.
long long scaled(long long size, double scale)
{
    return std::max<long long>(1, static_cast<long long>(static_cast<double>(size) * scale));
}

std::string base_name(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The template carries no digests, sizes or download URLs, since build_version fills those in. The
// assetIndex id has to be there, because set_version_json publishes the asset index only when it
// finds a non-empty one.
Json made_up_version(const std::string& id)
{
    Json version = Json::parse(R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
             "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
             "--accessToken", "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}",
             {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
              "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
            "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
            "-cp", "${classpath}"]
  },
  "assets": "synthetic",
  "assetIndex": {"id": "synthetic"},
  "downloads": {"client": {}},
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
  "libraries": [
    {"name": "com.example:common:1.0"},
    {"name": "com.example:linux-only:1.0", "rules": [{"action": "allow", "os": {"name": "linux"}}]},
    {"name": "com.example:windows-only:1.0", "rules": [{"action": "allow", "os": {"name": "windows"}}]},
    {"name": "com.example:not-osx:1.0", "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}]},
    {"name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4",
     "natives": {"linux": "natives-linux", "osx": "natives-osx", "windows": "natives-windows-${arch}"},
     "extract": {"exclude": ["META-INF/"]}}
  ],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
                         "file": {"id": "client-1.12.xml"}, "type": "log4j2-xml"}},
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "releaseTime": "2023-06-12T13:25:51+00:00",
  "time": "2023-06-12T13:25:51+00:00",
  "type": "release"
})");
    version["id"] = id;
    return version;
}

} // namespace

// Two hosts share the piston-meta folder, so a document written for one is also found under the
// other. The names have no trailing slash; the lookups add it.
const std::vector<std::pair<std::string, std::string>>& mirrored_hosts()
{
    static const std::vector<std::pair<std::string, std::string>> hosts = {
        {"https://piston-meta.mojang.com", "piston-meta"},
        {"https://launchermeta.mojang.com", "piston-meta"},
        {"https://piston-data.mojang.com", "piston-data"},
        {"https://libraries.minecraft.net", "libraries"},
        {"https://resources.download.minecraft.net", "resources"},
        {"https://maven.minecraftforge.net", "forge-maven"},
        {"https://files.minecraftforge.net", "forge-files"},
    };
    return hosts;
}

// Folds the seed into a 64-bit state, then steps that state once for every eight bytes of output.
// A size of 20 takes three steps, giving 8, 8 and 4 bytes. For one seed, a shorter result is a
// prefix of a longer one.
std::string filler(const std::string& seed, size_t size)
{
    std::uint64_t state = 1469598103934665603ULL;
    // Reading the seed as unsigned keeps bytes above 0x7F from being sign-extended, which would
    // make the output depend on whether the platform's char is signed.
    for (unsigned char c : seed)
        state = (state ^ c) * 1099511628211ULL;
    std::string out(size, '\0');
    size_t i = 0;
    while (i < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Shifting out the low byte first, instead of copying the word, makes the bytes the same
        // on machines of either byte order.
        for (int b = 0; b < 8 && i < size; ++b, ++i)
            out[i] = static_cast<char>((state >> (b * 8)) & 0xFF);
    }
    return out;
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return platform::zip_archive(entries);
}

// The order matters. build_version settles component_, under which build_runtime files its
// manifests, and build_assets fills the index that set_version_json then hashes into the version
// JSON.
Mirror::Mirror(const fs::path& root, const MirrorOptions& options)
    : root_(root), version_id_(options.version_id), component_(options.runtime_component)
{
    fs::create_directories(root_);
    build_version(options);
    build_assets(options);
    build_runtime(options);
    set_version_json(version_);
}

// The origin is expected without a trailing slash, since one is added before the folder name.
std::vector<std::pair<std::string, std::string>> Mirror::rewrites(const std::string& origin) const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [host, folder] : mirrored_hosts())
        out.emplace_back(host, origin + "/" + folder);
    return out;
}

std::string Mirror::rewrite_spec(const std::string& origin) const
{
    std::string spec;
    // The separator goes in front of every pair but the first, so the text has no leading or
    // trailing semicolon.
    for (const auto& [from, to] : rewrites(origin))
        spec += (spec.empty() ? "" : ";") + from + "=" + to;
    return spec;
}

// The slash after the host is part of the comparison, so a longer host name that merely starts
// with a mirrored one does not match. The rest of the URL becomes the path inside that host's
// folder.
fs::path Mirror::local_path(const std::string& url) const
{
    for (const auto& [host, folder] : mirrored_hosts())
        if (url.compare(0, host.size() + 1, host + "/") == 0)
            return platform::safe_join(root_ / folder, url.substr(host.size() + 1));
    throw std::invalid_argument("no mirrored host serves " + url);
}

// The digest is that of the given bytes, ready to be placed in the document that refers to them.
// Where the URL itself contains a digest, changed content lands at a new path and the earlier file
// stays in the folder.
std::string Mirror::put(const std::string& url, const std::string& content)
{
    platform::write_file_atomic(local_path(url), content);
    return platform::sha1_hex(content);
}

// Returns the artifact entry for a library. The size in it is that of the bytes written, which for
// a zip differs from the requested size: there the argument only sets the length of the native
// entry, up to 4096.
Json Mirror::publish_library_file(const std::string& path, long long size, bool zip)
{
    std::string content;
    if (zip) {
        const std::string name = base_name(path);
        // The META-INF entry gives the exclude rule of a natives library something to leave out
        // when extracting.
        content =
            make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                      {"native-" + name + ".so", filler(path, static_cast<size_t>(std::min(size, 4096LL)))}});
    } else {
        content = filler(path, static_cast<size_t>(size));
    }
    const std::string url = LIBRARIES + path;
    const std::string sha1 = put(url, content);
    return {{"path", path}, {"sha1", sha1}, {"size", content.size()}, {"url", url}};
}

// The digest is part of the URL, so it has to be computed before put, whose equal return value is
// not needed. Equal content under an equal name ends up as one file.
Json Mirror::publish_object(const std::string& url_dir, const std::string& name, const std::string& content)
{
    const std::string sha1 = platform::sha1_hex(content);
    const std::string url = url_dir + sha1 + "/" + name;
    put(url, content);
    return {{"sha1", sha1}, {"size", content.size()}, {"url", url}};
}

// Publishes the libraries, client files and logging configuration and points version_ at them. The
// version JSON itself is not written here, because its asset index reference does not exist yet.
void Mirror::build_version(const MirrorOptions& options)
{
    const bool from_template = !options.version_template.is_null();
    version_ = from_template ? options.version_template : made_up_version(version_id_);
    version_["id"] = version_id_;
    // Only sizes copied from a template are scaled; the made-up version keeps its own.
    const double scale = from_template ? options.size_scale : 1.0;
    for (auto& lib : version_["libraries"]) {
        const std::string name = lib.value("name", "");
        Json& downloads = lib["downloads"];
        // Indexing adds a null member when the library has no downloads, so it is turned into an
        // object to give both kinds of library the same shape.
        if (downloads.is_null())
            downloads = Json::object();
        if (downloads.contains("artifact")) {
            // The reference points at the entry being replaced; its path and size are read before
            // the assignment overwrites it. The fallback path is computed even when a path is
            // present, so the library name has to be a full coordinate either way.
            const Json& a = downloads["artifact"];
            downloads["artifact"] = publish_library_file(a.value("path", coordinate_path(name)),
                                                         scaled(a.value("size", 1000LL), scale), false);
        } else if (!lib.contains("natives")) {
            // The size follows from the name's length: com.example:common:1.0 has 22 characters
            // and gives 700 + 22 * 13 = 986 bytes. A library with natives and no artifact skips
            // this and gets classifiers alone.
            downloads["artifact"] = publish_library_file(
                coordinate_path(name), 700 + static_cast<long long>(name.size()) * 13, false);
        }
        if (lib.contains("natives")) {
            Json classifiers = Json::object();
            for (const auto& [os, classifier_pattern] : lib["natives"].items()) {
                std::vector<std::string> classifiers_here;
                std::string pattern = classifier_pattern.get<std::string>();
                const size_t arch = pattern.find("${arch}");
                if (arch == std::string::npos) {
                    classifiers_here.push_back(pattern);
                } else {
                    // The placeholder is seven characters long and both widths are published, so
                    // natives-windows-${arch} yields natives-windows-32 and natives-windows-64 and
                    // a reader can fill in either.
                    for (const char* bits : {"32", "64"}) {
                        std::string c = pattern;
                        c.replace(arch, 7, bits);
                        classifiers_here.push_back(c);
                    }
                }
                for (const auto& classifier : classifiers_here)
                    classifiers[classifier] =
                        publish_library_file(coordinate_path(name + ":" + classifier), 2048, true);
            }
            // This replaces the template's own classifiers, so one that no natives entry names
            // drops out instead of pointing at a file the folder lacks.
            downloads["classifiers"] = classifiers;
        }
    }
    Json& downloads = version_["downloads"];
    const long long client_size =
        downloads.contains("client") ? scaled(downloads["client"].value("size", 50000LL), scale) : 50000;
    // The new entries are collected apart because the old ones are still read for their sizes.
    // Replacing the whole object afterwards drops other downloads a template may list, for which
    // nothing is published.
    Json published = Json::object();
    published["client"] =
        publish_object(DATA, "client.jar", filler(version_id_ + " client", static_cast<size_t>(client_size)));
    // Every version since 1.14.4 publishes its mappings; Forge's installer asks for them.
    const long long mappings_size =
        downloads.contains("client_mappings") ? downloads["client_mappings"].value("size", 1000LL) : 1000LL;
    published["client_mappings"] =
        publish_object(DATA, "client.txt",
                       filler(version_id_ + " mappings", static_cast<size_t>(scaled(mappings_size, scale))));
    downloads = published;
    if (version_.contains("logging") && version_["logging"].contains("client")) {
        Json& file = version_["logging"]["client"]["file"];
        const std::string id = file.value("id", "client.xml");
        Json ref = publish_object(DATA, id,
                                  "<?xml version=\"1.0\"?><Configuration status=\"WARN\"></Configuration>\n");
        // publish_object returns no id, and the assignment below replaces the whole entry, so the
        // id is put back first.
        ref["id"] = id;
        file = ref;
    }
    if (!version_.contains("javaVersion"))
        version_["javaVersion"] = {{"component", component_}, {"majorVersion", 17}};
    // The version's own component wins over the one in the options, so the runtime is published
    // under the name the version asks for. The option takes effect only when a template names no
    // component.
    component_ = version_["javaVersion"].value("component", component_);
}

// Publishes the asset objects and fills asset_index_; the index is written later by
// set_version_json.
void Mirror::build_assets(const MirrorOptions& options)
{
    Json objects = Json::object();
    // Keyed by the template's hash, or by the name when there is none. Names that shared an object
    // in the template therefore share one here too, although its new hash is different.
    std::map<std::string, Json> by_original;
    auto publish = [&](const std::string& key, const std::string& content) {
        auto it = by_original.find(key);
        if (it != by_original.end())
            return it->second;
        const std::string hash = platform::sha1_hex(content);
        // Objects lie in a folder named by the first two digits of their hash, so one starting
        // with ab is found under ab/.
        put(RESOURCES + hash.substr(0, 2) + "/" + hash, content);
        Json entry = {{"hash", hash}, {"size", content.size()}};
        by_original.emplace(key, entry);
        return entry;
    };
    asset_index_ = Json::object();
    if (!options.asset_index_template.is_null()) {
        for (const auto& [name, object] : options.asset_index_template["objects"].items()) {
            const std::string original = object.value("hash", name);
            const long long size = scaled(object.value("size", 1LL), options.size_scale);
            objects[name] = publish(original, filler(original, static_cast<size_t>(size)));
        }
        // A flag missing from the template stays missing rather than becoming false.
        for (const char* flag : {"virtual", "map_to_resources"})
            if (options.asset_index_template.contains(flag))
                asset_index_[flag] = options.asset_index_template[flag];
    } else {
        for (int i = 0; i < options.asset_count; ++i) {
            const std::string name = i % 3 == 0 ? "icons/icon_" + std::to_string(i) + ".png"
                                                : "minecraft/sounds/s" + std::to_string(i) + ".ogg";
            // Each object gets its own size: number 0 has 100 bytes, number 1 has 137.
            objects[name] = publish(name, filler(name, static_cast<size_t>(100 + i * 37)));
        }
        // Json objects iterate in key order, so the first is icons/icon_0.png. With the default
        // count of 12 the index holds 13 names for 12 files. The check is needed because an empty
        // object has no first value.
        if (options.asset_count > 0) // a second name for the first object: fetched once
            objects["minecraft/lang/copy_of_first.png"] = objects.begin().value();
    }
    asset_index_["objects"] = objects;
}

// Describes a small Java runtime for each requested platform, publishing its files along the way,
// and publishes the manifests once all are complete.
void Mirror::build_runtime(const MirrorOptions& options)
{
    runtime_index_ = Json::object();
    // Platforms without a runtime keep empty lists, which pins_of skips.
    for (const auto& key : RUNTIME_KEYS)
        runtime_index_[key] = {{component_, Json::array()}, {"jre-legacy", Json::array()}};
    for (const auto& key : options.runtime_platforms) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. In the same way mac-os also covers mac-os-arm64.
        const bool windows = key.rfind("windows", 0) == 0;
        const bool mac = key.rfind("mac-os", 0) == 0;
        const std::string home = mac ? "jre.bundle/Contents/Home/" : "";
        Json files = Json::object();
        auto directory = [&](const std::string& path) { files[path] = {{"type", "directory"}}; };
        auto file = [&](const std::string& path, const std::string& content, bool executable) {
            // The base name is enough for the URL, since the digest folder keeps files from
            // different directories apart. The full path survives as the key in the manifest.
            Json raw = publish_object(DATA, base_name(path), content);
            files[path] = {{"type", "file"}, {"executable", executable}, {"downloads", {{"raw", raw}}}};
        };
        if (mac) {
            directory("jre.bundle");
            directory("jre.bundle/Contents");
            directory("jre.bundle/Contents/Home");
        }
        for (const char* dir : {"bin", "lib", "conf", "legal", "legal/java.base"})
            directory(home + dir);
        const std::string java_script = "#!/bin/sh\necho synthetic java " + key + " \"$@\"\n";
        if (windows) {
            file("bin/javaw.exe", java_script, true);
            // The extra line gives java.exe a different digest from javaw.exe, so they are two
            // separate downloads.
            file("bin/java.exe", java_script + "console\n", true);
        } else {
            file(home + "bin/java", java_script, true);
        }
        file(home + "conf/LICENSE", "synthetic runtime licence " + key + "\n", false);
        for (int i = 0; i < options.runtime_files; ++i) {
            const std::string path = home + "lib/file-" + std::to_string(i) + ".bin";
            // The seed includes the platform, so no two platforms share these files. Sizes vary
            // with the number: at the default 1500, file 1 has 1631 bytes and file 8 has 1571,
            // because 1048 % 977 is 71.
            file(path, filler(key + path, static_cast<size_t>(options.runtime_file_size + (i * 131) % 977)),
                 false);
        }
        // Link targets are relative to the directory holding the link: from legal/java.base,
        // ../../conf/LICENSE leads to conf/LICENSE. The second link needs file-0.bin to exist,
        // hence the check on the count.
        if (!windows) {
            files[home + "legal/java.base/LICENSE"] = {{"type", "link"}, {"target", "../../conf/LICENSE"}};
            if (options.runtime_files > 0)
                files[home + "lib/latest.bin"] = {{"type", "link"}, {"target", "file-0.bin"}};
        }
        runtime_manifests_[key] = {{"files", files}};
    }
    // The call assigns to the key being visited and adds none, so the iteration stays valid.
    for (const auto& [key, manifest] : runtime_manifests_)
        set_runtime_manifest(key, manifest);
}

// Stores the manifest under its new digest, points the platform's index entry at it and rewrites
// the index. The version JSON holds no runtime digest, so it is left alone.
void Mirror::set_runtime_manifest(const std::string& platform_key, const Json& manifest)
{
    runtime_manifests_[platform_key] = manifest;
    const Json ref = publish_object(META, "manifest.json", manifest.dump());
    runtime_index_[platform_key][component_] =
        Json::array({{{"availability", {{"group", 1}, {"progress", 100}}},
                      {"manifest", ref},
                      {"version", {{"name", "17.0.15"}, {"released", "2025-05-19T08:24:16+00:00"}}}}});
    put(RUNTIME_INDEX_URL, runtime_index_.dump());
}

// The new index has to be in place before the call, which hashes it into the version JSON. Objects
// it names are not published here; new ones have to be put separately.
void Mirror::set_asset_index(const Json& index)
{
    asset_index_ = index;
    set_version_json(version_);
}

// Publishes bottom-up, since each document contains the digest of the one before: asset index,
// version JSON, version manifest. Of the caller's assetIndex only the id is kept. The file name
// and manifest entry use version_id_, whatever id the document carries.
void Mirror::set_version_json(const Json& version)
{
    version_ = version;
    // The asset index travels with the version that names it.
    std::string index_id = version_.contains("assetIndex") ? version_["assetIndex"].value("id", "") : "";
    if (!index_id.empty()) {
        const std::string text = asset_index_.dump();
        long long total = 0;
        // The sum runs over names, so an object listed under two names counts twice.
        for (const auto& [name, object] : asset_index_["objects"].items())
            total += object.value("size", 0LL);
        const std::string sha1 = platform::sha1_hex(text);
        const std::string url = META + sha1 + "/" + index_id + ".json";
        put(url, text);
        version_["assetIndex"] = {
            {"id", index_id}, {"sha1", sha1}, {"size", text.size()}, {"totalSize", total}, {"url", url}};
        version_["assets"] = index_id;
    }
    // The same string is hashed and written; formatting it differently in one place would break
    // the digest.
    const std::string text = version_.dump(2);
    const std::string sha1 = platform::sha1_hex(text);
    const std::string url = META + sha1 + "/" + version_id_ + ".json";
    put(url, text);
    // The other entry comes first and has no file behind it, so a reader has to choose by id and
    // not by position.
    manifest_ = {
        {"latest", {{"release", version_id_}, {"snapshot", version_id_}}},
        {"versions", Json::array({{{"id", "0.0-other"},
                                   {"type", "snapshot"},
                                   {"url", std::string(META) + std::string(40, '0') + "/0.0-other.json"},
                                   {"sha1", std::string(40, '0')},
                                   {"time", "2023-06-12T13:25:51+00:00"},
                                   {"releaseTime", "2023-06-12T13:25:51+00:00"},
                                   {"complianceLevel", 1}},
                                  {{"id", version_id_},
                                   {"type", version_.value("type", "release")},
                                   {"url", url},
                                   {"sha1", sha1},
                                   {"time", "2023-06-12T13:25:51+00:00"},
                                   {"releaseTime", "2023-06-12T13:25:51+00:00"},
                                   {"complianceLevel", 1}}})}};
    // Written last, so the version JSON it refers to is already in the folder.
    put(MANIFEST_URL, manifest_.dump());
}

// Counts what lies on disk, including files left from earlier versions of a changed document.
size_t Mirror::file_count() const
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        if (entry.is_regular_file())
            ++count;
    return count;
}

namespace
{

// Version JSON SHA-1, and PLATFORM -> runtime manifest SHA-1.
std::pair<std::string, std::map<std::string, std::string>> pins_of(const Json& manifest,
                                                                   const Json& runtime_index,
                                                                   const std::string& version_id,
                                                                   const std::string& component)
{
    // An unknown version leaves the first digest empty instead of throwing.
    std::pair<std::string, std::map<std::string, std::string>> pins;
    for (const auto& v : manifest.at("versions"))
        if (v.value("id", "") == version_id)
            pins.first = v.value("sha1", "");
    for (const auto& [platform_key, components] : runtime_index.items()) {
        const auto builds = components.find(component);
        // Only platforms with a build of this component are pinned, and the first build in the
        // list is used.
        if (builds != components.end() && builds->is_array() && !builds->empty())
            pins.second[platform_key] = (*builds)[0].at("manifest").value("sha1", "");
    }
    return pins;
}

struct FolderPins
{
    std::pair<std::string, std::map<std::string, std::string>> mojang;
    std::map<std::string, std::string> forge; // Forge version name -> its installer's SHA-1
};

std::vector<std::string> as_arguments(const FolderPins& pins, const std::string& version_id)
{
    std::vector<std::string> args{"--version-json-sha1", version_id + "=" + pins.mojang.first};
    for (const auto& [platform_key, sha1] : pins.mojang.second)
        args.insert(args.end(), {"--runtime-manifest-sha1", platform_key + "=" + sha1});
    for (const auto& [name, sha1] : pins.forge)
        args.insert(args.end(), {"--forge-installer-sha1", name + "=" + sha1});
    return args;
}

// Where a mirror folder keeps the file of a real URL.
fs::path file_of(const fs::path& root, const std::string& url)
{
    for (const auto& [host, folder] : mirrored_hosts())
        if (url.compare(0, host.size() + 1, host + "/") == 0)
            return platform::safe_join(root / folder, url.substr(host.size() + 1));
    throw std::invalid_argument("no mirrored host serves " + url);
}

} // namespace

ForgePin forge_pin_for(const fs::path& root, const std::string& version_id)
{
    ForgePin pin;
    const fs::path promotions =
        file_of(root, "https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json");
    if (fs::is_regular_file(promotions)) {
        const Json promos = Json::parse(platform::read_file(promotions)).value("promos", Json::object());
        pin.build = promos.value(version_id + "-recommended", promos.value(version_id + "-latest", ""));
    }
    if (!pin.build.empty()) {
        const std::string name = version_id + "-" + pin.build;
        const fs::path digest = file_of(root, "https://maven.minecraftforge.net/net/minecraftforge/forge/" +
                                                  name + "/forge-" + name + "-installer.jar.sha1");
        pin.sha1 = fs::is_regular_file(digest) ? platform::read_file(digest).substr(0, 40) : "";
        if (pin.sha1.empty())
            pin.build.clear();
    }
    return pin;
}

namespace
{

// Every Forge installer the folder publishes, by its version name, with the SHA-1 served beside it.
std::map<std::string, std::string> forge_installers_in(const fs::path& root)
{
    std::map<std::string, std::string> installers;
    const fs::path forge = root / "forge-maven/net/minecraftforge/forge";
    std::error_code ec;
    for (fs::directory_iterator it(forge, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = platform::path_utf8(it->path().filename());
        const fs::path digest = it->path() / platform::utf8_path("forge-" + name + "-installer.jar.sha1");
        if (fs::is_regular_file(digest))
            installers[name] = platform::read_file(digest).substr(0, 40);
    }
    return installers;
}

FolderPins pins_in_folder(const fs::path& root, const std::string& version_id, const std::string& component)
{
    auto read = [&](const std::string& url) { return Json::parse(platform::read_file(file_of(root, url))); };
    return {pins_of(read(MANIFEST_URL), read(RUNTIME_INDEX_URL), version_id, component),
            forge_installers_in(root)};
}

} // namespace

std::vector<std::string> Mirror::pin_arguments() const
{
    return as_arguments(
        {pins_of(manifest_, runtime_index_, version_id_, component_), forge_installers_in(root_)},
        version_id_);
}

// The component has to be the one the folder was built with; for another, no runtime options come
// out.
std::vector<std::string> pin_arguments_for(const fs::path& root, const std::string& version_id,
                                           const std::string& component)
{
    return as_arguments(pins_in_folder(root, version_id, component), version_id);
}

std::string pin_build_settings(const fs::path& root, const std::string& version_id,
                               const std::string& component)
{
    const FolderPins pins = pins_in_folder(root, version_id, component);
    std::string runtime;
    for (const auto& [platform_key, sha1] : pins.mojang.second)
        runtime += (runtime.empty() ? "" : ";") + platform_key + "=" + sha1;
    std::string settings =
        "VERSION_JSON_SHA1=" + pins.mojang.first + "\nRUNTIME_MANIFEST_SHA1S=" + runtime + "\n";
    const ForgePin forge = forge_pin_for(root, version_id);
    if (!forge.build.empty())
        settings += "FORGE_VERSION_PIN=" + forge.build + "\nFORGE_INSTALLER_SHA1=" + forge.sha1 + "\n";
    return settings;
}

} // namespace lorvane::mirror
