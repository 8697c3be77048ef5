/*
 * Fills a data folder from nothing and later decides whether its contents may be used. generate
 * clears the folder and leaves an "incomplete" mark in standin.json, then writes credentials,
 * accounts, file server content and the upstream mirror, and finally replaces the mark with the
 * real summary. The Java programs are compiled once and handed on in memory, so the agent bytes on
 * the file server are the ones whose digest the summary records. Failures travel as exceptions and
 * leave the mark in place, which read_summary recognises and refuses.
 */
#include "standin/generate.h"

#include "mirror/forge_mirror.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/os_info.h"
#include "platform/text.h"
#include "standin/java_build.h"
#include "standin/local_ca.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace lorvane::standin
{
namespace fs = std::filesystem;

namespace
{

constexpr int SUMMARY_FORMAT = 2; // raised whenever the data changes shape
const char* const DATA_HOST = "https://piston-data.mojang.com/v1/objects/";
const char* const GAME_MAIN_CLASS = "net.minecraft.client.main.Main";
const char* const AGENT_CLASS = "lorvane.standin.agent.Agent";
// Lies below GAME_PACKAGE_PATH, so an agent class matches both prefixes and this one has to be
// tested first.
const char* const AGENT_PACKAGE_PATH = "lorvane/standin/agent/";
const char* const GAME_PACKAGE_PATH = "lorvane/standin/";
const char* const FORGE_MAIN_PACKAGE_PATH = "cpw/mods/bootstraplauncher/";
const char* const FORGE_BUILD = "47.4.10";

const char* const NOTICE_TEXT =
    "\n[공지] Lorvane 서버 로컬 데모에 오신 것을 환영합니다!\n"
    "\n"
    "- 이 공지, 모드 목록, 계정 서버와 게임 파일은 모두 이 컴퓨터의 lorvane-standin 이 제공합니다.\n"
    "- 데모 계정과 비밀번호는 README 의 \"Demo\" 절에 있습니다.\n"
    "- 게임 실행을 누르면 Minecraft 1.20.1 과 Forge, 필수 모드 3개가 설치됩니다.\n"
    "\n"
    "즐거운 시간 되세요!\n";

void say(const GenerateOptions& options, const std::string& line)
{
    // Calling an empty std::function would throw std::bad_function_call, and the log is optional.
    if (options.log)
        options.log(line);
}

// Empties `dir` when it is new, empty, or earlier stand-in data; refuses anything else.
void prepare_folder(const DataLayout& data)
{
    // With an error code these checks answer false on failure instead of throwing. An is_empty
    // that fails therefore counts as "not empty", and the folder still has to show a standin.json
    // before it is cleared.
    std::error_code ec;
    if (fs::exists(data.root, ec)) {
        if (!fs::is_directory(data.root, ec))
            throw std::runtime_error(platform::path_utf8(data.root) + " exists and is not a folder");
        const bool empty = fs::is_empty(data.root, ec);
        if (!empty && !fs::is_regular_file(data.summary(), ec))
            throw std::runtime_error(
                platform::path_utf8(data.root) +
                " is not empty and holds no stand-in data (no standin.json); refusing to "
                "replace it");
        // Removes the entries but not the folder itself. Whatever else was put beside a
        // standin.json goes too.
        for (const auto& entry : fs::directory_iterator(data.root))
            fs::remove_all(entry.path());
    }
    fs::create_directories(data.root);
    // Marks the folder as ours while it is being filled, so that a failed run can be repeated.
    platform::write_file_atomic(data.summary(), Json{{"incomplete", true}}.dump() + "\n");
}

void write_private(const fs::path& path, const std::string& content)
{
    // Used for the server key and the password hashes. The replace option sets the mode to exactly
    // 0600, dropping bits for group and others that the new file may have had.
    platform::write_file_atomic(path, content);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// Puts `content` on the data host under its SHA-1 and returns its {sha1, size, url}.
Json publish_object(mirror::Mirror& upstream, const std::string& name, const std::string& content)
{
    // The address depends on the bytes: changed content gets another URL, so the returned object
    // has to replace the old download entry as a whole.
    const std::string sha1 = platform::sha1_hex(content);
    const std::string url = DATA_HOST + sha1 + "/" + name;
    upstream.put(url, content);
    return {{"sha1", sha1}, {"size", content.size()}, {"url", url}};
}

// What the publishing steps take from the Java build. The jars are whole files held as bytes, so
// nothing here refers to the work folder, which is gone by then.
struct JavaPrograms
{
    std::string game_jar;      // the client jar: the game under vanilla's and Forge's main class
    std::string agent_jar;     // authlib-injector.jar
    std::string bootstrap_jar; // Forge's module-path launcher: Forge's main class and the game
    std::map<std::string, std::string> forge_processor_classes;
    Jdk jdk;
};

// Compiles in `work` and removes that folder on success and on failure alike. Removal uses an
// error code so that a failed clean-up neither throws nor hides the compiler's own exception.
std::map<std::string, std::string> compile_in(const Jdk& jdk, const std::vector<JavaSource>& sources,
                                              const fs::path& work)
{
    std::error_code ec;
    try {
        auto classes = compile_java(jdk, sources, work);
        fs::remove_all(work, ec);
        return classes;
    } catch (...) {
        fs::remove_all(work, ec);
        throw;
    }
}

bool starts_with(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

JavaPrograms build_java_programs(const DataLayout& data)
{
    JavaPrograms out;
    out.jdk = find_jdk();
    // The work folder sits inside the data folder, so one left by an interrupted run is cleared by
    // the next prepare_folder. It is used again below for the processors, which relies on
    // compile_in having emptied it.
    const auto classes = compile_in(out.jdk, standin_java_sources(), data.root / ".java-build");
    std::map<std::string, std::string> game;
    std::map<std::string, std::string> agent;
    std::map<std::string, std::string> bootstrap;
    // Sorts class files by path. "lorvane/standin/agent/Agent.class" goes into the agent jar only,
    // "lorvane/standin/Game.class" into both the game and bootstrap jars, and
    // "net/minecraft/client/main/Main.class" into the game jar only.
    for (const auto& [name, content] : classes) {
        if (starts_with(name, AGENT_PACKAGE_PATH)) {
            agent[name] = content;
            continue;
        }
        game[name] = content;
        if (starts_with(name, FORGE_MAIN_PACKAGE_PATH) || starts_with(name, GAME_PACKAGE_PATH))
            bootstrap[name] = content;
    }
    // Java reads Main-Class when a jar is started and Premain-Class when it is loaded as an agent,
    // so each name must match a class compiled above.
    out.game_jar = make_jar(game, {std::string("Main-Class: ") + GAME_MAIN_CLASS});
    out.agent_jar = make_jar(agent, {std::string("Premain-Class: ") + AGENT_CLASS});
    out.bootstrap_jar = make_jar(bootstrap, {});
    out.forge_processor_classes = compile_in(out.jdk, forge_processor_sources(), data.root / ".java-build");
    return out;
}

// Forge's version starts the game from its module path (-p ... --add-modules ALL-MODULE-PATH), so
// the jars named there must be real jars, and Forge's main class must be among them.
void make_forge_runnable(mirror::Mirror& upstream, mirror::ForgeBuild& forge, const JavaPrograms& java)
{
    // Entries are replaced in place through the reference, so this has to run before
    // publish_forge. The first prefix ends after the artifact name and matches that library alone;
    // "org.ow2.asm:" ends after the group and matches all its artifacts, for which a jar without
    // classes is enough. An entry without a name is left as it is.
    for (auto& library : forge.version["libraries"]) {
        const std::string name = library.value("name", "");
        if (starts_with(name, "cpw.mods:bootstraplauncher:"))
            library = mirror::maven_library(upstream, mirror::FORGE_MAVEN, name, java.bootstrap_jar);
        else if (starts_with(name, "org.ow2.asm:"))
            library = mirror::maven_library(upstream, mirror::FORGE_MAVEN, name, make_jar({}, {}));
    }
}

void publish_upstream(const DataLayout& data, const GenerateOptions& options, const JavaPrograms& java)
{
    mirror::MirrorOptions mirror_options;
    mirror_options.version_id = options.version_id;
    mirror_options.asset_count = options.asset_count;
    // An empty key means there is no runtime platform for this system, and the runtime steps are
    // then skipped. Otherwise the key is added unless already listed, before the options are
    // passed to the Mirror.
    const std::string platform_key = platform::java_runtime_platform(platform::current_os());
    auto& platforms = mirror_options.runtime_platforms;
    if (!platform_key.empty() &&
        std::find(platforms.begin(), platforms.end(), platform_key) == platforms.end())
        platforms.push_back(platform_key);
    mirror::Mirror upstream(data.upstream(), mirror_options);

    // The client jar is the stand-in game.
    Json version = upstream.version_json();
    // `version` is a copy, so the new client entry takes effect only through set_version_json.
    version["downloads"]["client"] = publish_object(upstream, "client.jar", java.game_jar);
    upstream.set_version_json(version);
    // This platform's runtime starts the JDK found here, so that the game and the processors run.
    if (!platform_key.empty())
        mirror::run_runtime_with(upstream, platform_key, java.jdk.java);
    if (!options.windows_java.empty())
        mirror::windows_runtime_programs(upstream, "windows-x64", platform::read_file(options.windows_java));

    // Forge: its promotions and one installer whose processors really run.
    mirror::SyntheticForgeOptions forge_options;
    forge_options.forge_build = FORGE_BUILD;
    forge_options.classes = java.forge_processor_classes;
    mirror::ForgeBuild forge = mirror::synthetic_forge(upstream, forge_options);
    make_forge_runnable(upstream, forge, java);
    mirror::publish_forge(upstream, forge);
    // Both promotions, for example "1.20.1-latest" and "1.20.1-recommended", name the same build,
    // the only one published here.
    mirror::publish_forge_promotions(upstream, {{options.version_id + "-latest", FORGE_BUILD},
                                                {options.version_id + "-recommended", FORGE_BUILD}});
}

void publish_files(const DataLayout& data, const JavaPrograms& java)
{
    const fs::path files = data.files();
    platform::write_file_atomic(platform::safe_join(files, NOTICE_PATH), NOTICE_TEXT);
    platform::write_file_atomic(platform::safe_join(files, AGENT_ARCHIVE_PATH), java.agent_jar);
    std::string mod_list;
    // The position gives the mod its id, the name its file. For i = 1 the id is "standin_mod_2";
    // the jar is stored as "Lorvane Maps [1.20.1].jar", while its line in the list ends in
    // "Lorvane%20Maps%20%5B1.20.1%5D.jar". The origin mark stays unencoded so that it can still be
    // found and replaced.
    for (size_t i = 0; i < demo_mod_names().size(); ++i) {
        const std::string& name = demo_mod_names()[i];
        const std::string toml =
            "modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\nlicense=\"demo\"\n[[mods]]\n"
            "modId=\"standin_mod_" +
            std::to_string(i + 1) + "\"\ndisplayName=\"" + name + "\"\n";
        platform::write_file_atomic(platform::safe_join(files, std::string(MOD_FOLDER_PATH) + "/" + name),
                                    make_jar({{"META-INF/mods.toml", toml}}, {}));
        mod_list += std::string(FILES_ORIGIN_MARK) + "/" + MOD_FOLDER_PATH + "/" +
                    percent_encode_segment(name) + "\n";
    }
    platform::write_file_atomic(data.mod_list_template(), mod_list);
}

std::string profile_id_for(const std::string& name)
{
    // Derived from the name, so generating again gives the same id. The 64 hex digits are cut to
    // the 32 of an unhyphenated UUID; the word "profile" in the hashed text, against "user" below,
    // keeps the two kinds of id apart.
    return platform::sha256_hex("lorvane-standin profile " + name).substr(0, 32);
}

void publish_accounts(const DataLayout& data, const GenerateOptions& options)
{
    std::vector<Account> accounts;
    for (const auto& demo : demo_accounts()) {
        Account a;
        a.email = demo.email;
        a.password = hash_password(demo.password, options.password_iterations);
        a.user_id = platform::sha256_hex("lorvane-standin user " + demo.email).substr(0, 32);
        // An empty name leaves the profile list empty, which is how an account without a bound
        // profile is stored.
        if (!demo.profile_name.empty())
            a.profiles.push_back({profile_id_for(demo.profile_name), demo.profile_name});
        accounts.push_back(std::move(a));
    }
    write_private(data.accounts(), accounts_to_json(accounts).dump(2) + "\n");
}

} // namespace

const std::vector<DemoAccount>& demo_accounts()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<DemoAccount> accounts = {
        {"demo@lorvane.test", "lorvane-demo", "Lorvane_Demo"},
        {"noprofile@lorvane.test", "lorvane-demo", ""},
    };
    return accounts;
}

const std::vector<std::string>& demo_mod_names()
{
    // The order matters, since publish_files numbers the mod ids by it. The name with spaces and
    // brackets differs from its form in a URL.
    static const std::vector<std::string> names = {
        "lorvane-core-1.2.0.jar",
        "Lorvane Maps [1.20.1].jar",
        "lorvane-chat-0.3.1.jar",
    };
    return names;
}

std::string percent_encode_segment(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would make `c >> 4` index before the table. Text
    // is encoded byte by byte, so the UTF-8 pair C3 A9 becomes "%C3%A9". A slash becomes "%2F", so
    // pass one segment and not a whole path.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

void generate(const fs::path& data_dir, const GenerateOptions& options)
{
    // Made absolute once, so later steps do not depend on the working directory.
    const DataLayout data{fs::absolute(data_dir)};
    prepare_folder(data);

    say(options, "local CA and server certificate");
    const ServerCredentials credentials = make_loopback_credentials();
    platform::write_file_atomic(data.ca_cert(), credentials.ca_cert_pem);
    platform::write_file_atomic(data.server_cert(), credentials.server_cert_pem);
    write_private(data.server_key(), credentials.server_key_pem);

    say(options, "accounts (salted password hashes)");
    publish_accounts(data, options);

    say(options, "Java programs: the stand-in game and agent (javac)");
    // Needed by both publishing steps below, which take their jars from it.
    const JavaPrograms java = build_java_programs(data);

    say(options, "file server: notice, mod list, mods, agent archive");
    publish_files(data, java);

    say(options, "upstream: version manifest, " + options.version_id +
                     ", libraries, assets, Java runtime, Forge " + FORGE_BUILD);
    publish_upstream(data, options, java);

    // Only addresses and profile names go into the summary, no passwords or hashes. An account
    // without a profile has an empty string here.
    Json accounts = Json::array();
    for (const auto& demo : demo_accounts())
        accounts.push_back({{"email", demo.email}, {"profile", demo.profile_name}});
    const Json summary = {{"format", SUMMARY_FORMAT},
                          {"data_set", DATA_SET_DIGEST},
                          {"version", options.version_id},
                          {"agent_sha256", platform::sha256_hex(java.agent_jar)},
                          {"accounts", accounts}};
    // Written last: a folder with a summary is complete.
    platform::write_file_atomic(data.summary(), summary.dump(2) + "\n");
    say(options, "done: " + platform::path_utf8(data.root));
}

Json read_summary(const DataLayout& data)
{
    std::error_code ec;
    if (!fs::is_regular_file(data.summary(), ec))
        throw std::runtime_error(platform::path_utf8(data.root) +
                                 " holds no stand-in data; run: lorvane-standin generate " +
                                 platform::path_utf8(data.root));
    // Parsing without exceptions gives a discarded value for malformed text. That is not an
    // object, so it passes the next test and is refused by the last one.
    Json summary = Json::parse(platform::read_file(data.summary()), nullptr, false);
    // Tested before the format: the mark has no "format", which would read as 0 and give the
    // message about another version instead.
    if (summary.is_object() && summary.contains("incomplete"))
        throw std::runtime_error("the generation of " + platform::path_utf8(data.root) +
                                 " did not finish; generate anew");
    // The object test comes first because value() throws on anything that is not an object. Format
    // and data set must be equal to this program's, so newer data is refused as well as older.
    if (!summary.is_object() || summary.value("format", 0) != SUMMARY_FORMAT ||
        summary.value("data_set", "") != DATA_SET_DIGEST || !summary.contains("agent_sha256"))
        throw std::runtime_error(platform::path_utf8(data.summary()) +
                                 " is from another version of lorvane-standin; generate anew");
    return summary;
}

} // namespace lorvane::standin
