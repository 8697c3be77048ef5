/*
 * Turns a Forge version name into a verified installer jar, then into the contents and library
 * plan that the install works from. The jar is fetched or reused first; its profile and version
 * JSON are read and cross-checked, and both feed the plan. The plan splits libraries by source:
 * those inside the jar are unpacked here, the others are left as download items for the caller.
 * Planning writes nothing to disk.
 */
#include "gamekit/forge_installer.h"

#include "gamekit/fetch.h"
#include "gamekit/forge_lookup.h"

#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"

#include <cctype>
#include <stdexcept>
#include <unordered_set>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

std::string forge_installer_url(const std::string& name)
{
    check_forge_name(name);
    // The name appears twice: "1.20.1-47.4.10" gives the folder 1.20.1-47.4.10 and the file
    // forge-1.20.1-47.4.10-installer.jar.
    return std::string(FORGE_MAVEN_URL) + "/net/minecraftforge/forge/" + name + "/forge-" + name +
           "-installer.jar";
}

fs::path fetch_installer(const std::string& name, const fs::path& libraries, const Upstream& upstream,
                         ProgressThrottle& report)
{
    const fs::path installer = libraries / "net" / "minecraftforge" / "forge" / platform::utf8_path(name) /
                               platform::utf8_path("forge-" + name + "-installer.jar");
    fs::path digest_file = installer;
    // Appended, not substituted for the extension, so the name ends in "-installer.jar.sha1".
    digest_file += ".sha1";
    // A pinned installer is the one the build trusts: the server's digest is not asked for.
    const auto pinned = upstream.pins.forge_installer_sha1.find(name);
    const bool is_pinned = pinned != upstream.pins.forge_installer_sha1.end();
    std::error_code ec;
    // The size is passed as -1 because none is known; the digest decides. With a pin, the digest
    // file is not consulted, as it may describe a jar fetched without that pin. A jar that fails
    // the pin is downloaded again.
    if (is_pinned && platform::file_matches(installer, -1, pinned->second))
        return installer;
    if (!is_pinned && fs::is_regular_file(digest_file, ec)) {
        // A kept file that is short or malformed fails is_sha1 and leads to a new fetch, not an
        // error.
        const std::string kept = platform::lower_ascii(platform::read_file(digest_file).substr(0, 40));
        if (is_sha1(kept) && platform::file_matches(installer, -1, kept))
            return installer;
    }
    const std::string url = forge_installer_url(name);
    // The file holds the digest, possibly followed by white space and a file name.
    auto digest_in = [&](const std::string& published) {
        const size_t start = published.find_first_not_of(" \t\r\n");
        const std::string sha1 =
            start == std::string::npos ? std::string() : platform::lower_ascii(published.substr(start, 40));
        // For a blank body `start` is npos, but `sha1` is then empty and the first test ends the
        // condition before `start + 40` is computed. The character after the digest must be white
        // space: a 64-digit digest would otherwise pass as its first 40 digits.
        if (!is_sha1(sha1) || (published.size() > start + 40 &&
                               !std::isspace(static_cast<unsigned char>(published[start + 40]))))
            throw std::runtime_error("Forge " + name +
                                     " 설치 파일의 SHA-1 값으로 받은 내용이 SHA-1 형식이 아닙니다 (" +
                                     upstream.resolve(url) + ".sha1).");
        return sha1;
    };
    const std::string sha1 =
        is_pinned ? pinned->second
                  : digest_in(fetch_document(
                        upstream, url + ".sha1", "Forge " + name + " 설치 파일의 SHA-1 값", {},
                        [&](const std::string& published) { digest_in(published); }, DIGEST_LIMITS));
    platform::DownloadItem item;
    item.url = upstream.resolve(url);
    item.sha1 = sha1;
    item.target = installer;
    item.max_size = platform::FORGE_INSTALLER_MAX_BYTES; // no size is published
    upstream.download({item}, [&report](const platform::DownloadProgress& p) {
        report.maximum(p.bytes_total); // 0 while the size is unknown: no bar rather than a wrong one
        if (p.bytes_total > 0)
            report.progress(p.bytes_done);
    });
    report.flush();
    // Written only after the download has succeeded. If the run stops between the two, the next
    // unpinned one finds no digest for the new jar and asks the server again. A pinned digest is
    // kept as well, which lets a later run without the pin reuse the jar.
    platform::write_file_atomic(digest_file, sha1 + "\n");
    return installer;
}

InstallerContents read_installer(const platform::ZipReader& zip, const std::string& name)
{
    InstallerContents contents;
    const std::string what = "Forge " + name + " 설치 파일";
    if (!zip.contains("install_profile.json"))
        throw std::runtime_error(what + " 안에 install_profile.json이 없습니다.");
    contents.profile = parse_object(zip.read("install_profile.json", platform::INSTALL_PROFILE_MAX_BYTES),
                                    what + "의 install_profile.json");
    // An empty "processors" array is accepted; only a missing key marks the old format.
    if (contents.profile.contains("versionInfo") || !contents.profile.contains("processors"))
        throw std::runtime_error(what + "은 지원하지 않는 옛 형식입니다 (processors 없음).");
    const Json json_ref = contents.profile.value("json", Json());
    // A missing or non-string "json" falls back to the usual entry name.
    std::string json_entry =
        json_ref.is_string() ? json_ref.get<std::string>() : std::string("/version.json");
    // Zip entry names carry no leading slash, so "/version.json" is looked up as "version.json".
    if (json_entry.starts_with('/'))
        json_entry.erase(0, 1);
    if (!zip.contains(json_entry))
        throw std::runtime_error(what + " 안에 " + json_entry + " 항목이 없습니다.");
    contents.version_text = zip.read(json_entry, platform::VERSION_JSON_LIMITS.max_body);
    contents.version = parse_object(contents.version_text, what + "의 " + json_entry);
    contents.id = text_at(contents.version, "id");
    // The id becomes a folder and file name under versions/, so it is checked before anyone builds
    // a path from it. The parent's id gets the same check below.
    check_version_id(contents.id);
    contents.parent = text_at(contents.version, "inheritsFrom");
    const std::string minecraft = text_at(contents.profile, "minecraft");
    if (contents.parent.empty())
        throw std::runtime_error(what + "의 " + contents.id +
                                 " 버전이 상속할 마인크래프트 버전(inheritsFrom)을 "
                                 "밝히지 않습니다.");
    // A profile that names no Minecraft version is let through; inheritsFrom alone then decides.
    if (!minecraft.empty() && minecraft != contents.parent)
        throw std::runtime_error(what + "은 마인크래프트 " + minecraft + "용인데, 그 버전은 " +
                                 contents.parent + " 버전을 상속합니다.");
    check_version_id(contents.parent);
    // Its JSON would be written over that of the Minecraft version it needs, which would then
    // inherit from itself.
    if (contents.id == contents.parent)
        throw std::runtime_error(what + "의 " + contents.id +
                                 " 버전이 상속하는 마인크래프트 버전과 이름이 같습니다.");
    return contents;
}

LibraryPlan plan_libraries(const Json& profile, const Json& version, const platform::ZipReader& zip,
                           const fs::path& libraries, const Upstream& upstream, const platform::OsInfo& os)
{
    LibraryPlan plan;
    std::unordered_set<std::string> planned;
    std::vector<LibraryFile> all = select_libraries(profile, os);
    const std::vector<LibraryFile> more = select_libraries(version, os);
    // Profile libraries go first, so they win when the version lists the same path.
    all.insert(all.end(), more.begin(), more.end());
    for (auto& lib : all) {
        fs::path target;
        try {
            // lib.path comes from the installer's JSON; safe_join throws for one that would lead
            // outside `libraries`.
            target = platform::safe_join(libraries, lib.path);
        } catch (const std::exception& e) {
            throw std::runtime_error("Forge 라이브러리 " + lib.name + "을(를) 받지 않았습니다. " + e.what());
        }
        // Duplicates are recognised by target path, not library name, so two names for one file
        // give one entry. The path is claimed before a source is looked for: the first entry
        // decides where the file comes from.
        if (!planned.insert(platform::path_utf8(target)).second)
            continue;
        if (zip.contains("maven/" + lib.path)) {
            plan.from_installer.emplace_back(std::move(lib), std::move(target));
        } else if (!lib.url.empty()) {
            // Only downloads must have a digest; a copy inside the installer may come without one,
            // since the jar itself was verified.
            if (lib.sha1.empty())
                throw std::runtime_error("Forge 라이브러리 " + lib.name +
                                         ": 공개된 SHA-1 값이 없어 검증할 수 없으므로 받지 않았습니다.");
            platform::DownloadItem item;
            item.url = upstream.resolve(lib.url);
            item.sha1 = platform::lower_ascii(lib.sha1);
            item.size = lib.size;
            item.target = std::move(target);
            plan.downloads.push_back(std::move(item));
        }
    }
    return plan;
}

void take_from_installer(const std::vector<std::pair<LibraryFile, fs::path>>& libs,
                         const platform::ZipReader& zip)
{
    for (const auto& [lib, target] : libs) {
        const std::string sha1 = platform::lower_ascii(lib.sha1);
        // Without a published SHA-1 the file on disk cannot be judged, so it is written again on
        // every run.
        if (!sha1.empty() && platform::file_matches(target, lib.size, sha1))
            continue;
        const std::string content = zip.read("maven/" + lib.path);
        // Checked in memory before writing, so a refused copy never replaces the file in place. A
        // negative size means none was published and skips that test.
        if ((!sha1.empty() && platform::sha1_hex(content) != sha1) ||
            (lib.size >= 0 && static_cast<long long>(content.size()) != lib.size))
            throw std::runtime_error("Forge 설치 파일에 든 " + lib.name + "이(가) 공개된 " +
                                     (sha1.empty() ? std::string("크기") : "SHA-1 값(" + sha1 + ")") +
                                     "과 다릅니다.");
        platform::write_file_atomic(target, content);
    }
}

} // namespace lorvane::gamekit
