// lorvane-release: the community's side of the launcher's updates.
//
//   lorvane-release keygen KEY_FILE
//       makes an Ed25519 key pair: the private key goes into KEY_FILE (Base64, readable by its owner
//       only; an existing file is never replaced), the public key is printed: the build setting
//       UPDATE_PUBLIC_KEY.
//   lorvane-release public-key KEY_FILE
//       prints the public key of the private key in KEY_FILE.
//   lorvane-release sign KEY_FILE VERSION OUT_FILE [PLATFORM URL PACKAGE_FILE]...
//       writes the signed release document for VERSION to OUT_FILE: for each platform
//       ("windows-x64", ...) the URL players download PACKAGE_FILE from, with the size and SHA-256
//       of that file. Publish OUT_FILE as /1/lorvane-launcher/release.json on the file server.
//   lorvane-release verify PUBLIC_KEY DOCUMENT_FILE
//       checks a document as the launcher does and prints its release.
//
// Exit status 0 on success; otherwise the reason goes to stderr.

#include "content/release.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "platform/text.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace
{

using namespace lorvane;
namespace fs = std::filesystem;

const char* const USAGE =
    "usage: lorvane-release keygen KEY_FILE\n"
    "       lorvane-release public-key KEY_FILE\n"
    "       lorvane-release sign KEY_FILE VERSION OUT_FILE [PLATFORM URL PACKAGE_FILE]...\n"
    "       lorvane-release verify PUBLIC_KEY DOCUMENT_FILE\n";

class UsageError : public std::runtime_error
{
public:
    UsageError() : std::runtime_error(USAGE) {}
};

std::string read_private_key(const std::string& file)
{
    const std::string key =
        platform::base64_decode(platform::trim_white_space(platform::read_file(platform::utf8_path(file))));
    if (key.size() != platform::ED25519_KEY_SIZE)
        throw std::runtime_error(file + ": not an Ed25519 private key of lorvane-release keygen");
    return key;
}

void keygen(const std::string& file)
{
    const fs::path path = platform::utf8_path(file);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)))
        throw std::runtime_error(file + " exists; a key file is never replaced");
    const platform::Ed25519KeyPair pair = platform::ed25519_generate();
    // Created readable by its owner only, before the key is written into it, and in place only whole.
    platform::PartFile out(path, platform::PartFile::Access::owner_only);
    out.write(platform::base64_encode(pair.private_key) + "\n");
    out.finish(platform::PartFile::Sync::to_disk);
    out.commit();
    std::printf("%s\n", platform::base64_encode(pair.public_key).c_str());
}

void sign(const std::vector<std::string>& args)
{
    if (args.size() < 4 || (args.size() - 4) % 3 != 0)
        throw UsageError();
    const std::string key = read_private_key(args[1]);
    content::Release release;
    release.version = args[2];
    if (!content::parse_version(release.version))
        throw std::runtime_error("not a version (dotted numbers, e.g. 1.2.0): " + release.version);
    for (size_t i = 4; i < args.size(); i += 3) {
        const fs::path file = platform::utf8_path(args[i + 2]);
        content::ReleasePackage package;
        package.url = args[i + 1];
        if (!platform::is_https_url(package.url))
            throw std::runtime_error("a package URL must be https: " + package.url);
        package.size = fs::file_size(file);
        package.sha256 = platform::file_hex_digest(file, platform::HashKind::sha256);
        release.packages[args[i]] = package;
    }
    const std::string document = content::signed_release_document(content::release_payload(release), key);
    // Checked as a launcher checks it before it is published.
    content::read_release_document(document, platform::ed25519_public_key(key));
    platform::write_file_atomic(platform::utf8_path(args[3]), document);
}

void verify(const std::string& public_key, const std::string& file)
{
    const content::Release release = content::read_release_document(
        platform::read_file(platform::utf8_path(file)), platform::base64_decode(public_key));
    std::printf("version %s\n", release.version.c_str());
    for (const auto& [name, package] : release.packages)
        std::printf("%s %s %llu %s\n", name.c_str(), package.url.c_str(),
                    static_cast<unsigned long long>(package.size), package.sha256.c_str());
}

int run(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError();
    const std::string& command = args[0];
    if (command == "keygen" && args.size() == 2)
        keygen(args[1]);
    else if (command == "public-key" && args.size() == 2)
        std::printf("%s\n",
                    platform::base64_encode(platform::ed25519_public_key(read_private_key(args[1]))).c_str());
    else if (command == "sign")
        sign(args);
    else if (command == "verify" && args.size() == 3)
        verify(args[1], args[2]);
    else
        throw UsageError();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(platform::program_arguments(argc, argv));
    } catch (const UsageError& e) {
        std::fputs(e.what(), stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane-release: %s\n", e.what());
        return 1;
    }
}
