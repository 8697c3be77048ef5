#include "gamekit/install.h"

#include "gamekit/assets.h"
#include "gamekit/fetch.h"
#include "gamekit/json_fields.h"
#include "gamekit/leftovers.h"
#include "gamekit/natives.h"
#include "gamekit/progress.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"

#include "platform/download_engine.h"
#include "platform/files.h"
#include "platform/text.h"

#include <optional>
#include <set>
#include <stdexcept>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

namespace
{

// A JSON document with no published digest, fetched with others and parsed once, into `parsed`
// (which must outlive the fetch): one that does not parse is fetched again.
DocumentRequest json_request(const std::string& url, const std::string& what,
                             const platform::HttpLimits& limits, Json& parsed)
{
    return {url,
            what,
            {},
            [what, &parsed](const std::string& body) { parsed = parse_object(body, what); },
            limits};
}

// Where the files after the version JSON come from, beside the documents' host: their connections
// are opened while the first documents are fetched. Each host once, by its rewritten URL.
std::vector<std::string> origins_to_open(const Upstream& upstream)
{
    auto host_of = [](const std::string& url) {
        const platform::UrlParts parts = platform::split_url(url);
        return platform::lower_ascii(parts.host + ":" + parts.port);
    };
    std::set<std::string> hosts = {host_of(upstream.resolve(upstream.manifest_url)),
                                   host_of(upstream.resolve(upstream.runtime_index_url))};
    // Only hosts served from where the manifest is: all of them Mojang's, or all a mirror's. A host
    // a mirror leaves to Mojang is reached once a file of it is asked for, not before.
    const bool mirrored = upstream.resolve(upstream.manifest_url) != upstream.manifest_url;
    std::vector<std::string> origins;
    for (const std::string& url :
         {upstream.resources_url, std::string(LIBRARIES_URL), std::string(PISTON_DATA_URL)}) {
        const std::string real = upstream.resolve(url);
        if ((real != url) != mirrored)
            continue;
        if (hosts.insert(host_of(real + "/")).second)
            origins.push_back(real + "/");
    }
    return origins;
}

// A download described by {url, sha1, size} in a version JSON.
platform::DownloadItem item_from(const Upstream& upstream, const Json& download, fs::path target,
                                 const std::string& what)
{
    platform::DownloadItem item;
    item.url = upstream.resolve(text_at(download, "url"));
    if (item.url.empty())
        throw std::runtime_error(what + ": 내려받을 주소가 없습니다.");
    // Both may be absent: a missing sha1 stays empty and a missing size becomes -1. Only the
    // address is required here.
    item.sha1 = text_at(download, "sha1");
    item.size = size_at(download);
    item.target = std::move(target);
    return item;
}

// The refusal of a list whose SHA-1 for a file is not the one the build trusts for it.
std::runtime_error pin_refused(const std::string& list, const std::string& file, const std::string& named,
                               const std::string& trusted)
{
    return std::runtime_error(
        list + "을 믿을 수 없어 설치하지 않았습니다: " + file + "의 SHA-1이 " +
        (named.empty() ? std::string("적혀 있지 않지만") : named + "(으)로 적혀 있지만") +
        " 이 런처가 신뢰하는 값은 " + trusted + "입니다.");
}

// The manifest's entry for the version.
Json version_entry(const Json& manifest, const std::string& version)
{
    if (manifest.contains("versions") && manifest["versions"].is_array())
        for (const auto& v : manifest["versions"])
            if (text_at(v, "id") == version)
                return v;
    throw std::runtime_error("버전 목록에 " + version + " 버전이 없습니다.");
}

// The SHA-1 the version JSON must have. A pinned version installs from the JSON the build trusts,
// whatever the manifest says.
std::string version_json_sha1(const Upstream& upstream, const std::string& version, const Json& entry)
{
    const std::string listed = text_at(entry, "sha1");
    const auto pinned = upstream.pins.version_json_sha1.find(version);
    if (pinned == upstream.pins.version_json_sha1.end())
        return listed;
    if (platform::lower_ascii(listed) != pinned->second)
        throw pin_refused("버전 목록", version + " 버전 정보 파일", listed, pinned->second);
    return pinned->second;
}

// The version JSON, from the game folder when it is already there with the right SHA-1; its text
// goes to `text`.
Json load_version_json(const Upstream& upstream, const Json& entry, const fs::path& json_path,
                       const std::string& json_sha1, const std::string& what, std::string& text)
{
    if (!json_sha1.empty() && platform::file_matches(json_path, -1, json_sha1)) {
        text = platform::read_file(json_path);
        return parse_object(text, what);
    }
    return fetch_object(upstream, text_at(entry, "url"), what, platform::VERSION_JSON_LIMITS, json_sha1,
                        &text);
}

// The files the version JSON names itself (client, libraries, logging configuration) into `files`,
// and the native libraries to unpack into `natives`. A path that would leave its folder stops the
// install here, before anything is written.
void plan_version_files(const Upstream& upstream, const Json& vj, const platform::OsInfo& os,
                        const fs::path& game_dir, const std::string& version,
                        std::vector<platform::DownloadItem>& files, std::vector<LibraryFile>& natives)
{
    const fs::path libraries = game_dir / "libraries";
    const Json downloads = vj.value("downloads", Json::object());
    if (downloads.is_object() && downloads.contains("client"))
        files.push_back(item_from(upstream, downloads["client"], version_jar_path(game_dir, version),
                                  version + " 클라이언트 파일"));
    for (const auto& lib : select_libraries(vj, os)) {
        fs::path target;
        try {
            target = platform::safe_join(libraries, lib.path);
        } catch (const std::exception& e) {
            throw std::runtime_error("라이브러리 " + lib.name + "을(를) 받지 않았습니다. " + e.what());
        }
        if (lib.native)
            natives.push_back(lib);
        if (lib.url.empty())
            continue; // made by an installer, nothing to fetch
        if (!is_sha1(platform::lower_ascii(lib.sha1)))
            throw std::runtime_error(
                "라이브러리 " + lib.name +
                "을(를) 받지 않았습니다. 공개된 SHA-1 값이 없어 받은 파일을 확인할 수 없습니다.");
        platform::DownloadItem item;
        item.url = upstream.resolve(lib.url);
        item.sha1 = lib.sha1;
        item.size = lib.size;
        item.target = std::move(target);
        files.push_back(std::move(item));
    }
    const Json logging_file =
        vj.value("logging", Json::object()).value("client", Json::object()).value("file", Json());
    if (logging_file.is_object()) {
        const std::string id = text_at(logging_file, "id");
        check_plain_name(id, "로그 설정 파일");
        files.push_back(item_from(upstream, logging_file,
                                  game_dir / "assets" / "log_configs" / platform::utf8_path(id),
                                  "로그 설정 파일"));
    }
}

// The reference to the runtime's file list in the index. The pinned version's runtime is the one
// the build trusts for this platform: an index that names another manifest, or none (which would
// leave the game to a Java found on the PATH), is refused.
Json runtime_manifest(const Upstream& upstream, const Json& index, bool pinned,
                      const std::string& platform_key, const std::string& component)
{
    Json manifest_ref = runtime_manifest_ref(index, platform_key, component);
    if (!pinned)
        return manifest_ref;
    const auto runtime_pin = upstream.pins.runtime_manifest_sha1.find(platform_key);
    if (runtime_pin == upstream.pins.runtime_manifest_sha1.end())
        return manifest_ref;
    const std::string named = manifest_ref.is_object() ? text_at(manifest_ref, "sha1") : "";
    if (platform::lower_ascii(named) != runtime_pin->second)
        throw pin_refused("Java 런타임 목록", platform_key + "용 " + component + " 파일 목록", named,
                          runtime_pin->second);
    manifest_ref["sha1"] = runtime_pin->second;
    return manifest_ref;
}

// The lists whose files join the batch once each is in place and planned (the asset index and the
// runtime's file list), and what they planned. The files of the version JSON wait for every list,
// so that a path in a list that would leave its folder stops the install before any of them is
// written.
struct ListedFiles
{
    std::vector<platform::DownloadItem> lists;
    size_t lists_left = 0;
    AssetPlan assets;
    std::optional<RuntimePlan> runtime;

    // The files a list named, with the version JSON's own after the last list.
    std::vector<platform::DownloadItem> planned(std::vector<platform::DownloadItem> named,
                                                const std::vector<platform::DownloadItem>& files)
    {
        if (--lists_left == 0)
            named.insert(named.end(), files.begin(), files.end());
        return named;
    }
};

// The asset index into `listed`, when the version JSON names one.
void list_assets(ListedFiles& listed, const Upstream& upstream, const Json& vj, const fs::path& game_dir,
                 const std::vector<platform::DownloadItem>& files)
{
    const Json asset_index = vj.value("assetIndex", Json());
    if (!asset_index.is_object())
        return;
    const std::string index_id = text_at(asset_index, "id");
    check_plain_name(index_id, "에셋 목록 이름");
    const fs::path index_path = game_dir / "assets" / "indexes" / platform::utf8_path(index_id + ".json");
    platform::DownloadItem list =
        within_cap(item_from(upstream, asset_index, index_path, "에셋 목록 " + index_id),
                   platform::ASSET_INDEX_MAX_BYTES, "에셋 목록 " + index_id);
    list.then = [&listed, &upstream, &game_dir, &files, index_path, index_id] {
        listed.assets = plan_assets(parse_object(platform::read_file(index_path), "에셋 목록 " + index_id),
                                    index_id, game_dir, upstream);
        return listed.planned(listed.assets.objects, files);
    };
    listed.lists.push_back(std::move(list));
}

// The runtime's file list into `listed`, when the version JSON names a runtime this platform has.
// `index_result` is the runtime index's fetch from the first round trip, `index` what it parsed to.
void list_runtime(ListedFiles& listed, const Upstream& upstream, const Json& vj, const fs::path& game_dir,
                  const DocumentResult& index_result, const Json& index, bool pinned,
                  const std::string& platform_key, const std::vector<platform::DownloadItem>& files)
{
    const std::string component = text_at(vj.value("javaVersion", Json::object()), "component");
    if (component.empty() || platform_key.empty())
        return;
    check_plain_name(component, "Java 런타임 이름");
    if (index_result.error)
        std::rethrow_exception(index_result.error);
    const Json manifest_ref = runtime_manifest(upstream, index, pinned, platform_key, component);
    mark_runtime_published(game_dir, component, platform_key, !manifest_ref.is_null());
    if (manifest_ref.is_null())
        return;
    std::optional<RuntimePlan>& runtime = listed.runtime;
    runtime.emplace();
    runtime->manifest_path = runtime_folder(game_dir, component, platform_key) / "manifest.json";
    const std::string what = "Java 런타임 " + component + " 파일 목록";
    platform::DownloadItem list = within_cap(item_from(upstream, manifest_ref, runtime->manifest_path, what),
                                             platform::RUNTIME_MANIFEST_MAX_BYTES, what);
    list.then = [&listed, &upstream, &game_dir, &files, component, platform_key, what] {
        RuntimePlan& plan = *listed.runtime;
        const Json files_list = parse_object(platform::read_file(plan.manifest_path), what);
        plan_runtime(plan, files_list, runtime_home(game_dir, component, platform_key), upstream);
        remove_stale_links(plan);
        return listed.planned(plan.files, files);
    };
    listed.lists.push_back(std::move(list));
}

// What the batch left to be put in place: natives unpacked, the runtime's links and modes, the
// assets copied to their old layout.
void place_files(ProgressThrottle& report, const std::vector<LibraryFile>& natives, const ListedFiles& listed,
                 const fs::path& game_dir, const std::string& version)
{
    if (!natives.empty()) {
        report.status("네이티브 라이브러리를 푸는 중...");
        extract_natives(natives, game_dir / "libraries",
                        game_dir / "versions" / platform::utf8_path(version) / "natives");
    }
    if (listed.runtime) {
        report.status("자바 런타임을 구성하는 중...");
        finish_runtime(*listed.runtime);
    }
    if (!listed.assets.copies.empty()) {
        report.status("에셋을 배치하는 중...");
        copy_assets(listed.assets.copies);
    }
}

} // namespace

void install_vanilla(const std::string& version, const fs::path& game_dir,
                     const platform::ProgressCallbacks& callbacks, const Upstream& upstream_given,
                     const platform::OsInfo& os)
{
    // One pool of connections from the first request to the last.
    const Upstream upstream = upstream_given.with_connections();
    check_version_id(version);
    const platform::FolderLock claim = claim_game_dir(game_dir);
    remove_install_leftovers(game_dir);
    ProgressThrottle report(callbacks);

    // The manifest says where this version's JSON is and what its SHA-1 must be. The Java runtime
    // index needs nothing before it: it comes in the same round trip, and the connections of the
    // hosts the files come from are opened meanwhile.
    report.status("버전 목록을 확인하는 중...");
    const std::string platform_key = platform::java_runtime_platform(os);
    Json manifest;
    Json runtime_index;
    std::vector<DocumentRequest> first = {
        json_request(upstream.manifest_url, "버전 목록", platform::VERSION_MANIFEST_LIMITS, manifest)};
    if (!platform_key.empty())
        first.push_back(json_request(upstream.runtime_index_url, "Java 런타임 목록",
                                     platform::RUNTIME_INDEX_LIMITS, runtime_index));
    std::vector<DocumentResult> first_results = fetch_documents(upstream, first, origins_to_open(upstream));
    if (first_results[0].error)
        std::rethrow_exception(first_results[0].error);
    const Json entry = version_entry(manifest, version);

    report.status(version + " 버전 정보를 받는 중...");
    const fs::path json_path = version_json_path(game_dir, version);
    const std::string json_sha1 = version_json_sha1(upstream, version, entry);
    const bool pinned = upstream.pins.version_json_sha1.count(version) != 0;
    std::string version_text;
    const Json vj =
        load_version_json(upstream, entry, json_path, json_sha1, version + " 버전 정보 파일", version_text);

    // Plan every file before fetching any, so that a path that would leave its folder stops the
    // install before anything is written.
    std::vector<platform::DownloadItem> files;
    std::vector<LibraryFile> natives;
    plan_version_files(upstream, vj, os, game_dir, version, files, natives);
    ListedFiles listed;
    list_assets(listed, upstream, vj, game_dir, files);
    if (first_results.size() > 1)
        list_runtime(listed, upstream, vj, game_dir, first_results[1], runtime_index, pinned, platform_key,
                     files);

    // Everything in one batch, so the connections stay busy from first file to last.
    report.status("설치된 파일을 확인하는 중...");
    listed.lists_left = listed.lists.size();
    upstream.download(listed.lists.empty() ? files : listed.lists,
                      batch_progress(report, "게임 파일을 다운로드하는 중..."));
    report.flush();
    place_files(report, natives, listed, game_dir, version);

    // Last: from now on the listing names the version.
    platform::write_file_atomic(json_path, version_text);
    report.status(version + " 버전 설치를 마쳤습니다.");
}

} // namespace lorvane::gamekit
