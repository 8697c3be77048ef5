/*
 * Runs whole installs of version 1.20.1 against a local server and checks the files on disk, the
 * requests the server saw and the text of failures. The install tests share one path: change the
 * mirror's documents or inject faults, call install_vanilla, then inspect the game folder and the
 * request record. Changes to the mirror must come before the install they are meant for, and the
 * request record is cleared where a later install is counted separately. Tests that loop over
 * cases build a new server and folder per case, so files from one case cannot satisfy the next.
 * The last tests need no server and cover the listing of versions, URL rewriting and the progress
 * throttle.
 */
#include "gamekit/gamekit.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"

#include "gamekit/progress.h"
#include "local_upstream.h"
#include "platform/download_engine.h"
#include "platform/files.h"
#include "platform/transfer_limits.h"
#include "support/korean_text.h"
#include "support/progress_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace lorvane;
using gamekit::Json;
using mirror::Fault;
using platform::CpuArch;
using platform::OsFamily;
using platform::OsInfo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

// Passed explicitly, so library rules and the choice of runtime do not depend on the machine
// running the tests. With x64 the runtime is stored under "linux"; the x86 variant used further
// down gives "linux-i386".
const OsInfo LINUX{OsFamily::linux, CpuArch::x64, "6.1.0"};

// Neither MinGW's standard library (its std::filesystem::create_symlink is not implemented) nor
// Wine (its CreateSymbolicLinkW makes nothing) can make a symbolic link, and Mojang's Windows
// runtimes hold none. On Windows the Linux runtime these tests install is therefore served without
// its links; the refusal of a bad link, which comes before anything is made, is tested everywhere.
#ifdef _WIN32
constexpr bool LINKS_ARE_MADE = false;
#else
// A constant rather than a macro: the branches that deal with links still compile on Windows and
// are just not taken.
constexpr bool LINKS_ARE_MADE = true;
#endif

// Where links cannot be made, serves the Linux runtime without them.
void serve_runtime_links_if_made(mirror::Mirror& files)
{
    if (LINKS_ARE_MADE)
        return;
    // Works on a copy and hands it back through the setter, which also brings the runtime index in
    // line with the changed manifest. Editing the copy alone would change nothing that is served.
    Json manifest = files.runtime_manifest("linux");
    // erase returns the iterator after the removed entry, so the loop has no increment of its own;
    // one would skip an entry or step from an invalid iterator. An entry without a "type" reads as
    // "" and is kept.
    for (auto it = manifest["files"].begin(); it != manifest["files"].end();)
        it = it.value().value("type", "") == "link" ? manifest["files"].erase(it) : std::next(it);
    files.set_runtime_manifest("linux", manifest);
}

// gtest builds a new fixture for each test, so every test here starts with its own server, mirror
// data and empty game folder.
class InstallTest : public ::testing::Test
{
protected:
    // The member is constructed before this body runs. The links have to go before the first
    // install reads the manifest.
    InstallTest() { serve_runtime_links_if_made(*local.files); }

    // An exception is let through, and gtest then reports the test as failed, so callers that
    // expect success need no check of their own.
    void install(const platform::ProgressCallbacks& callbacks = {}, const OsInfo& os = LINUX)
    {
        gamekit::install_vanilla("1.20.1", local.game, callbacks, local.upstream, os);
    }

    // Runs an install that must fail; returns its message.
    std::string failed_install()
    {
        try {
            install();
        } catch (const std::exception& e) {
            return e.what();
        }
        // ADD_FAILURE records the failure and carries on; FAIL would return without a value, which
        // does not compile in a function that returns a string. The empty message then fails the
        // caller's text checks too.
        ADD_FAILURE() << "the install did not fail";
        return {};
    }

    // Every file under the outer folder other than the game directory, and temporary files anywhere.
    std::vector<std::string> strays() const
    {
        std::vector<std::string> found;
        // The iterator does not follow directory links by default, so a runtime link is looked at
        // but not entered.
        for (const auto& e : fs::recursive_directory_iterator(local.outer)) {
            const std::string path = e.path().string();
            // Appending "" adds a trailing separator. Without it a sibling such as "game-old"
            // would share the prefix of "game" and pass as inside. The game folder itself has no
            // such separator, hence the second comparison.
            if (!path.starts_with((local.game / "").string()) && e.path() != local.game)
                found.push_back(path);
            else if (platform::is_temp_name(e.path()))
                found.push_back(path);
        }
        return found;
    }

    // True as soon as one version of any id is listed. The tests use it as the sign of a finished
    // install, since listing depends on the version JSON.
    bool listed() const { return !gamekit::list_installed_versions(local.game).empty(); }

    test::LocalUpstream local;
};

// Follows one clean install from the files to the requests, the progress and the listing, then
// installs again into the same folder to see what is asked for a second time.
TEST_F(InstallTest, WholeInstallThenASecondOneFetchesNoFile)
{
    test::ProgressRecorder recorder;
    install(recorder.callbacks());
    const fs::path& game = local.game;
    // Sizes and digests are taken from the mirror's own data, so the test needs no fixed hashes
    // and follows changes to the mirror's content.
    const Json& version = local.files->version_json();

    EXPECT_TRUE(platform::file_matches(game / "versions/1.20.1/1.20.1.jar",
                                       version["downloads"]["client"]["size"],
                                       version["downloads"]["client"]["sha1"]));
    // Compared byte for byte: saving a parsed and rewritten copy would fail here, and would no
    // longer match the published SHA-1. The entry at index 1 of the mirror's list has to be
    // 1.20.1.
    EXPECT_EQ(platform::read_file(game / "versions/1.20.1/1.20.1.json"),
              platform::read_file(local.files->local_path(local.files->manifest()["versions"][1]["url"])));
    // Libraries by the Linux rules, natives unpacked without META-INF.
    EXPECT_TRUE(fs::exists(game / "libraries/com/example/common/1.0/common-1.0.jar"));
    EXPECT_TRUE(fs::exists(game / "libraries/com/example/linux-only/1.0/linux-only-1.0.jar"));
    EXPECT_TRUE(fs::exists(game / "libraries/com/example/not-osx/1.0/not-osx-1.0.jar"));
    // Looks for the library's folder rather than its jar, so even an empty folder made for an
    // excluded library fails.
    EXPECT_FALSE(fs::exists(game / "libraries/com/example/windows-only"));
    EXPECT_TRUE(
        fs::exists(game / "versions/1.20.1/natives/native-lwjgl-platform-2.9.4-natives-linux.jar.so"));
    EXPECT_FALSE(fs::exists(game / "versions/1.20.1/natives/META-INF"));
    // Assets: the index and each object once.
    const Json& objects = local.files->asset_index()["objects"];
    // Objects are stored by hash under a folder named by its first two digits: a hash beginning
    // "ab12" goes to objects/ab/ab12... Two names with one hash therefore check the same file
    // twice, which does no harm.
    for (const auto& [name, object] : objects.items()) {
        const std::string hash = object["hash"];
        EXPECT_TRUE(
            platform::file_matches(game / "assets/objects" / hash.substr(0, 2) / hash, object["size"], hash))
            << name;
    }
    EXPECT_TRUE(fs::exists(game / "assets/indexes/synthetic.json"));
    EXPECT_TRUE(fs::exists(game / "assets/log_configs/client-1.12.xml"));
    // The runtime: files, execute bits (Windows has none: a program runs by its name's extension),
    // directories, links.
    const fs::path home = game / "runtime/java-runtime-gamma/linux/java-runtime-gamma";
    EXPECT_TRUE(fs::is_regular_file(home / "bin/java"));
#ifndef _WIN32
    EXPECT_NE(fs::status(home / "bin/java").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(home / "conf/LICENSE").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    if (LINKS_ARE_MADE) {
        // is_symlink looks at the link itself, and read_symlink returns its stored text, which
        // must be the relative target unchanged. From legal/java.base, "../../conf/LICENSE" climbs
        // to the runtime's root and down into conf; reading through the link then proves that it
        // resolves.
        EXPECT_TRUE(fs::is_symlink(home / "legal/java.base/LICENSE"));
        EXPECT_EQ(fs::read_symlink(home / "legal/java.base/LICENSE"), "../../conf/LICENSE");
        EXPECT_EQ(platform::read_file(home / "legal/java.base/LICENSE"),
                  platform::read_file(home / "conf/LICENSE"));
    }
    EXPECT_TRUE(fs::is_directory(home / "legal"));
    EXPECT_TRUE(strays().empty());

    // Each object was asked for once: the duplicate name shares its hash.
    const size_t first_run_requests = local.server->request_count();
    // The server's counter and its list of paths must agree, or the search for duplicates below
    // would work on an incomplete list.
    EXPECT_EQ(first_run_requests, local.server->requested_paths().size());
    std::vector<std::string> paths = local.server->requested_paths();
    // adjacent_find compares neighbours only, so a repeated path is found only once sorting has
    // put its copies side by side.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a file was fetched twice";

    // Progress: phases in Korean, the download's maximum first, then throttled counts up to it.
    EXPECT_EQ(recorder.statuses.front(), "버전 목록을 확인하는 중...");
    EXPECT_NE(std::find(recorder.statuses.begin(), recorder.statuses.end(), "게임 파일을 다운로드하는 중..."),
              recorder.statuses.end());
    EXPECT_EQ(recorder.statuses.back(), "1.20.1 버전 설치를 마쳤습니다.");
    // ASSERT rather than EXPECT, because back() on an empty vector below would be undefined
    // behaviour.
    ASSERT_FALSE(recorder.maxima.empty());
    ASSERT_FALSE(recorder.progress.empty());
    // The throttle may hold values back while files arrive, so this shows that the final one still
    // gets through and the bar ends full.
    EXPECT_EQ(recorder.progress.back(), recorder.maxima.back());
    for (size_t i = 1; i < recorder.progress.size(); ++i)
        EXPECT_LE(recorder.progress[i - 1], recorder.progress[i]);

    // Listed, and a second install fetches only the two lists that carry no digest.
    ASSERT_EQ(gamekit::list_installed_versions(game).size(), 1u);
    EXPECT_EQ(gamekit::list_installed_versions(game)[0].id, "1.20.1");
    local.server->clear_requests();
    install();
    std::vector<std::string> second = local.server->requested_paths();
    std::sort(second.begin(), second.end());
    // The version JSON is absent because the version list publishes its SHA-1, so the copy on disk
    // can be checked without a request. The expectations are original URLs, turned into the
    // server's paths by served_path.
    std::vector<std::string> expected = {local.served_path(gamekit::MANIFEST_URL),
                                         local.served_path(gamekit::RUNTIME_INDEX_URL)};
    // Both sides are sorted because the order of the requests is not part of what is tested.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(second, expected);

    // The installed version starts with the installed runtime.
    const auto command = gamekit::build_command("1.20.1", game, {"Steve", "u", "t", {}, {}}, LINUX);
    // The first element is the program to run. build_command works out the Java path by itself, so
    // this ties its idea of the runtime's place to where the installer put it; both must be in
    // normal form to compare as text.
    EXPECT_EQ(command.front(), (home / "bin/java").lexically_normal().string());
}

TEST_F(InstallTest, AnInterruptedInstallResumesWithWhatIsMissing)
{
    install();
    // As if killed midway: the version JSON not yet written, some files missing, a temporary left.
    const fs::path game = local.game;
    // This removal alone takes the version off the list. The installer writes the JSON after the
    // other files for that reason: a listed version is a complete one.
    fs::remove(game / "versions/1.20.1/1.20.1.json");
    fs::remove(game / "libraries/com/example/common/1.0/common-1.0.jar");
    fs::remove(game / "versions/1.20.1/1.20.1.jar");
    // Half a jar under a temporary name must not be taken for the jar, which still has to be among
    // the five requests below.
    platform::write_file_atomic(platform::temp_path_beside(game / "versions/1.20.1/1.20.1.jar"), "half");
    EXPECT_FALSE(listed());
    local.server->clear_requests();
    install();
    EXPECT_TRUE(listed());
    // Manifest, version JSON, runtime index, and the two missing files.
    EXPECT_EQ(local.server->request_count(), 5u);
    EXPECT_TRUE(fs::exists(game / "libraries/com/example/common/1.0/common-1.0.jar"));
}

TEST_F(InstallTest, TransientFaultsAreRetriedAndTheInstallSucceeds)
{
    const Json& version = local.files->version_json();
    const std::string jar = local.served_path(version["downloads"]["client"]["url"]);
    const std::string lib = local.served_path(version["libraries"][0]["downloads"]["artifact"]["url"]);
    const std::string manifest = local.served_path(gamekit::MANIFEST_URL);
    // Three faults on three documents: two have a published digest and the version list has none,
    // so retrying is shown to work with and without one.
    local.server->inject(jar, Fault::cut_once);
    local.server->inject(lib, Fault::corrupt_once);
    local.server->inject(manifest, Fault::unavailable_once);
    install();
    EXPECT_TRUE(listed());
    // Two requests mean the faulty answer and one good one. A count of one would mean the fault
    // was never met, and three a needless repeat.
    EXPECT_EQ(local.server->request_count(jar), 2u);
    EXPECT_EQ(local.server->request_count(lib), 2u);
    EXPECT_EQ(local.server->request_count(manifest), 2u);
    EXPECT_TRUE(strays().empty());
}

TEST_F(InstallTest, AFileThatStaysCorruptFailsTheInstallCleanly)
{
    const Json& lib = local.files->version_json()["libraries"][0]["downloads"]["artifact"];
    // Unlike the faults that happen once, this one outlasts the retries, so the digest check has
    // to end the install.
    local.server->inject(local.served_path(lib["url"]), Fault::corrupt_always);
    const std::string message = failed_install();
    // The message must name both the file and the reason, here the library's path and the digest
    // that did not match.
    EXPECT_NE(message.find(lib["path"].get<std::string>()), std::string::npos) << message;
    EXPECT_NE(message.find("SHA-1"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(local.game / "libraries" / lib["path"].get<std::string>()));
    // The version JSON had been fetched by then, since it is what names the library, but it must
    // not be left where it would make the broken install listed.
    EXPECT_FALSE(fs::exists(local.game / "versions/1.20.1/1.20.1.json"));
    EXPECT_FALSE(listed());
    EXPECT_TRUE(strays().empty());
}

TEST_F(InstallTest, PathsFromRemoteDataThatLeaveTheirFolderAreRefused)
{
    // poison alters one document on a new mirror before the install, and message is a fragment
    // that must occur in the exception's text. Matching the text ensures the install failed for
    // the intended reason and not for some side effect of the change.
    struct Case
    {
        const char* name;
        std::function<void(mirror::Mirror&)> poison;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"library path",
         [](mirror::Mirror& m) {
             Json v = m.version_json();
             // Joined to game/libraries, the first ".." reaches the game folder, the second its
             // parent, and the third goes above that.
             v["libraries"][0]["downloads"]["artifact"]["path"] = "../../../evil.jar";
             m.set_version_json(v);
         },
         "을(를) 받지 않았습니다. 받아들일 수 없는 경로입니다"},
        {"absolute library path",
         [](mirror::Mirror& m) {
             Json v = m.version_json();
             // Joining an absolute path with fs::path's / discards the folder on the left, so this
             // would land in /tmp without a single "..".
             v["libraries"][1]["downloads"]["artifact"]["path"] = "/tmp/evil.jar";
             m.set_version_json(v);
         },
         "을(를) 받지 않았습니다. 받아들일 수 없는 경로입니다"},
        {"asset hash",
         [](mirror::Mirror& m) {
             Json index = m.asset_index();
             // A hash becomes both a folder and a file name: its first two characters here are
             // "..", so an unchecked value would climb out of assets/objects.
             index["objects"]["bad"] = {{"hash", "../../../../evil"}, {"size", 3}};
             m.set_asset_index(index);
         },
         "에셋 \"bad\"을(를) 받지 않았습니다: \"../../../../evil\"은(는) SHA-1 값이 아닙니다."},
        {"virtual asset name",
         [](mirror::Mirror& m) {
             Json index = m.asset_index();
             // With this flag the asset names become paths of copies, so a name has to be checked
             // as well as a hash. The bad name borrows a valid object, leaving the name as the one
             // thing to refuse.
             index["virtual"] = true;
             index["objects"]["../../../../evil.png"] = index["objects"].begin().value();
             m.set_asset_index(index);
         },
         "에셋 \"../../../../evil.png\"을(를) 받지 않았습니다. 받아들일 수 없는 경로입니다"},
        {"runtime link",
         [](mirror::Mirror& m) {
             Json manifest = m.runtime_manifest("linux");
             // A link's target counts from the folder that holds the link: from lib the first ".."
             // is the runtime's root, and the second is already outside.
             manifest["files"]["lib/escape"] = {{"type", "link"}, {"target", "../../../../../../.."}};
             m.set_runtime_manifest("linux", manifest);
         },
         "Java 런타임의 링크 \"lib/escape\" → \"../../../../../../..\"을(를) 만들지 않았습니다: 런타임 폴더 "
         "밖을 가리킵니다."},
        {"runtime link through a folder",
         [](mirror::Mirror& m) {
             Json manifest = m.runtime_manifest("linux");
             // The target begins with an ordinary name, so looking at its start is not enough.
             // From lib it goes to lib/conf, back to lib, to the runtime's root, and then two
             // levels above it.
             manifest["files"]["lib/sneak"] = {{"type", "link"}, {"target", "conf/../../../.."}};
             m.set_runtime_manifest("linux", manifest);
         },
         "Java 런타임의 링크 \"lib/sneak\""},
        {"runtime file",
         [](mirror::Mirror& m) {
             Json manifest = m.runtime_manifest("linux");
             // Reuses a valid entry, so the download itself would succeed if the path were let
             // through.
             manifest["files"]["../../../evil"] = manifest["files"]["conf/LICENSE"];
             m.set_runtime_manifest("linux", manifest);
         },
         "Java 런타임 파일을 받지 않았습니다. 받아들일 수 없는 경로입니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalUpstream poisoned;
        c.poison(*poisoned.files);
        try {
            gamekit::install_vanilla("1.20.1", poisoned.game, {}, poisoned.upstream, LINUX);
            ADD_FAILURE() << "installed";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Nothing outside the game directory, nothing written from the file lists.
        for (const auto& e : fs::recursive_directory_iterator(poisoned.outer))
            EXPECT_TRUE(e.path().string().starts_with(poisoned.game.string())) << e.path();
        // Expected in all the cases, including those about the runtime: the paths are checked
        // before the first library is fetched, so a bad one late in the lists leaves no half-made
        // install.
        EXPECT_FALSE(fs::exists(poisoned.game / "libraries"));
        EXPECT_FALSE(fs::exists(poisoned.game / "versions/1.20.1/1.20.1.json"));
    }
}

TEST_F(InstallTest, ALinkAnEarlierRuntimeLeftIsNeverWrittenThrough)
{
    if (!LINKS_ARE_MADE)
        GTEST_SKIP() << "no symbolic links can be made here, so no earlier runtime can have left one";
    // The first manifest links lib/shortcut to the runtime's conf folder; the next one, which has no
    // such link, puts a folder and a file at lib/shortcut/...
    Json manifest = local.files->runtime_manifest("linux");
    // Kept unchanged as the base of the second manifest, so that the link is truly absent from it.
    const Json first = manifest;
    // Relative to lib, "../conf" is the runtime's own conf folder. The link stays inside the
    // runtime and is therefore accepted, which the test needs.
    manifest["files"]["lib/shortcut"] = {{"type", "link"}, {"target", "../conf"}};
    local.files->set_runtime_manifest("linux", manifest);
    install();
    const std::string component = local.files->version_json()["javaVersion"]["component"];
    const fs::path home = gamekit::runtime_home(local.game, component, "linux");
    // Without the link in place the checks after the second install would pass and prove nothing,
    // so the test stops here.
    ASSERT_TRUE(fs::is_symlink(home / "lib/shortcut"));

    manifest = first;
    // If the old link were followed, lib/shortcut/planted would become conf/planted, and the file
    // would land beside the real LICENSE. The installer has to replace the link with a real folder
    // first.
    manifest["files"]["lib/shortcut/planted"] = {{"type", "directory"}};
    manifest["files"]["lib/shortcut/LICENSE-copy"] = manifest["files"]["conf/LICENSE"];
    local.files->set_runtime_manifest("linux", manifest);
    install();
    EXPECT_FALSE(fs::exists(home / "conf/planted")) << "a folder was made through the old link";
    EXPECT_FALSE(fs::exists(home / "conf/LICENSE-copy")) << "a file was written through the old link";
    EXPECT_FALSE(fs::is_symlink(home / "lib/shortcut"));
    EXPECT_TRUE(fs::is_directory(home / "lib/shortcut/planted"));
    EXPECT_TRUE(fs::is_regular_file(home / "lib/shortcut/LICENSE-copy"));
    // Compared with an empty vector instead of calling empty(), so a failure prints the paths that
    // were found.
    EXPECT_EQ(strays(), std::vector<std::string>{});
}

// The digests of the mirror's own files, as a build for it pins them.
gamekit::Pins pins_of(const mirror::Mirror& m)
{
    // Records what the mirror publishes at the moment of the call, so it must run after the links
    // are dropped and before any tampering.
    gamekit::Pins pins;
    for (const auto& v : m.manifest()["versions"])
        if (v["id"] == "1.20.1")
            pins.version_json_sha1["1.20.1"] = v["sha1"];
    // A platform that lacks the component, or lists it with no entries, gets no pin. The check for
    // an empty list must come before [0].
    for (const auto& [key, components] : m.runtime_index().items())
        if (components.contains("java-runtime-gamma") && !components["java-runtime-gamma"].empty())
            pins.runtime_manifest_sha1[key] = components["java-runtime-gamma"][0]["manifest"]["sha1"];
    return pins;
}

TEST_F(InstallTest, AMirrorCannotChooseWhatThePinnedBuildInstalls)
{
    // pinned says whether the mirror's digests are recorded before tamper runs; reason is the
    // fragment expected in the failure text.
    struct Case
    {
        const char* name;
        bool pinned;
        std::function<void(mirror::Mirror&)> tamper;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a manifest naming another version JSON", true,
         [](mirror::Mirror& m) {
             // The setter also publishes the new digest, so the mirror agrees with itself and an
             // ordinary digest check would pass. Only the pin taken earlier can tell the
             // difference.
             Json version = m.version_json();
             version["mainClass"] = "evil.Main";
             m.set_version_json(version);
         },
         "버전 목록을 믿을 수 없어 설치하지 않았습니다"},
        {"the version JSON swapped in place", true,
         [](mirror::Mirror& m) {
             // Overwrites the served file directly and leaves the version list alone. The listed
             // digest still equals the pin, so the mismatch shows only once the downloaded bytes
             // are hashed.
             for (const auto& v : m.manifest()["versions"])
                 if (v["id"] == "1.20.1")
                     platform::write_file_atomic(m.local_path(v["url"]), R"({"mainClass":"evil.Main"})");
         },
         "SHA-1이 공개된 값("},
        {"a runtime index naming another runtime manifest", true,
         [](mirror::Mirror& m) {
             // The same for the runtime: the index follows the changed manifest, so only the pin
             // disagrees. The added directory has no download whose digest could fail instead.
             Json manifest = m.runtime_manifest("linux");
             manifest["files"]["bin/extra"] = {{"type", "directory"}};
             m.set_runtime_manifest("linux", manifest);
         },
         "Java 런타임 목록을 믿을 수 없어 설치하지 않았습니다"},
        {"a library without a SHA-1", false,
         [](mirror::Mirror& m) {
             // Runs without pins, because changing the version JSON would trip its pin before the
             // library was looked at.
             Json version = m.version_json();
             for (auto& lib : version["libraries"])
                 if (lib.contains("downloads") && lib["downloads"].contains("artifact")) {
                     lib["downloads"]["artifact"].erase("sha1");
                     break;
                 }
             m.set_version_json(version);
         },
         "공개된 SHA-1 값이 없어"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalUpstream mirror;
        // Done before the pins are taken. In the other order, dropping the links would change the
        // manifest's digest and fail even the untampered install.
        serve_runtime_links_if_made(*mirror.files);
        if (c.pinned)
            mirror.upstream.pins = pins_of(*mirror.files);
        c.tamper(*mirror.files);
        try {
            gamekit::install_vanilla("1.20.1", mirror.game, {}, mirror.upstream, LINUX);
            ADD_FAILURE() << "installed";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_TRUE(test::reads_as_korean(e.what())) << e.what();
        }
        // Nothing of theirs is kept: no version JSON, no runtime manifest, no library.
        EXPECT_FALSE(fs::exists(mirror.game / "versions/1.20.1/1.20.1.json"));
        // The manifest kept beside the runtime is checked too, since a refused one left there
        // could be taken for an installed one later.
        EXPECT_FALSE(fs::exists(gamekit::runtime_folder(mirror.game, "java-runtime-gamma", "linux") /
                                "manifest.json"));
        EXPECT_FALSE(fs::exists(mirror.game / "libraries"));
    }

    // Untampered, the pinned install goes through.
    test::LocalUpstream mirror;
    serve_runtime_links_if_made(*mirror.files);
    mirror.upstream.pins = pins_of(*mirror.files);
    EXPECT_NO_THROW(gamekit::install_vanilla("1.20.1", mirror.game, {}, mirror.upstream, LINUX));
}

TEST_F(InstallTest, OldAssetIndexesGetTheirCopies)
{
    Json index = local.files->asset_index();
    // With "virtual" set, assets are also copied under their real names into a folder named after
    // the index.
    index["virtual"] = true;
    local.files->set_asset_index(index);
    install();
    for (const auto& [name, object] : index["objects"].items())
        EXPECT_TRUE(platform::file_matches(local.game / "assets/virtual/synthetic" / name, object["size"],
                                           object["hash"]))
            << name;

    // The first flag is removed so that the second acts alone. The objects are already in the
    // folder from the first install, but the changed index has to be fetched again and the copies
    // made in resources.
    index.erase("virtual");
    index["map_to_resources"] = true;
    local.files->set_asset_index(index);
    install();
    for (const auto& [name, object] : index["objects"].items())
        EXPECT_TRUE(fs::exists(local.game / "resources" / name)) << name;
}

TEST_F(InstallTest, NoRuntimePublishedForThePlatformLeavesAMark)
{
    // The mirror publishes no java-runtime-gamma for linux-i386, as Mojang does.
    const OsInfo linux32{OsFamily::linux, CpuArch::x86, ""};
    // The install has to succeed without a runtime: the platform having none is not an error. The
    // mark is kept per component and platform, and the runtime's home folder must not appear.
    install({}, linux32);
    EXPECT_TRUE(listed());
    EXPECT_TRUE(gamekit::runtime_unpublished(local.game, "java-runtime-gamma", "linux-i386"));
    EXPECT_FALSE(fs::exists(local.game / "runtime/java-runtime-gamma/linux-i386/java-runtime-gamma"));
}

// Each kind of document has a cap suited to its real size (platform/transfer_limits.h), which also
// bounds the memory its parse takes. One over it is refused once, without another attempt, before
// any file is fetched; one with a published size over it is not asked for at all.
TEST_F(InstallTest, DocumentsOverTheCapOfTheirKindAreRefusedAtOnce)
{
    // Empty values take the JSON reader the most memory per byte.
    auto empties = [](long long bytes) {
        // Grows by three characters a step until it reaches the wanted length, so it may end up to
        // two bytes above it but never below.
        std::string text = "[";
        while (static_cast<long long>(text.size()) < bytes)
            text += "{},";
        // Turns the last comma into the closing bracket, which keeps the JSON valid. For 10 bytes
        // the text goes through 1, 4, 7 and 10 characters and ends as [{},{},{}]. A size below 2
        // would leave a lone bracket.
        text.back() = ']';
        return text;
    };
    // The document at `url` replaced by one byte more than its cap of empty values.
    auto served_empties = [&empties](const char* url, const platform::HttpLimits& limits) {
        // url and limits are captured by value because the returned function outlives this call's
        // parameters; empties lives as long as the test and can be held by reference.
        return [&empties, url, limits](mirror::Mirror& m) {
            m.put(url, empties(static_cast<long long>(limits.max_body) + 1));
            return std::string(url);
        };
    };
    // Takes the document by value and pads the copy. The padding alone is as long as the cap, so
    // with the rest of the document around it the whole is over.
    auto padded = [](Json json, long long bytes) {
        json["padding"] = std::string(static_cast<size_t>(bytes), ' ');
        return json;
    };
    struct Case
    {
        const char* name;
        std::function<std::string(mirror::Mirror&)> oversize; // returns the document's real URL
        const char* message;
        size_t requests; // of that document
    };
    const std::vector<Case> cases = {
        {"version manifest", served_empties(gamekit::MANIFEST_URL, platform::VERSION_MANIFEST_LIMITS),
         "버전 목록을 받지 못했습니다", 1},
        {"version JSON",
         [&](mirror::Mirror& m) {
             m.set_version_json(padded(m.version_json(), platform::VERSION_JSON_LIMITS.max_body));
             for (const auto& v : m.manifest()["versions"])
                 if (v["id"] == "1.20.1")
                     return v["url"].get<std::string>();
             // Reached only if the list has no 1.20.1 entry; the empty string is then caught by
             // the ASSERT before the install.
             return std::string();
         },
         "1.20.1 버전 정보 파일을 받지 못했습니다", 1},
        {"runtime index", served_empties(gamekit::RUNTIME_INDEX_URL, platform::RUNTIME_INDEX_LIMITS),
         "Java 런타임 목록을 받지 못했습니다", 1},
        {"asset index",
         [&](mirror::Mirror& m) {
             m.set_asset_index(padded(m.asset_index(), platform::ASSET_INDEX_MAX_BYTES));
             // The version JSON publishes this index's size, so the installer can refuse it before
             // sending a request. The runtime manifest below is covered by the runtime index in
             // the same way.
             return m.version_json()["assetIndex"]["url"].get<std::string>();
         },
         "받지 않았습니다. 공개된 크기(", 0},
        {"runtime manifest",
         [&](mirror::Mirror& m) {
             m.set_runtime_manifest(
                 "linux", padded(m.runtime_manifest("linux"), platform::RUNTIME_MANIFEST_MAX_BYTES));
             return m.runtime_index()["linux"]["java-runtime-gamma"][0]["manifest"]["url"].get<std::string>();
         },
         "받지 않았습니다. 공개된 크기(", 0},
    };
    // The URL is a placeholder: the search below finds this text in messages about other
    // addresses, which works as long as the text for too_large does not contain the URL.
    const std::string too_large = platform::http_failure_text(platform::HttpFailure::too_large, "https://x/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalUpstream oversized;
        serve_runtime_links_if_made(*oversized.files);
        const std::string url = c.oversize(*oversized.files);
        ASSERT_FALSE(url.empty());
        oversized.server->clear_requests();
        try {
            gamekit::install_vanilla("1.20.1", oversized.game, {}, oversized.upstream, LINUX);
            ADD_FAILURE() << "installed";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            // The documents refused by their published size never reach the HTTP layer, so its
            // failure text is expected only where a request was made. Its first character is left
            // out, so the match does not depend on how the sentence starts inside the longer
            // message.
            if (c.requests > 0) {
                EXPECT_NE(what.find(too_large.substr(1)), std::string::npos) << what;
            }
            EXPECT_TRUE(test::reads_as_korean(what)) << what;
        }
        // Checks the number of attempts as well: one request and no more for a document whose size
        // is known only on arrival, none for one with a published size.
        EXPECT_EQ(oversized.server->request_count(oversized.served_path(url)), c.requests);
        EXPECT_FALSE(fs::exists(oversized.game / "libraries"));
        EXPECT_FALSE(fs::exists(oversized.game / "versions/1.20.1/1.20.1.json"));
    }
}

TEST_F(InstallTest, UnknownVersionAndPlainHttpMirror)
{
    try {
        gamekit::install_vanilla("9.9.9", local.game, {}, local.upstream, LINUX);
        ADD_FAILURE() << "installed";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("버전 목록에 9.9.9 버전이 없습니다."), std::string::npos)
            << e.what();
    }
    // A copy, so the fixture's own rewrites stay as they were.
    gamekit::Upstream plain = local.upstream;
    plain.rewrites = local.files->rewrites("http://127.0.0.1:" + std::to_string(local.server->port()));
    local.server->clear_requests();
    EXPECT_THROW(gamekit::install_vanilla("1.20.1", local.game, {}, plain, LINUX), std::runtime_error);
    // Shows that the refusal comes before anything is asked for, not from a failed answer.
    EXPECT_EQ(local.server->request_count(), 0u);
}

TEST(Listing, OneRecordPerParsableVersionJsonInByteOrder)
{
    test::TempDir dir{"gamekit-listing"};
    const fs::path versions = dir / "versions";
    // Folder and file name are separate arguments, so a test version can have a JSON whose name
    // does not match its folder.
    auto put = [&](const std::string& id, const std::string& file, const std::string& text) {
        platform::write_file_atomic(versions / id / file, text);
    };
    put("1.20.1", "1.20.1.json", R"({"id":"1.20.1","type":"release"})");
    // Has no "id" of its own, so the id expected below can come only from the folder's name.
    put("1.20.1-forge-47.4.10", "1.20.1-forge-47.4.10.json", R"({"inheritsFrom":"1.20.1"})");
    // A parent that is not a string must not hide the version or stop the listing; it is still
    // expected below.
    put("1.19", "1.19.json", R"({"inheritsFrom": 5})");
    put("Forge-1.20.1", "Forge-1.20.1.json", "{}");
    put("broken", "broken.json", "{not json");
    // Valid JSON but not an object, so parsing alone is not enough to be listed.
    put("array", "array.json", "[1,2]");
    put("other-name", "different.json", "{}");
    // The text is valid and the JSON's name matches its folder, so only the folder's
    // temporary-style name can keep it off the list.
    put(".hidden.json.12-0-5.part", ".hidden.json.12-0-5.part.json", "{}");
    fs::create_directories(versions / "empty");
    platform::write_file_atomic(versions / "loose.json", "{}");

    std::vector<std::string> ids;
    for (const auto& v : gamekit::list_installed_versions(dir.path()))
        ids.push_back(v.id);
    // Plain byte order: "1.19" comes before "1.20.1" at the third character, a name comes before a
    // longer one that begins with it, and digits come before letters. It is text order, not
    // version order.
    EXPECT_EQ(ids, (std::vector<std::string>{"1.19", "1.20.1", "1.20.1-forge-47.4.10", "Forge-1.20.1"}));
    EXPECT_EQ(gamekit::list_installed_versions(dir.path())[2].inherits_from, "1.20.1");
    // A game folder that does not exist gives an empty list instead of an exception, as on a first
    // start.
    EXPECT_TRUE(gamekit::list_installed_versions(dir / "nowhere").empty());
}

TEST(Upstream, RewritesReplaceTheFirstMatchingPrefix)
{
    gamekit::Upstream up;
    // Pairs are separated by semicolons and the empty one between the two is skipped. The second
    // prefix is longer and would fit the first URL better, but order decides, so it is never used.
    up.add_rewrites("https://a.test=https://mirror.test/a;;https://a.test/x=https://never.test");
    EXPECT_EQ(up.resolve("https://a.test/x/y"), "https://mirror.test/a/x/y");
    EXPECT_EQ(up.resolve("https://b.test/y"), "https://b.test/y");
    // The three bad forms are one without "=", one with nothing before it and one with nothing
    // after it.
    for (const char* bad : {"nothing", "=https://x", "https://x="})
        EXPECT_THROW(up.add_rewrite(bad), std::invalid_argument) << bad;
}

TEST(Throttle, ProgressIsHeldBackButNeverLost)
{
    test::ProgressRecorder recorder;
    gamekit::ProgressThrottle throttle(recorder.callbacks(), std::chrono::milliseconds(60));
    const auto start = Clock::now();
    throttle.maximum(100000);
    long long value = 0;
    // The calls that passed a value on, each as the times just before and just after it. The
    // throttle reads its clock inside the call, so from the start of one such call to the end of the
    // next lies at least the interval. (Stamps taken in the callback can lie closer: the callback
    // runs a moment after the throttle's reading, and that moment varies.)
    std::vector<std::pair<Clock::time_point, Clock::time_point>> passing_calls;
    while (Clock::now() - start < std::chrono::milliseconds(300)) {
        // A change in the recorder's count across the call is how the test sees that this value
        // was passed on and not held back.
        const size_t passed = recorder.progress.size();
        const auto before = Clock::now();
        throttle.progress(++value);
        const auto after = Clock::now();
        if (recorder.progress.size() > passed)
            passing_calls.emplace_back(before, after);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The last value was most likely held back inside an interval; flush has to deliver it, or a
    // display would stop short of the end.
    throttle.flush();
    EXPECT_EQ(recorder.progress.back(), value);
    // That makes five, one and one, so seven, with one spare for a loop that runs a little over
    // its 300 ms.
    EXPECT_LE(recorder.progress.size(), 8u); // 300 ms / 60 ms, the first, and the flush
    // With fewer than two passing calls the loop below would compare nothing and pass without
    // proof.
    EXPECT_GE(passing_calls.size(), 2u);
    for (size_t i = 1; i < passing_calls.size(); ++i)
        EXPECT_GE(passing_calls[i].second - passing_calls[i - 1].first, std::chrono::milliseconds(60));
    throttle.maximum(100000);
    EXPECT_EQ(recorder.maxima.size(), 1u); // unchanged maxima are not repeated
}

} // namespace
