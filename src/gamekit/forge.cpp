/*
 * Installs a Forge version over a Minecraft version that is already in place, as one sequence
 * under a lock on the game folder. The installer jar comes first because it names the parent
 * version, the libraries and the processors; the libraries must be on disk before the processors
 * run. Registration under the Forge id closes the sequence, so an error on the way throws before
 * this run has written the version's JSON.
 */
#include "gamekit/forge.h"

#include "gamekit/leftovers.h"
#include "gamekit/progress.h"
#include "gamekit/version.h"

#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"
#include "platform/zip.h"

#include <stdexcept>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

namespace
{

// A folder for the installer's data files, removed again whatever happens.
struct ScratchFolder
{
    fs::path path;
    ~ScratchFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program during unwinding. A folder that was never created is no
        // error.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

void place_client_jar(const fs::path& game_dir, const std::string& parent_id, const std::string& id)
{
    const fs::path source = version_jar_path(game_dir, parent_id);
    const fs::path target = version_jar_path(game_dir, id);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        throw std::runtime_error(parent_id + " 클라이언트 파일이 설치되어 있지 않습니다 (" +
                                 platform::path_utf8(source) + " 없음).");
    const auto size = static_cast<long long>(fs::file_size(source, ec));
    // Compares content, not just presence, so a jar left from another build of the parent is
    // replaced.
    if (platform::file_matches(target, size, platform::file_hex_digest(source, platform::HashKind::sha1)))
        return;
    // An error here is not examined: without the folder, the link and the copy below fail too, and
    // the copy's error is the one thrown.
    fs::create_directories(target.parent_path(), ec);
    const fs::path temp = platform::temp_path_beside(target);
    ec.clear();
    // Linked under a temporary name because create_hard_link fails when its target exists, and an
    // outdated jar may be there. After a link both ids share one file's data, so neither jar may
    // be edited in place.
    fs::create_hard_link(source, temp, ec);
    if (ec) {
        // Hard links fail across file systems and on those that have none; a copy costs space but
        // serves the same purpose.
        ec.clear();
        if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec)) {
            platform::remove_quietly(temp);
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::copy, source, target, ec));
        }
    }
    platform::commit_file(temp, target);
}

void install_forge(const std::string& forge_version, const fs::path& game_dir_given,
                   const platform::ProgressCallbacks& callbacks, const Upstream& upstream_given,
                   const platform::OsInfo& os)
{
    // One pool of connections from the first request to the last.
    const Upstream upstream = upstream_given.with_connections();
    // Comes before the name is used in a path or URL.
    check_forge_name(forge_version);
    // Processors get absolute paths: they run in the launcher's working directory.
    const fs::path game_dir = fs::absolute(game_dir_given).lexically_normal();
    const fs::path libraries = game_dir / "libraries";
    // Held until the function returns or throws. Leftovers are cleared only after it is obtained,
    // so that files of an install still running are not mistaken for them.
    const platform::FolderLock claim = claim_game_dir(game_dir);
    remove_install_leftovers(game_dir);
    ProgressThrottle report(callbacks);

    report.status("Forge 설치 파일을 받는 중...");
    const fs::path installer = fetch_installer(forge_version, libraries, upstream, report);

    report.status("Forge 설치 정보를 읽는 중...");
    const platform::ZipReader zip(installer);
    const InstallerContents contents = read_installer(zip, forge_version);
    std::error_code ec;
    // Both the JSON and the jar are needed, and they are checked before any library is fetched.
    // With `ec`, a path that cannot be examined counts as not installed.
    if (!fs::is_regular_file(version_json_path(game_dir, contents.parent), ec) ||
        !fs::is_regular_file(version_jar_path(game_dir, contents.parent), ec))
        throw std::runtime_error("Forge " + forge_version + "에 필요한 마인크래프트 " + contents.parent +
                                 " 버전이 " + platform::path_utf8(game_dir) + "에 설치되어 있지 않습니다.");

    // Libraries: the installer's own copies first, then everything else in one batch.
    const LibraryPlan plan = plan_libraries(contents.profile, contents.version, zip, libraries, upstream, os);
    if (!plan.from_installer.empty()) {
        report.status("Forge 설치 파일의 라이브러리를 꺼내는 중...");
        take_from_installer(plan.from_installer, zip);
    }
    report.status("Forge 라이브러리를 확인하는 중...");
    upstream.download(plan.downloads, batch_progress(report, "Forge 라이브러리를 다운로드하는 중..."));
    report.flush();

    // The processors' inputs: the profile's data for the client side and the built-in values.
    const std::vector<const Json*> processors = client_processors(contents.profile);
    if (!processors.empty()) {
        report.status("Forge 설치 작업을 준비하는 중...");
        // Lives to the end of this block, also when a processor throws. The values may point into
        // this folder, so the processors must run inside the block.
        ScratchFolder scratch{platform::temp_path_beside(game_dir / "forge-installer-data")};
        ProcessorValues values =
            client_data_values(contents.profile, zip, libraries, scratch.path, forge_version);
        // Assigned after the profile's data is read, so these built-in values replace profile
        // entries with the same keys.
        values["SIDE"] = "client";
        values["MINECRAFT_JAR"] = platform::path_utf8(version_jar_path(game_dir, contents.parent));
        values["MINECRAFT_VERSION"] = contents.parent;
        values["ROOT"] = platform::path_utf8(game_dir);
        values["INSTALLER"] = platform::path_utf8(installer);
        values["LIBRARY_DIR"] = platform::path_utf8(libraries);
        // Chosen by the parent's id: the Forge version's JSON is not written yet at this point.
        const fs::path java = processor_java(game_dir, contents.parent, os);
        run_processors(processors, ProcessorContext{game_dir, libraries, java, values, os}, upstream, report);
    }

    // Last: the client jar under the Forge id, then the JSON that makes the listing name the version.
    report.status("Forge 버전을 등록하는 중...");
    place_client_jar(game_dir, contents.parent, contents.id);
    platform::write_file_atomic(version_json_path(game_dir, contents.id), contents.version_text);
    report.status("Forge " + contents.id + " 설치를 마쳤습니다.");
}

} // namespace lorvane::gamekit
