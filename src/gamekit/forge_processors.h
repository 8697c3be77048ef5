#pragma once
// The processor engine of a Forge install. An install profile lists processors: Java programs, with
// arguments made of tokens, that make the files no installer ships (the patched client jar, mapped
// libraries). Each is prepared before any runs (tokens filled in, outputs inside the game directory
// with a SHA-1 each, jar and class path in place, main class named), then run with the game's own
// Java, and what it made is checked.

#include "gamekit/json_fields.h"
#include "gamekit/progress.h"
#include "gamekit/upstream.h"
#include "platform/os_info.h"
#include "platform/zip.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lorvane::gamekit
{

// The values a processor's "{KEY}" tokens stand for.
using ProcessorValues = std::map<std::string, std::string>;

// One processor argument or output with its tokens filled in: an argument that is exactly
// "[coordinate]" becomes that library's path under `libraries`; every "{KEY}" inside becomes the
// value of KEY. A key without a value is an error; braces around anything but a name stay as
// they are. Values are not scanned again.
std::string fill_processor_tokens(const std::string& text, const ProcessorValues& values,
                                  const std::filesystem::path& libraries);

// The Main-Class of a jar manifest's main section (lines "Key: value", continued by lines that
// start with one space; CRLF, LF or CR); empty when it names none.
std::string manifest_main_class(const std::string& manifest);

// The processors of an install profile that run on the client, in their order: those whose "sides"
// list names "client", and those without such a list.
std::vector<const Json*> client_processors(const Json& profile);

// The client-side values of the profile's "data", by key: "[coordinate]" becomes a library path under
// `libraries`, "'text'" the text itself, "/entry" the installer's file of that name, written under
// `scratch` for the processors to read; anything else stays as it is. A value that fails throws
// std::runtime_error naming Forge `forge_version` and the key.
ProcessorValues client_data_values(const Json& profile, const platform::ZipReader& zip,
                                   const std::filesystem::path& libraries,
                                   const std::filesystem::path& scratch, const std::string& forge_version);

// The Java the processors run on: the Mojang runtime that the Minecraft version `parent` names, as the
// game itself does. Forge's processors must produce byte-exact outputs, which other Java builds (other
// zlib) do not always give. A Java from the PATH is used only where Mojang publishes no runtime for
// this system; a runtime that is published but not installed is an error asking to reinstall `parent`.
std::filesystem::path processor_java(const std::filesystem::path& game_dir, const std::string& parent,
                                     const platform::OsInfo& os);

// What every processor of one install runs with.
struct ProcessorContext
{
    const std::filesystem::path& game_dir; // absolute and lexically normal; every output lies inside it
    const std::filesystem::path& libraries;
    const std::filesystem::path& java;
    const ProcessorValues& values;
    const platform::OsInfo& os;
};

// Prepares every processor first, so that one that asks for something unsafe or impossible fails
// before the first starts; then runs them in order, each within upstream.processor_time_limit (killed
// and named when it runs longer), and checks the SHA-1 of each output it declares and of each that the
// data publishes one for (KEY and KEY_SHA, as PATCHED and PATCHED_SHA). A processor whose outputs are
// all in place already is skipped; Forge's DOWNLOAD_MOJMAPS task is done by our download engine
// instead. Failures throw std::runtime_error naming the processor ("Forge 설치 작업 2/5 (jar)"), and
// for a failed run its exit code and the last lines it printed. Reports a status and a count per
// processor to `report`.
void run_processors(const std::vector<const Json*>& processors, const ProcessorContext& context,
                    const Upstream& upstream, ProgressThrottle& report);

} // namespace lorvane::gamekit
