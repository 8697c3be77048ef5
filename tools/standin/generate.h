#pragma once
// Generating the stand-in's data folder: local CA, accounts, the file server's notice, mod list,
// mods and agent archive, and the synthetic upstream (Mojang's hosts) with the stand-in game.
//
// Usage: standin::generate(data_dir, {}); then serve it (standin/servers.h).

#include "standin/accounts.h"
#include "standin/data_layout.h"

#include <functional>
#include <string>
#include <vector>

namespace lorvane::standin
{

// The demo's accounts. Their passwords are written down in the README for players to type; the
// data folder keeps only salted hashes of them.
struct DemoAccount
{
    std::string email;
    std::string password;
    std::string profile_name; // empty: an account without a game profile
};
const std::vector<DemoAccount>& demo_accounts();

// A digest of the sources that decide the generated data (made by the build): the summary of a data
// folder records it, and data generated under another digest is another version's (read_summary).
extern const char* const DATA_SET_DIGEST;

// The mods the file server lists, by the names they are stored under in the game's mods folder.
const std::vector<std::string>& demo_mod_names();

struct GenerateOptions
{
    std::string version_id = "1.20.1";
    int asset_count = 40;
    int password_iterations = PASSWORD_ITERATIONS; // tests may choose fewer to save time
    std::function<void(const std::string&)> log;   // one line per step; may be empty
    // When set, a Windows program that the windows-x64 Java runtime publishes as its bin/java.exe
    // and bin/javaw.exe (the stand-in of the tests under Wine).
    std::filesystem::path windows_java;
};

// Fills `data_dir` anew. A folder that exists must be empty or hold earlier stand-in data (it is
// then replaced); anything else is refused, so that a mistyped path never loses somebody's files.
// Needs a JDK 17 (javac). Throws std::runtime_error.
void generate(const std::filesystem::path& data_dir, const GenerateOptions& options = {});

// standin.json of a generated folder: {"format", "data_set", "version", "agent_sha256", "accounts":
// [{"email", "profile"}]}. Throws when the folder holds no stand-in data, or data of another format or
// data set (DATA_SET_DIGEST).
Json read_summary(const DataLayout& data);

// A path segment with everything but RFC 3986's unreserved characters percent-encoded.
std::string percent_encode_segment(const std::string& text);

} // namespace lorvane::standin
