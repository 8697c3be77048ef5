// The stand-in servers and their generated data: accounts and the authenticate exchange, the file
// server's resources, the upstream through rewrites, the local CA, the Java programs, and the CLI.

#include "gamekit/upstream.h"
#include "mirror/forge_mirror.h"
#include "mirror/mirror.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "platform/percent_encoding.h"
#include "platform/process.h"
#include "platform/text.h"
#include "standin/accounts.h"
#include "standin/generate.h"
#include "standin/java_build.h"
#include "standin/servers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. ChildProcess hands it to posix_spawn, so the child
// gets this process's environment.
extern char** environ;

namespace lorvane::test
{
namespace
{

namespace fs = std::filesystem;
using standin::Json;

constexpr int FEW_ITERATIONS = 1000; // PBKDF2 rounds for test data; the tool's default is far higher

// A login request with neither clientToken nor requestUser; a test that wants them adds them to
// the parsed body.
std::string auth_body(const std::string& username, const std::string& password)
{
    return Json{
        {"username", username}, {"password", password}, {"agent", {{"name", "Minecraft"}, {"version", 1}}}}
        .dump();
}

// ---------------------------------------------------------------------------------------------
// Passwords and accounts, without any server.

TEST(StandinPasswords, HashesAreSaltedAndOnlyTheRightPasswordMatches)
{
    // The same password is hashed twice: the salts must differ and so must the hashes, yet both
    // records still have to accept the password.
    const standin::PasswordHash a = standin::hash_password("geheim", FEW_ITERATIONS);
    const standin::PasswordHash b = standin::hash_password("geheim", FEW_ITERATIONS);
    EXPECT_NE(a.salt_hex, b.salt_hex);
    EXPECT_NE(a.hash_hex, b.hash_hex);
    // A SHA-256 sized result is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(a.hash_hex.size(), 64u);
    EXPECT_TRUE(standin::password_matches(a, "geheim"));
    EXPECT_TRUE(standin::password_matches(b, "geheim"));
    // Each value is one slip away from the right one: nothing at all, another case, a trailing
    // blank or line end, a letter missing. Trimming, case folding or a prefix comparison would let
    // one of them through.
    for (const char* wrong : {"", "Geheim", "geheim ", "geheim\n", "gehei"})
        EXPECT_FALSE(standin::password_matches(a, wrong)) << wrong;
}

// The account entries differ from an acceptable one in a single point each, and the good document
// at the end is accepted, so a refusal can be put down to that point.
TEST(StandinAccounts, MalformedAccountFilesAreRefused)
{
    // The hash belongs to no known password. That does not matter here, as the documents are only
    // loaded and no password is checked against them.
    const Json good_password = {{"algorithm", "pbkdf2-sha256"},
                                {"iterations", 10},
                                {"salt", "00112233"},
                                {"hash", std::string(64, 'a')}};
    // Works on a copy, so one case's changed key does not leak into the next.
    const auto password_with = [&](const char* key, const Json& value) {
        Json changed = good_password;
        changed[key] = value;
        return changed;
    };
    struct Case
    {
        const char* what;
        Json document;
    };
    // The JSON library turns a braced list whose elements are all pairs starting with a string
    // into an object, and other lists into arrays. The extra braces around each account are
    // therefore what makes "accounts" a list of one object.
    const std::vector<Case> cases = {
        {"no list", Json::object()},
        {"entry not an object", {{"accounts", {1}}}},
        {"no e-mail", {{"accounts", {{{"password", good_password}, {"user_id", "u"}}}}}},
        {"clear password", {{"accounts", {{{"email", "a@b"}, {"password", "secret"}, {"user_id", "u"}}}}}},
        {"other algorithm",
         {{"accounts",
           {{{"email", "a@b"}, {"password", password_with("algorithm", "md5")}, {"user_id", "u"}}}}}},
        {"zero iterations",
         {{"accounts",
           {{{"email", "a@b"}, {"password", password_with("iterations", 0)}, {"user_id", "u"}}}}}},
        {"short hash",
         {{"accounts", {{{"email", "a@b"}, {"password", password_with("hash", "abcd")}, {"user_id", "u"}}}}}},
        {"profile without name",
         {{"accounts",
           {{{"email", "a@b"},
             {"password", good_password},
             {"user_id", "u"},
             {"profiles", {{{"id", "x"}}}}}}}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(standin::accounts_from_json(c.document), std::runtime_error) << c.what;

    // This entry has no "profiles" key at all, which loads as an empty list; a profile that is
    // there but lacks its name is refused above.
    const Json good = {{"accounts", {{{"email", "a@b"}, {"password", good_password}, {"user_id", "u"}}}}};
    const auto accounts = standin::accounts_from_json(good);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].email, "a@b");
    EXPECT_TRUE(accounts[0].profiles.empty());
}

// GoogleTest builds a new fixture object for each test, so every test starts with a service that
// has issued no token. The digest counts below rely on that.
class StandinAuthenticate : public ::testing::Test
{
protected:
    static std::vector<standin::Account> accounts()
    {
        // The stored address has mixed case, so that a login in another case shows how addresses
        // are compared.
        standin::Account with_profile{"Player@Example.test",
                                      standin::hash_password("pw one", FEW_ITERATIONS),
                                      "user1",
                                      {{"0123456789abcdef0123456789abcdef", "Player_One"}}};
        standin::Account without{
            "empty@example.test", standin::hash_password("pw two", FEW_ITERATIONS), "user2", {}};
        return {with_profile, without};
    }
    standin::AccountService service{accounts()};
};

TEST_F(StandinAuthenticate, AnswersLikeAYggdrasilServer)
{
    struct Case
    {
        const char* what;
        std::string body;
        int status;
        const char* error; // nullptr: a success
        bool selected_profile;
    };
    // Three outcomes are covered. A match gives 200, also when the e-mail's case differs; a
    // readable request with a wrong e-mail or password gives 403, and blanks are not trimmed from
    // either; a body that is no JSON object with a text password gives 400.
    const std::vector<Case> cases = {
        {"right password", auth_body("Player@Example.test", "pw one"), 200, nullptr, true},
        {"e-mail in other case", auth_body("player@example.TEST", "pw one"), 200, nullptr, true},
        {"account without profile", auth_body("empty@example.test", "pw two"), 200, nullptr, false},
        {"wrong password", auth_body("Player@Example.test", "pw two"), 403, "ForbiddenOperationException",
         false},
        {"blank around password", auth_body("Player@Example.test", " pw one"), 403,
         "ForbiddenOperationException", false},
        {"blank around e-mail", auth_body(" Player@Example.test", "pw one"), 403,
         "ForbiddenOperationException", false},
        {"unknown e-mail", auth_body("nobody@example.test", "pw one"), 403, "ForbiddenOperationException",
         false},
        {"not JSON", "username=a&password=b", 400, "IllegalArgumentException", false},
        {"empty body", "", 400, "IllegalArgumentException", false},
        {"JSON array", "[1,2]", 400, "IllegalArgumentException", false},
        {"no password", R"({"username":"Player@Example.test"})", 400, "IllegalArgumentException", false},
        {"password a number", R"({"username":"Player@Example.test","password":5})", 400,
         "IllegalArgumentException", false},
    };
    // All cases go to one service, which keeps a digest for each token issued. After the third
    // success it must hold three, the newest last.
    size_t successes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const standin::Answer answer = service.authenticate(c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.error) {
            EXPECT_EQ(answer.body.value("error", ""), c.error);
            EXPECT_FALSE(answer.body.contains("accessToken"));
            const std::string message = answer.body.value("errorMessage", "");
            // The message depends on the status alone, so an unknown e-mail reads just like a
            // wrong password and the answer does not tell which accounts exist.
            EXPECT_EQ(message, c.status == 403 ? standin::WRONG_LOGIN_MESSAGE : standin::BAD_REQUEST_MESSAGE);
            continue;
        }
        ++successes;
        const std::string token = answer.body.value("accessToken", "");
        EXPECT_EQ(token.size(), 32u);
        // An account without a profile still logs in and gets a token; only selectedProfile is
        // left out.
        EXPECT_EQ(answer.body.contains("selectedProfile"), c.selected_profile);
        if (c.selected_profile) {
            EXPECT_EQ(answer.body["selectedProfile"].value("name", ""), "Player_One");
            EXPECT_EQ(answer.body["selectedProfile"].value("id", ""), "0123456789abcdef0123456789abcdef");
        }
        EXPECT_FALSE(answer.body.contains("user")) << "only sent when asked for";
        const auto digests = service.issued_token_digests();
        ASSERT_EQ(digests.size(), successes);
        // The service exposes digests, not tokens, so the token from the answer is hashed before
        // it is compared.
        EXPECT_EQ(digests.back(), platform::sha256_hex(token));
    }
    // The loop compares answers with the constant itself and would accept any wording; this line
    // fixes the text the player reads.
    EXPECT_EQ(standin::WRONG_LOGIN_MESSAGE, std::string("잘못된 이메일 또는 비밀번호입니다."));
}

TEST_F(StandinAuthenticate, FreshTokensEchoedClientTokenAndUserOnRequest)
{
    // The same request is sent twice, so a differing access token can only come from the service.
    // It also has to supply a clientToken when the request has none.
    Json request = Json::parse(auth_body("Player@Example.test", "pw one"));
    const standin::Answer first = service.authenticate(request.dump());
    const standin::Answer second = service.authenticate(request.dump());
    EXPECT_NE(first.body.value("accessToken", ""), second.body.value("accessToken", ""));
    EXPECT_NE(first.body.value("clientToken", ""), "");

    // Only these two keys are added to the earlier request, so the echoed client token and the
    // user entry must come from them.
    request["clientToken"] = "my-client";
    request["requestUser"] = true;
    const standin::Answer third = service.authenticate(request.dump());
    EXPECT_EQ(third.body.value("clientToken", ""), "my-client");
    ASSERT_TRUE(third.body.contains("user"));
    EXPECT_EQ(third.body["user"].value("id", ""), "user1");
}

// ---------------------------------------------------------------------------------------------
// Generated data, served on ephemeral ports.

class StandinServed : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, as generating the data and starting three
    // servers for each test would be slow. The tests therefore share one folder and one set of
    // servers, and must not count on finding them unused.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>("standin-test");
        // The data gets a subfolder of its own, leaving room beside it for the folders that single
        // tests create.
        data = (*dir) / "data";
        standin::GenerateOptions options;
        options.password_iterations = FEW_ITERATIONS;
        options.asset_count = 5;
        standin::generate(data, options);
        standin::ServeOptions ephemeral; // every port chosen by the system
        // Port 0 lets the system pick a free port. The origins are therefore not known in advance,
        // and the helpers below ask the running servers for them.
        ephemeral.files_port = ephemeral.accounts_port = ephemeral.upstream_port = 0;
        servers = std::make_unique<standin::Standin>(data, ephemeral);
        servers->start();
    }
    static void TearDownTestSuite()
    {
        // The servers were given a path inside the folder, so they end before the folder is
        // deleted.
        servers.reset();
        dir.reset();
    }
    // The extra CA bundle is a setting of the whole process. It is set before each test and taken
    // back after it, so a test may change it without affecting the next.
    void SetUp() override { platform::set_extra_ca_bundle(servers->ca_bundle().string()); }
    void TearDown() override { platform::set_extra_ca_bundle(""); }

    // The path comes without a leading slash, since one is added here.
    static std::string file_url(const std::string& path) { return servers->files_origin() + "/" + path; }

    // Tests name the official URLs and pass them through resolve(), which the rewrites turn into
    // addresses on the local upstream server.
    static gamekit::Upstream upstream()
    {
        gamekit::Upstream u;
        u.add_rewrites(servers->upstream_rewrites());
        return u;
    }

    // 1.20.1's version JSON, found through the manifest as an installer finds it.
    static Json served_version()
    {
        const platform::HttpResponse manifest =
            platform::http_get(upstream().resolve(gamekit::MANIFEST_URL), 10);
        EXPECT_EQ(manifest.status, 200);
        const Json parsed = Json::parse(manifest.body);
        // The manifest gives only an id and a URL per version, so the version JSON takes a second
        // request, and its URL has to be resolved like the first.
        for (const auto& v : parsed["versions"])
            if (v.value("id", "") == "1.20.1")
                return Json::parse(platform::http_get(upstream().resolve(v.value("url", "")), 10).body);
        // GoogleTest's fatal assertions work only in functions returning void, so a missing
        // version is recorded as a non-fatal failure here.
        ADD_FAILURE() << "no 1.20.1 in the manifest";
        return Json::object();
    }

    // Static because SetUpTestSuite() fills them before any fixture object exists; each test's
    // object then uses the same ones.
    static std::unique_ptr<TempDir> dir;
    static fs::path data;
    static std::unique_ptr<standin::Standin> servers;
};
std::unique_ptr<TempDir> StandinServed::dir;
fs::path StandinServed::data;
std::unique_ptr<standin::Standin> StandinServed::servers;

TEST_F(StandinServed, AuthenticateOverHttps)
{
    const std::string url = servers->accounts_origin() + standin::AUTHENTICATE_PATH;
    EXPECT_EQ(url, servers->api_root() + "/authserver/authenticate");
    // The servers outlive the single test, so the count is compared with its value at the start:
    // the two posts below must add exactly two, the refused one included.
    const size_t before = servers->authenticate_requests();
    const auto& demo = standin::demo_accounts().front();

    const platform::HttpResponse right =
        platform::http_post(url, auth_body(demo.email, demo.password), "application/json", 10);
    EXPECT_EQ(right.status, 200);
    // The error messages are Korean, so a client needs the charset to decode them properly.
    EXPECT_EQ(platform::charset_of(right.content_type), "utf-8");
    const Json ok = Json::parse(right.body);
    EXPECT_TRUE(ok.contains("accessToken") && ok["accessToken"].is_string());
    ASSERT_TRUE(ok.contains("selectedProfile"));
    EXPECT_EQ(ok["selectedProfile"].value("name", ""), demo.profile_name);
    EXPECT_EQ(ok["selectedProfile"].value("id", "").size(), 32u);

    // A refused login comes back as an ordinary response with status and body; it is not thrown as
    // an HttpError.
    const platform::HttpResponse wrong =
        platform::http_post(url, auth_body(demo.email, demo.password + "x"), "application/json", 10);
    EXPECT_EQ(wrong.status, 403);
    const Json refused = Json::parse(wrong.body);
    EXPECT_EQ(refused.value("error", ""), "ForbiddenOperationException");
    EXPECT_EQ(refused.value("errorMessage", ""), "잘못된 이메일 또는 비밀번호입니다.");
    EXPECT_EQ(servers->authenticate_requests(), before + 2);

    // The API root itself must answer too: authlib-injector asks it for the server's metadata when
    // the game starts.
    const platform::HttpResponse root = platform::http_get(servers->api_root(), 10);
    EXPECT_EQ(root.status, 200);
    EXPECT_TRUE(Json::parse(root.body).contains("meta"));
}

TEST_F(StandinServed, AccountsFileHoldsNoClearPassword)
{
    const std::string text = platform::read_file(data / "accounts.json");
    const Json document = Json::parse(text);
    ASSERT_EQ(document["accounts"].size(), standin::demo_accounts().size());
    for (const auto& demo : standin::demo_accounts()) {
        // Searches the raw text and not the parsed fields, so a password is found under whatever
        // key it might have been written.
        EXPECT_EQ(text.find(demo.password), std::string::npos) << demo.email;
        EXPECT_EQ(text.find(platform::sha256_hex(demo.password)), std::string::npos) << "an unsalted digest";
    }
    const auto accounts = standin::load_accounts(data / "accounts.json");
    // Asserted before the indexing below, which needs both accounts to be there.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_NE(accounts[0].password.salt_hex, accounts[1].password.salt_hex) << "one salt per account";
    EXPECT_TRUE(standin::password_matches(accounts[0].password, standin::demo_accounts()[0].password));
    const auto perms = fs::status(data / "accounts.json").permissions();
    // Keeps only the group and other bits: mode 0600 leaves nothing, while 0640 would leave the
    // group's read bit and fail.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(fs::status(data / "server-key.pem").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_F(StandinServed, FileServerResources)
{
    const platform::HttpResponse notice = platform::http_get(file_url(standin::NOTICE_PATH), 10);
    EXPECT_EQ(notice.status, 200);
    EXPECT_NE(notice.body.find("Lorvane"), std::string::npos);

    const platform::HttpResponse list = platform::http_get(file_url(standin::MOD_LIST_PATH), 10);
    ASSERT_EQ(list.status, 200);
    std::vector<std::string> names;
    // The mod list holds one complete URL per line; blank lines, such as one after the last line
    // end, are skipped.
    for (const auto& line : platform::split_lines(list.body)) {
        if (line.empty())
            continue;
        SCOPED_TRACE(line);
        // Starting the backward search at position 0 allows a match only there, so a result of 0
        // means the line begins with the server's origin.
        EXPECT_EQ(line.rfind(servers->files_origin() + "/", 0), 0u) << "mods are on the file server itself";
        // The last path segment is percent-encoded in the URL, so "a%20b.jar" has to become "a
        // b.jar" before it can equal a plain file name.
        names.push_back(platform::percent_decode(line.substr(line.rfind('/') + 1)));
        const platform::HttpResponse mod = platform::http_get(line, 10);
        EXPECT_EQ(mod.status, 200);
        // A jar is a ZIP archive, and those begin with the letters PK.
        EXPECT_EQ(mod.body.compare(0, 2, "PK"), 0) << "a jar";
    }
    // Compares whole lists, so the order and the number of mods count as well as their names.
    EXPECT_EQ(names, standin::demo_mod_names());

    const platform::HttpResponse agent = platform::http_get(file_url(standin::AGENT_ARCHIVE_PATH), 10);
    EXPECT_EQ(agent.status, 200);
    // Three sources must agree on this digest: the bytes served, the running servers, and the
    // summary written when the data was generated.
    EXPECT_EQ(platform::sha256_hex(agent.body), servers->agent_sha256());
    EXPECT_EQ(servers->agent_sha256(), standin::read_summary({data}).value("agent_sha256", ""));

    EXPECT_EQ(platform::http_get(file_url("1/minecraft/modserver/missing.txt"), 10).status, 404);
    // A folder answers like a missing file, so the server gives out no listing of the mods.
    EXPECT_EQ(platform::http_get(file_url("1/minecraft/modserver/mods/"), 10).status, 404);
}

TEST_F(StandinServed, UpstreamThroughRewrites)
{
    const Json client = served_version()["downloads"]["client"];
    const platform::HttpResponse jar = platform::http_get(upstream().resolve(client.value("url", "")), 10);
    ASSERT_EQ(jar.status, 200);
    // The version JSON announces a digest and a size for the client jar, and an installer checks
    // its download against them, so the generated jar must fit both.
    EXPECT_EQ(platform::sha1_hex(jar.body), client.value("sha1", ""));
    // The default's type decides what value() returns, so 0LL reads the size as a long long to
    // match the cast on the left.
    EXPECT_EQ(static_cast<long long>(jar.body.size()), client.value("size", 0LL));

    const platform::HttpResponse index =
        platform::http_get(upstream().resolve(gamekit::RUNTIME_INDEX_URL), 10);
    ASSERT_EQ(index.status, 200);
    EXPECT_TRUE(Json::parse(index.body).contains("linux"));

    // Forge: promotions name the build whose installer (with its SHA-1 beside it) is on Forge's maven.
    const platform::HttpResponse promotions =
        platform::http_get(upstream().resolve(mirror::FORGE_PROMOTIONS_URL), 10);
    ASSERT_EQ(promotions.status, 200);
    const std::string build = Json::parse(promotions.body)["promos"].value("1.20.1-recommended", "");
    EXPECT_EQ(build, "47.4.10");
    // With build 47.4.10 the URL ends in 1.20.1-47.4.10/forge-1.20.1-47.4.10-installer.jar. The
    // path is appended directly, so the maven constant has to end in a slash.
    const std::string installer_url = std::string(mirror::FORGE_MAVEN) + "net/minecraftforge/forge/1.20.1-" +
                                      build + "/forge-1.20.1-" + build + "-installer.jar";
    const platform::HttpResponse installer = platform::http_get(upstream().resolve(installer_url), 10);
    ASSERT_EQ(installer.status, 200);
    // The checksum file is compared whole, so it must hold the 40 hex digits and nothing more, not
    // even a line end.
    EXPECT_EQ(platform::http_get(upstream().resolve(installer_url + ".sha1"), 10).body,
              platform::sha1_hex(installer.body));
}

TEST_F(StandinServed, OnlyTheGeneratedCaIsTrusted)
{
    // Without the extra bundle the server's certificate leads to no known authority and the
    // request throws. The same URL works once the bundle is back, which shows that the CA was the
    // only obstacle.
    platform::set_extra_ca_bundle("");
    EXPECT_THROW(platform::http_get(file_url(standin::NOTICE_PATH), 5), platform::HttpError);
    platform::set_extra_ca_bundle(servers->ca_bundle().string());
    EXPECT_EQ(platform::http_get(file_url(standin::NOTICE_PATH), 5).status, 200);
}

TEST_F(StandinServed, GameAndAgentRecordTheirArguments)
{
    // The jars as the launcher gets them: the agent from the file server, the game from the upstream.
    const fs::path work = (*dir) / "java-run";
    fs::create_directories(work);
    platform::write_file_atomic(work / "authlib-injector.jar",
                                platform::http_get(file_url(standin::AGENT_ARCHIVE_PATH), 10).body);
    const Json version = served_version();
    platform::write_file_atomic(
        work / "game.jar",
        platform::http_get(upstream().resolve(version["downloads"]["client"]["url"]), 10).body);

    // The blank and the Hangul check that such a path reaches the game in one piece. The folder is
    // not created here, so the record read below also shows that the game made it.
    const fs::path game_dir = work / "game dir 한글";
    const std::string root = servers->api_root();
    // Java hands the text after the equals sign in -javaagent to the agent, here the API root. It
    // decodes its arguments by the locale, so a UTF-8 one is set for the Hangul folder name. The
    // last option has an empty value, which must survive as an argument of its own.
    const platform::ProcessResult run = platform::run_process(
        {standin::find_jdk().java.string(), "-Xmx64M",
         "-javaagent:" + (work / "authlib-injector.jar").string() + "=" + root, "-cp",
         (work / "game.jar").string(), version.value("mainClass", ""), "--username", "Steve", "--gameDir",
         game_dir.string(), "--accessToken", "token-123", "--empty", ""},
        platform::utf8_locale_override(platform::current_environment()));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("API root " + root), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("token-123"), std::string::npos) << "the token is never printed";

    const std::string record_text = platform::read_file(game_dir / "standin-game-args.json");
    EXPECT_EQ(record_text.find("token-123"), std::string::npos) << "nor recorded";
    const Json record = Json::parse(record_text);
    EXPECT_EQ(record.value("agent_api_root", ""), root);
    EXPECT_EQ(record.value("main_class", ""), "net.minecraft.client.main.Main");
    // The token is recorded as its digest, so the test can tell that the right value arrived
    // although the record never shows it. The other arguments stay as given, in order, the empty
    // one included.
    const Json expected_args = {"--username",    "Steve",
                                "--gameDir",     game_dir.string(),
                                "--accessToken", "sha256:" + platform::sha256_hex("token-123"),
                                "--empty",       ""};
    EXPECT_EQ(record["args"], expected_args);
    const auto jvm = record["jvm_args"].get<std::vector<std::string>>();
    // Only looks for the memory option somewhere in the list, as the JVM's arguments also include
    // others, such as the agent's.
    EXPECT_NE(std::find(jvm.begin(), jvm.end(), "-Xmx64M"), jvm.end());
}

TEST_F(StandinServed, GenerateRefusesAForeignFolderAndReplacesItsOwn)
{
    const fs::path foreign = (*dir) / "foreign";
    platform::write_file_atomic(foreign / "precious.txt", "keep me");
    // A folder that holds files but no standin.json was not made by the generator, so it is
    // refused, and its contents must be unchanged afterwards.
    EXPECT_THROW(standin::generate(foreign, {}), std::runtime_error);
    EXPECT_EQ(platform::read_file(foreign / "precious.txt"), "keep me");

    platform::write_file_atomic((*dir) / "a file", "x");
    // A plain file in the place of the target folder is refused as well.
    EXPECT_THROW(standin::generate((*dir) / "a file", {}), std::runtime_error);

    // An unfinished generation leaves a folder that a new run may replace, and that cannot be served.
    const fs::path unfinished = (*dir) / "unfinished";
    platform::write_file_atomic(unfinished / "standin.json", R"({"incomplete": true})");
    platform::write_file_atomic(unfinished / "leftover", "x");
    // The braces matter: with parentheses this statement would declare a variable named unfinished
    // instead of constructing a server from the path.
    EXPECT_THROW(standin::Standin{unfinished}, std::runtime_error);
    standin::GenerateOptions options;
    options.password_iterations = FEW_ITERATIONS;
    options.asset_count = 1;
    standin::generate(unfinished, options);
    // The old file is gone, so a new run replaces the folder's contents and does not merely write
    // over them.
    EXPECT_FALSE(fs::exists(unfinished / "leftover"));
    EXPECT_NO_THROW(standin::read_summary({unfinished}));
}

// ---------------------------------------------------------------------------------------------
// The command line.

// Runs the tool with stdout on a pipe; the caller reads it and ends the process.
struct ChildProcess
{
    explicit ChildProcess(const std::vector<std::string>& args)
    {
        // The parent reads from fds[0] and the child writes to fds[1].
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which stay alive until posix_spawn has
        // returned. The cast is needed because its signature takes non-const text.
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so the first argument must be a path to the program.
        // It returns an error number, with 0 for success.
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its copy of the write end; while that stayed open, read_line() would
        // never see the end of the output once the child had ended.
        close(fds[1]);
        if (rc != 0) {
            // The destructor does not run for an object whose constructor throws, so the read end
            // is closed here.
            close(fds[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        out = fdopen(fds[0], "r");
    }
    ~ChildProcess()
    {
        // Ends a child that a failed assertion left running, and reaps it so that no zombie
        // remains. The check also keeps -1 away from kill(), where it would address every process
        // the user may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out)
            fclose(out);
    }
    // Blocks until the child has written a whole line or closed its output. The line end is
    // dropped, and at the end of the output the result is what had arrived, possibly nothing.
    std::string read_line()
    {
        std::string line;
        for (int c = fgetc(out); c != EOF && c != '\n'; c = fgetc(out))
            line.push_back(static_cast<char>(c));
        return line;
    }
    // Sends `signal` and returns the exit status.
    int end(int signal)
    {
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // The child is reaped and its id may be given to another process, so the destructor must
        // not signal it again.
        pid = -1;
        // Follows the shell's convention: a child killed by SIGTERM, signal 15, gives 143, so a
        // result of 0 means that it caught the signal and left by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid = -1;
    FILE* out = nullptr;
};

TEST_F(StandinServed, ServeCommandPrintsItsOriginsAndStopsOnSignal)
{
    ChildProcess child({LORVANE_STANDIN_BIN, "serve", data.string(), "--files-port", "0", "--accounts-port",
                        "0", "--upstream-port", "0", "--latency-ms", "1"});
    // With every port set to 0, the first line printed is the only place to learn the origins.
    // Reading it also makes the test wait until the tool has come that far.
    const Json origins = Json::parse(child.read_line());
    for (const char* key : {"files", "accounts", "upstream"})
        EXPECT_EQ(origins.value(key, "").rfind("https://127.0.0.1:", 0), 0u) << key;
    EXPECT_EQ(origins.value("api_root", ""), origins.value("accounts", "") + "/index.php/api/yggdrasil");
    EXPECT_EQ(origins.value("ca_bundle", ""), (data / "ca.pem").string());

    const auto& demo = standin::demo_accounts().front();
    const platform::HttpResponse answer =
        platform::http_post(origins.value("api_root", "") + "/authserver/authenticate",
                            auth_body(demo.email, "wrong"), "application/json", 10);
    // The demo account is refused for its password by the child's account server, which shows that
    // the printed API root leads to a working one.
    EXPECT_EQ(answer.status, 403);
    const platform::HttpResponse list =
        platform::http_get(origins.value("files", "") + "/" + standin::MOD_LIST_PATH, 10);
    // The list holds complete URLs, and this port was not chosen until the child started, so the
    // origin has to be filled in when serving.
    EXPECT_EQ(list.body.rfind(origins.value("files", "") + "/", 0), 0u) << "the list follows the chosen port";
    EXPECT_EQ(child.end(SIGTERM), 0);
}

TEST_F(StandinServed, BuildSettingsAndUsageErrors)
{
    // Fixed ports make the whole output predictable, so it can be compared as one text, including
    // the order of the settings and the line ends.
    const platform::ProcessResult settings =
        platform::run_process({LORVANE_STANDIN_BIN, "build-settings", data.string(), "--files-port", "9001",
                               "--accounts-port", "9002", "--upstream-port", "9003"});
    ASSERT_EQ(settings.exit_code, 0) << settings.output;
    const std::string expected = "FILE_SERVER_ORIGIN=https://127.0.0.1:9001\n"
                                 "ACCOUNT_SERVER_ORIGIN=https://127.0.0.1:9002\n"
                                 "UPSTREAM_REWRITES=" +
                                 standin::upstream_rewrites_for("https://127.0.0.1:9003") +
                                 "\n"
                                 "EXTRA_CA_BUNDLE=" +
                                 (data / "ca.pem").string() +
                                 "\nAGENT_ARCHIVE_SHA256=" + servers->agent_sha256() + "\n" +
                                 mirror::pin_build_settings(data / "upstream");
    EXPECT_EQ(settings.output, expected);
    // The launcher built for the stand-in trusts the stand-in's own bytes.
    EXPECT_NE(settings.output.find("\nVERSION_JSON_SHA1="), std::string::npos);
    EXPECT_NE(settings.output.find("\nRUNTIME_MANIFEST_SHA1S=linux="), std::string::npos);
    // Its Forge build is pinned as every build pins one, to the stand-in's own installer.
    const std::string forge_sha1 =
        platform::read_file(data / "upstream/forge-maven/net/minecraftforge/forge/1.20.1-47.4.10/"
                                   "forge-1.20.1-47.4.10-installer.jar.sha1");
    // A SHA-1 digest has 40 hex digits; cutting there leaves out anything that might follow it in
    // the file.
    EXPECT_NE(settings.output.find(
                  "\nFORGE_VERSION_PIN=47.4.10\nFORGE_INSTALLER_SHA1=" + forge_sha1.substr(0, 40) + "\n"),
              std::string::npos)
        << settings.output;
    // A rewrite is written as the official origin, an equals sign and its replacement. The
    // original host turns into a path segment, which lets one local port stand for several hosts.
    EXPECT_NE(settings.output.find("https://piston-meta.mojang.com=https://127.0.0.1:9003/piston-meta"),
              std::string::npos);

    struct Case
    {
        std::vector<std::string> args;
        int exit_code;
    };
    // Exit code 2 means that the command line itself is wrong, and 1 that a well-formed command
    // failed, as with the missing folder. Ports end at 65535, so 70000 is refused. Port 0 is fine
    // for serve, which can report the port it got, but not for build-settings, whose output must
    // name a real one.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"bogus"}, 2},
        {{"generate"}, 2},
        {{"serve", data.string(), "--files-port"}, 2},
        {{"serve", data.string(), "--files-port", "70000"}, 2},
        {{"serve", data.string(), "--files-port", "-1"}, 2},
        {{"serve", data.string(), "--colour", "blue"}, 2},
        {{"build-settings", data.string(), "--latency-ms", "5"}, 2},
        {{"build-settings", data.string(), "--files-port", "0"}, 2},
        {{"serve", (*dir / "no such folder").string(), "--files-port", "0"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {LORVANE_STANDIN_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const platform::ProcessResult result = platform::run_process(argv);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        // Each failure has to print a message that carries the tool's name, whichever exit code it
        // ends with.
        EXPECT_NE(result.output.find("lorvane-standin: "), std::string::npos) << result.output;
    }
}

} // namespace
} // namespace lorvane::test
