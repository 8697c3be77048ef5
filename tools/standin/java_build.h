#pragma once
// Builds the demo's small Java programs (the stand-in game and agent) from source with the JDK of
// this machine, and makes jars of them.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lorvane::standin
{

struct JavaSource
{
    std::string path; // relative, e.g. "lorvane/standin/Game.java"
    std::string text;
};

// The sources under tools/standin/java (the stand-in game and agent), compiled into this program.
const std::vector<JavaSource>& standin_java_sources();
// The synthetic Forge processors of the mirror (tools/mirror/forge_processors).
const std::vector<JavaSource>& forge_processor_sources();

struct Jdk
{
    std::filesystem::path java;
    std::filesystem::path javac;
};

// A JDK 17 of this machine: $JAVA_HOME when it holds javac, else /usr/lib/jvm/java-17-openjdk-*,
// else the javac on the PATH. Throws std::runtime_error saying what to install when there is none.
Jdk find_jdk();

// Compiles the sources for Java 17 in `work_dir` (created, left behind for the caller to remove).
// Returns every class file by its path in a jar ("pkg/Name.class"). Throws with javac's output.
std::map<std::string, std::string> compile_java(const Jdk& jdk, const std::vector<JavaSource>& sources,
                                                const std::filesystem::path& work_dir);

// A jar of the given entries with a manifest holding `manifest_lines` ("Main-Class: x", ...).
std::string make_jar(const std::map<std::string, std::string>& entries,
                     const std::vector<std::string>& manifest_lines);

} // namespace lorvane::standin
