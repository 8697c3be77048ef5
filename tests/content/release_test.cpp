/*
 * Checks how a release is compared, signed, read and finally staged as an update. The first tests
 * work on version texts and signed documents in memory; the later ones run prepare_update against
 * a loopback server that hands out a document and a package. Both groups build their releases
 * through ReleaseKeys, so a document matches its package and its key unless a test breaks one of
 * them on purpose. A bad document must end in UpdateRefused, while a bad update must end in one
 * console line and an empty staging folder.
 */
#include "content/release.h"

#include "content_fixture.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/signature.h"

#include <nlohmann/json.hpp>

#include <atomic>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

constexpr const char* PLATFORM = "windows-x64";

TEST(ReleaseVersionTest, ComparesNumberByNumber)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };
    const std::vector<Case> cases = {
        {"0.2.0", "0.1.0", 1}, {"0.10.0", "0.9.9", 1}, {"1.0.0", "1.0.1", -1}, {"1.2", "1.2.0", 0},
        {"1.2.0.0", "1.2", 0}, {"2", "1.99.99", 1},    {"0.1.0", "0.1.0", 0},  {"01.2", "1.2", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, so each row also covers the opposite
        // direction.
        EXPECT_EQ(content::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(ReleaseVersionTest, RefusesWhatIsNoVersion)
{
    // Four parts are accepted in the comparison test, five are not. 1234567890 would fit into 32
    // bits and is refused all the same, so the limit on a part is tighter than its type.
    for (const char* text : {"", "1.", ".1", "1..2", "v1.2", "1.2-beta", "1.2.3.4.5", "1234567890", " 1.2",
                             "1.2 ", "1.-2", "\xef\xbc\x91.2" /* a full-width 1 */}) {
        EXPECT_FALSE(content::parse_version(text)) << text;
        // A malformed version has no order at all: comparing throws instead of treating it as
        // equal or older.
        EXPECT_THROW(content::compare_versions(text, "1.0"), content::UpdateRefused) << text;
    }
    EXPECT_EQ(*content::parse_version("3.14.0"), (std::vector<std::uint32_t>{3, 14, 0}));
}

// One key pair for the tests, and another that no build trusts.
class ReleaseKeys
{
protected:
    // GoogleTest builds a new fixture object for each test, so each test gets new pairs and shares
    // no key with another.
    platform::Ed25519KeyPair key = platform::ed25519_generate();
    platform::Ed25519KeyPair other_key = platform::ed25519_generate();

    static content::Release release_of(const std::string& version, const std::string& url,
                                       const std::string& bytes)
    {
        content::Release release;
        release.version = version;
        // Size and digest are both taken from the same bytes, so the entry is right for exactly
        // these bytes and a single changed one makes it wrong.
        release.packages[PLATFORM] = {url, bytes.size(), platform::sha256_hex(bytes)};
        return release;
    }
    std::string signed_document(const content::Release& release) const
    {
        return content::signed_release_document(content::release_payload(release), key.private_key);
    }
};

class ReleaseDocumentTest : public ::testing::Test, protected ReleaseKeys
{
};

TEST_F(ReleaseDocumentTest, ReadsWhatTheKeySigned)
{
    content::Release release = release_of("0.2.0", "https://files.example/a.exe", "package bytes");
    // No file stands behind this entry. Reading a document checks the form of an entry and leaves
    // its package alone, so an invented size and a digest of 64 hex digits will do.
    release.packages["linux-x64"] = {"https://files.example/a.tar.gz", 42, std::string(64, 'a')};
    const content::Release read = content::read_release_document(signed_document(release), key.public_key);
    EXPECT_EQ(read.version, "0.2.0");
    ASSERT_EQ(read.packages.size(), 2U);
    EXPECT_EQ(read.packages.at(PLATFORM).url, "https://files.example/a.exe");
    // "package bytes" is 13 characters long, the size release_of took from the text.
    EXPECT_EQ(read.packages.at(PLATFORM).size, 13U);
    EXPECT_EQ(read.packages.at(PLATFORM).sha256, platform::sha256_hex("package bytes"));
    EXPECT_EQ(read.packages.at("linux-x64").size, 42U);
}

TEST_F(ReleaseDocumentTest, RefusesADocumentThatIsNotSignedByTheKeyOrNotARelease)
{
    using nlohmann::json;
    const std::string good_payload =
        content::release_payload(release_of("0.2.0", "https://files.example/a.exe", "bytes"));
    const std::string good = signed_document(release_of("0.2.0", "https://files.example/a.exe", "bytes"));
    // Changes a field of the finished document without signing again, so the signature still
    // belongs to the former payload.
    auto with = [&](const std::string& field, const json& value) {
        json doc = json::parse(good);
        doc[field] = value;
        return doc.dump();
    };
    std::string edited_payload = good_payload;
    // The edited payload is still a well-formed release, now 9.2.0, so nothing but the signature
    // check can refuse it.
    edited_payload.replace(edited_payload.find("0.2.0"), 5, "9.2.0");
    // A payload signed properly that is still no release.
    auto signed_payload = [&](const json& payload) {
        // The trusted key signs here, so the signature check passes and the refusal has to come
        // from reading the payload.
        return content::signed_release_document(payload.dump(), key.private_key);
    };
    // A valid entry to start from: package_with replaces one field of a copy, which leaves that
    // field as the only reason for a refusal.
    const json package = {
        {"url", "https://files.example/a.exe"}, {"size", 5}, {"sha256", std::string(64, 'b')}};
    auto package_with = [&](const std::string& field, const json& value) {
        json p = package;
        p[field] = value;
        return signed_payload({{"version", "0.2.0"}, {"packages", {{PLATFORM, p}}}});
    };
    // Neighbouring cases separate the checks. 63 digits fail on length, while 63 digits and a "g"
    // have the right length and fail on the alphabet. The 100000 open brackets must end in a
    // refusal too, not in exhausted stack from a parser that recurses.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"signed with another key", content::signed_release_document(good_payload, other_key.private_key)},
        {"its payload changed after signing", with("release", edited_payload)},
        {"a signature that is not Base64", with("signature", "not base64!")},
        {"a signature of another text",
         with("signature",
              json::parse(signed_document(release_of("0.1.0", "https://files.example/a.exe", "bytes")))
                  .at("signature"))},
        {"no signature", json{{"release", good_payload}}.dump()},
        {"the payload as an object, not its text", with("release", json::parse(good_payload))},
        {"not JSON", "version=0.2.0"},
        {"an array", "[]"},
        {"nested without end", std::string(100000, '[')},
        {"no version", signed_payload({{"packages", {{PLATFORM, package}}}})},
        {"a version that is no version",
         signed_payload({{"version", "0.2-beta"}, {"packages", {{PLATFORM, package}}}})},
        {"a version as a number", signed_payload({{"version", 2}, {"packages", {{PLATFORM, package}}}})},
        {"no packages", signed_payload({{"version", "0.2.0"}})},
        {"a package over http", package_with("url", "http://files.example/a.exe")},
        {"a size of 0", package_with("size", 0)},
        {"a negative size", package_with("size", -5)},
        {"a size as text", package_with("size", "5")},
        {"a digest one digit short", package_with("sha256", std::string(63, 'b'))},
        {"a digest that is not hex", package_with("sha256", std::string(63, 'b') + "g")},
    };
    // The exception type is part of the check: an error of the JSON parser or the Base64 decoder
    // that got through as itself would fail the test.
    for (const auto& [what, document] : cases)
        EXPECT_THROW(content::read_release_document(document, key.public_key), content::UpdateRefused)
            << what;
}

// The look for an update against a file server on loopback.
class PrepareUpdateTest : public test::ContentFixture, protected ReleaseKeys
{
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        package.resize(100000);
        // The product alone would repeat every 256 bytes; the quotient shifts the pattern by one
        // after each 517. At i = 517 the sum is 6721 + 1 = 6722, and its low byte is 66.
        for (size_t i = 0; i < package.size(); ++i)
            package[i] = static_cast<char>((i * 13 + i / 517) & 0xFF);
        // A separate copy goes over the wire. Tests damage this one while the signed document
        // keeps describing the intact package.
        served_package = package;
        auto& s = server.server();
        s.Get(content::RELEASE_PATH, [this](const httplib::Request&, httplib::Response& res) {
            if (endless_document)
                endless(res);
            else
                res.set_content(document, "application/json");
        });
        s.Get("/1/lorvane-launcher/lorvane-launcher-0.2.0-win64.exe",
              [this](const httplib::Request&, httplib::Response& res) {
                  ++package_answers;
                  if (endless_package)
                      endless(res);
                  else
                      res.set_content(served_package, "application/octet-stream");
              });
        server.start();
        settings.document_url = server.url(content::RELEASE_PATH);
        settings.public_key = key.public_key;
        settings.installed_version = "0.1.0";
        settings.platform = PLATFORM;
        settings.staging_dir = dir / "user" / "updates";
        publish("0.2.0");
    }

    // Without a signer the trusted key signs; a test passes other_key to get a document that is
    // correct apart from its signature.
    void publish(const std::string& version, const platform::Ed25519KeyPair* signer = nullptr)
    {
        // Size and digest come from package, not from served_package, and the URL stays the same
        // whatever the version.
        document = content::signed_release_document(
            content::release_payload(release_of(version, package_url(), package)),
            (signer ? *signer : key).private_key);
    }
    std::string package_url() const
    {
        return server.url("/1/lorvane-launcher/lorvane-launcher-0.2.0-win64.exe");
    }

    // Sends without end, until the client goes away.
    void endless(httplib::Response& res)
    {
        // A chunked answer announces no length, so the client can only notice the excess by
        // counting what arrives. The provider ends when a write fails or the server is stopping;
        // without the second condition a client that keeps reading could hold up the shutdown.
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            const std::string piece(16384, '{');
            return !server.stopping() && sink.write(piece.data(), piece.size());
        });
    }

    // Counted by the handler itself, before its answer: the server records a request only once
    // its answer is over, which for an answer the client cut off may come later.
    size_t package_requests() const { return package_answers.load(); }
    std::vector<std::string> staged_names() const
    {
        // A staging folder that was never created counts as empty.
        return fs::exists(settings.staging_dir) ? names_in(settings.staging_dir) : std::vector<std::string>{};
    }

    std::string package;
    std::string served_package;
    std::string document;
    bool endless_document = false;
    bool endless_package = false;
    // Atomic because the handler counts on a server thread while the test reads and resets it on
    // its own.
    std::atomic<size_t> package_answers{0};
    content::UpdateSettings settings;
};

TEST_F(PrepareUpdateTest, StagesTheVerifiedInstallerOfANewerRelease)
{
    const auto staged = content::prepare_update(settings);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->version, "0.2.0");
    // The staged name is made from the version and does not follow the file name in the URL, which
    // ends in -win64.exe.
    EXPECT_EQ(staged->installer, settings.staging_dir / "lorvane-launcher-0.2.0-update.exe");
    EXPECT_EQ(platform::read_file(staged->installer), package);
    EXPECT_TRUE(content::staged_update_intact(*staged));
    EXPECT_EQ(staged_names(), std::vector<std::string>{"lorvane-launcher-0.2.0-update.exe"});
    EXPECT_EQ(request_paths(),
              (std::vector<std::string>{content::RELEASE_PATH,
                                        "/1/lorvane-launcher/lorvane-launcher-0.2.0-win64.exe"}));
    ASSERT_EQ(console.size(), 1U);
    EXPECT_EQ(console[0], "업데이트 0.2.0 준비 완료: 런처 창을 닫으면 설치됩니다.");

    // The next look keeps the verified file instead of fetching it again.
    const auto again = content::prepare_update(settings);
    ASSERT_TRUE(again);
    EXPECT_EQ(package_requests(), 1U);

    // A staged file changed afterwards is no longer the verified one.
    platform::write_file_atomic(staged->installer, package.substr(1) + "x");
    EXPECT_FALSE(content::staged_update_intact(*staged));
}

TEST_F(PrepareUpdateTest, RefusesEachBadReleaseWithAConsoleLineAndStagesNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        bool package_fetched; // refused only once the package was read
        const char* reason;   // part of the console line
    };
    // Cases marked false are refused from the document alone, before any package request. The
    // flipped bit leaves the size right, so that package gets as far as the digest, whereas a byte
    // more or less is reported as a wrong size.
    const std::vector<Case> cases = {
        {"a document signed with another key", [this] { publish("0.2.0", &other_key); }, false, "서명"},
        {"the installed version", [this] { publish("0.1.0"); }, false, "새 버전이 아닙니다"},
        {"an older version", [this] { publish("0.0.9"); }, false, "새 버전이 아닙니다"},
        {"a release without this system's package", [this] { settings.platform = "macos"; }, false, "macos"},
        {"an endless document", [this] { endless_document = true; }, false, "릴리스"},
        {"no document", [this] { document.clear(); }, false, "릴리스"},
        {"a package with one byte changed", [this] { served_package[54321] ^= 0x20; }, true, "SHA-256"},
        {"a package one byte longer", [this] { served_package += 'x'; }, true, "크기"},
        {"a package one byte shorter", [this] { served_package.pop_back(); }, true, "크기"},
        {"an endless package", [this] { endless_package = true; }, true, "크기"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear_requests();
        package_answers = 0;
        console.clear();
        // Undoes what the previous case arranged. All of this has to come before c.arrange(), and
        // publishing again restores the document that some cases replace or clear.
        served_package = package;
        endless_document = endless_package = false;
        settings.platform = PLATFORM;
        publish("0.2.0");
        fs::create_directories(settings.staging_dir);
        // What an earlier look left there goes too.
        platform::write_file_atomic(settings.staging_dir / "lorvane-launcher-0.1.5-update.exe", "old");
        c.arrange();

        EXPECT_FALSE(content::prepare_update(settings));
        // Asserted rather than expected, since the lines below read console[0].
        ASSERT_EQ(console.size(), 1U);
        EXPECT_TRUE(console[0].starts_with(content::UPDATE_REFUSED_PREFIX)) << console[0];
        EXPECT_NE(console[0].find(c.reason), std::string::npos) << console[0];
        EXPECT_EQ(package_requests(), c.package_fetched ? 1U : 0U);
        // Covers both the leftover file written above and whatever part of the refused package had
        // arrived.
        EXPECT_EQ(staged_names(), std::vector<std::string>{});
    }
}

TEST_F(PrepareUpdateTest, WithoutAKeyNothingIsAskedAndWithoutAStagingFolderANewerReleaseIsOnlyReported)
{
    // An empty key switches the look off before the first request, without a console line.
    settings.public_key.clear();
    EXPECT_FALSE(content::prepare_update(settings));
    EXPECT_TRUE(request_paths().empty());
    EXPECT_TRUE(console.empty());

    settings.public_key = key.public_key;
    // With a key but no folder the document is still fetched and checked, and the newer version is
    // named on the console; the package is not requested.
    settings.staging_dir.clear();
    EXPECT_FALSE(content::prepare_update(settings));
    EXPECT_EQ(request_paths(), std::vector<std::string>{content::RELEASE_PATH});
    ASSERT_EQ(console.size(), 1U);
    EXPECT_NE(console[0].find("새 버전 0.2.0"), std::string::npos) << console[0];
}

} // namespace
