// What a killed process leaves behind: temporary files and folders that no running process owns
// any more are removed before an install writes; those of running processes are not.

#include "gamekit/leftovers.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

// The id of a process that has ended (and been reaped).
unsigned long ended_process_id()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return static_cast<unsigned long>(pid);
}

std::string temp_name(const std::string& target, unsigned long pid)
{
    return "." + target + "." + std::to_string(pid) + "-0-123456.part";
}

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::set<std::string> everything_under(const fs::path& dir)
{
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        found.insert(e.path().lexically_relative(dir).generic_string());
    return found;
}

TEST(InstallLeftovers, OnlyTemporaryFilesOfEndedProcessesGoInTheInstallersFolders)
{
    test::TempDir dir("lorvane-leftovers");
    const fs::path game = dir / "game";
    const unsigned long ended = ended_process_id();
    const unsigned long running = static_cast<unsigned long>(getppid());
    const unsigned long self = static_cast<unsigned long>(getpid());
    struct Case
    {
        std::string path;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"libraries/a/b/" + temp_name("b.jar", ended), true},
        {"assets/objects/ab/" + temp_name("ab12", ended), true},
        {"versions/1.20.1/" + temp_name("1.20.1.json", ended), true},
        {"runtime/x/linux/" + temp_name("manifest.json", ended), true},
        {temp_name("launcher_settings.json", ended), true},
        // A scratch folder of a killed Forge install goes with its content.
        {temp_name("forge-installer-data", ended) + "/data/client.lzma", true},
        {"libraries/a/b/" + temp_name("c.jar", running), false},
        {"libraries/a/b/" + temp_name("d.jar", self), false},
        {"libraries/a/b/b.jar", false},
        {"libraries/a/b/.hidden.part", false}, // not one of our names: no process id in it
        {"libraries/a/b/.x.jar.12ab-0-1.part", false},
        {"mods/" + temp_name("mod.jar", ended), false}, // not the installer's folder
        {"saves/w/" + temp_name("level.dat", ended), false},
    };
    for (const auto& c : cases)
        touch(game / c.path);

    gamekit::remove_install_leftovers(game);

    const std::set<std::string> left = everything_under(game);
    for (const auto& c : cases)
        EXPECT_EQ(left.count(c.path), c.removed ? 0u : 1u) << c.path;
    EXPECT_EQ(left.count(temp_name("forge-installer-data", ended)), 0u);
}

TEST(InstallLeftovers, OnlyTheTopOfAFolderUnlessRecursive)
{
    test::TempDir dir("lorvane-leftovers");
    const unsigned long ended = ended_process_id();
    touch(dir / temp_name("top", ended));
    touch(dir / "sub" / temp_name("below", ended));

    platform::remove_abandoned_temp_files(dir.path(), false);
    EXPECT_EQ(everything_under(dir.path()),
              (std::set<std::string>{"sub", "sub/" + temp_name("below", ended)}));
    platform::remove_abandoned_temp_files(dir.path(), true);
    EXPECT_EQ(everything_under(dir.path()), std::set<std::string>{"sub"});
    // A folder that does not exist is no error.
    platform::remove_abandoned_temp_files(dir / "none", true);
}

} // namespace
