/*
 * Finds a JDK, runs its javac over sources held in memory and packs class files into jars. Classes
 * travel as a map from jar path to bytes, so a caller can divide one compilation among several
 * jars without going back to the disk. compile_java() needs the Jdk that find_jdk() returns, while
 * make_jar() needs neither.
 */
#include "standin/java_build.h"

#include "mirror/mirror.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace lorvane::standin
{
namespace fs = std::filesystem;

namespace
{

bool is_executable_file(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return false;
    const auto perms = fs::status(p, ec).permissions();
    return (perms & fs::perms::owner_exec) != fs::perms::none;
}

// Requires both programs, so a plain Java runtime, which has java but no javac, is passed over.
std::optional<Jdk> jdk_in(const fs::path& home)
{
    Jdk jdk{home / "bin" / "java", home / "bin" / "javac"};
    if (is_executable_file(jdk.java) && is_executable_file(jdk.javac))
        return jdk;
    return std::nullopt;
}

std::optional<fs::path> on_path(const std::string& name)
{
    const std::optional<std::string> path = platform::environment_text("PATH");
    if (!path)
        return std::nullopt;
    const std::string& dirs = *path;
    size_t start = 0;
    // A trailing colon leaves start equal to the size; that last round sees an empty entry, finds
    // no further colon and stops. Empty entries are skipped, not read as the current folder.
    while (start <= dirs.size()) {
        const size_t colon = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && is_executable_file(platform::utf8_path(dir) / platform::utf8_path(name)))
            return platform::utf8_path(dir) / platform::utf8_path(name);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return std::nullopt;
}

} // namespace

Jdk find_jdk()
{
    // A JAVA_HOME that lacks either program is not an error; the search simply goes on.
    if (const auto java_home = platform::environment_path("JAVA_HOME"); java_home && !java_home->empty())
        if (auto jdk = jdk_in(*java_home))
            return *jdk;
    std::vector<fs::path> candidates;
    std::error_code ec;
    // With the error_code a missing /usr/lib/jvm gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/usr/lib/jvm", ec))
        if (platform::path_utf8(entry.path().filename()).rfind("java-17-openjdk", 0) == 0)
            candidates.push_back(entry.path());
    // Directory order is unspecified; sorting makes the choice the same on each run.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& home : candidates)
        if (auto jdk = jdk_in(home))
            return *jdk;
    if (auto javac = on_path("javac")) {
        // The javac on the PATH is often a symbolic link. Resolving it first means that going up
        // from <home>/bin/javac by two levels reaches the real JDK home, where java must be found
        // as well.
        const fs::path real = fs::canonical(*javac, ec);
        if (!ec)
            if (auto jdk = jdk_in(real.parent_path().parent_path()))
                return *jdk;
    }
    throw std::runtime_error(
        "no JDK 17 found (no javac in $JAVA_HOME, /usr/lib/jvm/java-17-openjdk-* or the PATH); "
        "install the Debian package openjdk-17-jdk-headless");
}

std::map<std::string, std::string> compile_java(const Jdk& jdk, const std::vector<JavaSource>& sources,
                                                const fs::path& work_dir)
{
    const fs::path src = work_dir / "src";
    const fs::path out = work_dir / "classes";
    // javac does not create the folder given with -d, so it has to exist beforehand.
    fs::create_directories(out);
    // --release 17 fixes the language level, library API and class format even under a newer JDK,
    // and -encoding makes the result independent of the machine's locale.
    std::vector<std::string> argv = {
        platform::path_utf8(jdk.javac), "--release", "17", "-encoding", "UTF-8", "-nowarn", "-d",
        platform::path_utf8(out)};
    for (const auto& source : sources) {
        const fs::path file = platform::safe_join(src, source.path);
        platform::write_file_atomic(file, source.text);
        argv.push_back(platform::path_utf8(file));
    }
    const platform::ProcessResult result = platform::run_process(argv);
    if (result.exit_code != 0)
        throw std::runtime_error("javac failed (exit " + std::to_string(result.exit_code) + "):\n" +
                                 result.output);
    std::map<std::string, std::string> classes;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".class")
            continue;
        // The path relative to the output folder, with forward slashes, is the name the class
        // needs inside a jar.
        classes[platform::generic_path_utf8(fs::relative(entry.path(), out))] =
            platform::read_file(entry.path());
    }
    if (classes.empty())
        throw std::runtime_error("javac wrote no class files");
    return classes;
}

std::string make_jar(const std::map<std::string, std::string>& entries,
                     const std::vector<std::string>& manifest_lines)
{
    // Manifest lines end in CRLF here and an empty line closes the main section. Lines are not
    // wrapped, so each one passed in must keep to the format's limit of 72 bytes.
    std::string manifest = "Manifest-Version: 1.0\r\nCreated-By: lorvane-standin\r\n";
    for (const auto& line : manifest_lines)
        manifest += line + "\r\n";
    manifest += "\r\n";
    // The manifest goes first because readers such as JarInputStream look for it at the start. The
    // entries must not bring a manifest of their own, or the name would appear twice.
    std::vector<std::pair<std::string, std::string>> zip_entries = {{"META-INF/MANIFEST.MF", manifest}};
    for (const auto& [name, content] : entries)
        zip_entries.emplace_back(name, content);
    return mirror::make_zip(zip_entries);
}

} // namespace lorvane::standin
