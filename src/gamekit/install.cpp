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
#include <stdexcept>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

namespace
{

// A download described by {url, sha1, size} in a version JSON.
platform::DownloadItem item_from(const Upstream& upstream, const Json& download, fs::path target,
                                 const std::string& what)
{
    platform::DownloadItem item;
    item.url = upstream.resolve(text_at(download, "url"));
    if (item.url.empty())
        throw std::runtime_error(what + ": 내려받을 주소가 없습니다.");
    item.sha1 = text_at(download, "sha1");
    item.size = size_at(download);
    item.target = std::move(target);
    return item;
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
    const fs::path libraries = game_dir / "libraries";

    // The manifest says where this version's JSON is and what its SHA-1 must be.
    report.status("버전 목록을 확인하는 중...");
    const Json manifest =
        fetch_object(upstream, upstream.manifest_url, "버전 목록", platform::VERSION_MANIFEST_LIMITS);
    const Json* entry = nullptr;
    if (manifest.contains("versions") && manifest["versions"].is_array())
        for (const auto& v : manifest["versions"])
            if (text_at(v, "id") == version) {
                entry = &v;
                break;
            }
    if (!entry)
        throw std::runtime_error("버전 목록에 " + version + " 버전이 없습니다.");

    report.status(version + " 버전 정보를 받는 중...");
    const fs::path json_path = version_json_path(game_dir, version);
    std::string json_sha1 = text_at(*entry, "sha1");
    // A pinned version installs from the JSON the build trusts, whatever the manifest says.
    const auto pinned = upstream.pins.version_json_sha1.find(version);
    if (pinned != upstream.pins.version_json_sha1.end()) {
        if (platform::lower_ascii(json_sha1) != pinned->second)
            throw std::runtime_error(
                "버전 목록을 믿을 수 없어 설치하지 않았습니다: " + version + " 버전 정보 파일의 SHA-1이 " +
                (json_sha1.empty() ? std::string("적혀 있지 않지만") : json_sha1 + "(으)로 적혀 있지만") +
                " 이 런처가 신뢰하는 값은 " + pinned->second + "입니다.");
        json_sha1 = pinned->second;
    }
    const std::string version_what = version + " 버전 정보 파일";
    std::string version_text;
    Json vj;
    if (!json_sha1.empty() && platform::file_matches(json_path, -1, json_sha1)) {
        version_text = platform::read_file(json_path);
        vj = parse_object(version_text, version_what);
    } else {
        vj = fetch_object(upstream, text_at(*entry, "url"), version_what, platform::VERSION_JSON_LIMITS,
                          json_sha1, &version_text);
    }

    // Plan every file before fetching any, so that a path that would leave its folder stops the
    // install before anything is written.
    std::vector<platform::DownloadItem> files;
    const Json downloads = vj.value("downloads", Json::object());
    if (downloads.is_object() && downloads.contains("client"))
        files.push_back(item_from(upstream, downloads["client"], version_jar_path(game_dir, version),
                                  version + " 클라이언트 파일"));
    const std::vector<LibraryFile> libs = select_libraries(vj, os);
    std::vector<LibraryFile> natives;
    for (const auto& lib : libs) {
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

    // The asset index and the runtime's file list come next, in one batch.
    std::vector<platform::DownloadItem> lists;
    const Json asset_index = vj.value("assetIndex", Json());
    std::string index_id;
    fs::path index_path;
    if (asset_index.is_object()) {
        index_id = text_at(asset_index, "id");
        check_plain_name(index_id, "에셋 목록 이름");
        index_path = game_dir / "assets" / "indexes" / platform::utf8_path(index_id + ".json");
        lists.push_back(within_cap(item_from(upstream, asset_index, index_path, "에셋 목록 " + index_id),
                                   platform::ASSET_INDEX_MAX_BYTES, "에셋 목록 " + index_id));
    }
    report.status("자바 런타임 정보를 확인하는 중...");
    std::optional<RuntimePlan> runtime;
    const std::string component = text_at(vj.value("javaVersion", Json::object()), "component");
    const std::string platform_key = platform::java_runtime_platform(os);
    if (!component.empty() && !platform_key.empty()) {
        check_plain_name(component, "Java 런타임 이름");
        const Json index = fetch_object(upstream, upstream.runtime_index_url, "Java 런타임 목록",
                                        platform::RUNTIME_INDEX_LIMITS);
        Json manifest_ref = runtime_manifest_ref(index, platform_key, component);
        // The pinned version's runtime is the one the build trusts for this platform: an index that
        // names another manifest, or none (which would leave the game to a Java found on the PATH),
        // is refused.
        if (pinned != upstream.pins.version_json_sha1.end()) {
            const auto runtime_pin = upstream.pins.runtime_manifest_sha1.find(platform_key);
            if (runtime_pin != upstream.pins.runtime_manifest_sha1.end()) {
                const std::string named = manifest_ref.is_object() ? text_at(manifest_ref, "sha1") : "";
                if (platform::lower_ascii(named) != runtime_pin->second)
                    throw std::runtime_error(
                        "Java 런타임 목록을 믿을 수 없어 설치하지 않았습니다: " + platform_key + "용 " +
                        component + " 파일 목록의 SHA-1이 " +
                        (named.empty() ? std::string("적혀 있지 않지만") : named + "(으)로 적혀 있지만") +
                        " 이 런처가 신뢰하는 값은 " + runtime_pin->second + "입니다.");
                manifest_ref["sha1"] = runtime_pin->second;
            }
        }
        mark_runtime_published(game_dir, component, platform_key, !manifest_ref.is_null());
        if (!manifest_ref.is_null()) {
            runtime.emplace();
            runtime->manifest_path = runtime_folder(game_dir, component, platform_key) / "manifest.json";
            const std::string what = "Java 런타임 " + component + " 파일 목록";
            lists.push_back(within_cap(item_from(upstream, manifest_ref, runtime->manifest_path, what),
                                       platform::RUNTIME_MANIFEST_MAX_BYTES, what));
        }
    }
    report.status("에셋 목록을 받는 중...");
    upstream.download(lists);

    AssetPlan assets;
    if (!index_path.empty()) {
        assets = plan_assets(parse_object(platform::read_file(index_path), "에셋 목록 " + index_id), index_id,
                             game_dir, upstream);
        files.insert(files.end(), assets.objects.begin(), assets.objects.end());
    }
    if (runtime) {
        const Json list = parse_object(platform::read_file(runtime->manifest_path),
                                       "Java 런타임 " + component + " 파일 목록");
        plan_runtime(*runtime, list, runtime_home(game_dir, component, platform_key), upstream);
        remove_stale_links(*runtime);
        files.insert(files.end(), runtime->files.begin(), runtime->files.end());
    }

    // Everything else in one batch, so the connections stay busy from first file to last.
    report.status("설치된 파일을 확인하는 중...");
    upstream.download(files, batch_progress(report, "게임 파일을 다운로드하는 중..."));
    report.flush();

    if (!natives.empty()) {
        report.status("네이티브 라이브러리를 푸는 중...");
        extract_natives(natives, libraries, game_dir / "versions" / platform::utf8_path(version) / "natives");
    }
    if (runtime) {
        report.status("자바 런타임을 구성하는 중...");
        finish_runtime(*runtime);
    }
    if (!assets.copies.empty()) {
        report.status("에셋을 배치하는 중...");
        copy_assets(assets.copies);
    }

    // Last: from now on the listing names the version.
    platform::write_file_atomic(json_path, version_text);
    report.status(version + " 버전 설치를 마쳤습니다.");
}

} // namespace lorvane::gamekit
