#pragma once
// The launcher's own updates. The community publishes one signed release document on its file
// server; the launcher reads it in the background, checks its signature against the public key the
// build carries, and on Windows fetches a newer installer, checks its size and digest and keeps it
// until the window closes (app/main.cpp runs it then).

#include "platform/http.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::content
{

// The release document on the file server, beside the launcher's other resources.
inline constexpr const char* RELEASE_PATH = "/1/lorvane-launcher/release.json";
// No progress for this long ends the document's or the package's transfer. The document's bounds are
// platform::RELEASE_DOCUMENT_LIMITS; the package is taken up to the size the document declares, no
// further, at the rate floor of every download.
inline constexpr int RELEASE_TIME_LIMIT = 10;
inline constexpr int PACKAGE_TIME_LIMIT = 30;
// The largest size a document may declare for a package.
inline constexpr std::uint64_t PACKAGE_MAX_SIZE = 1024ULL * 1024 * 1024;

// Console lines: a refused or failed update (then the reason), and what was found.
inline constexpr const char* UPDATE_REFUSED_PREFIX = "업데이트 무시 처리: ";

// Why an update is not taken: a bad signature, a version not newer, a package that differs from
// what the document says, a malformed document. The text is Korean.
class UpdateRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ReleasePackage
{
    std::string url; // https
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
};

struct Release
{
    std::string version;                            // dotted numbers: "1.2.0"
    std::map<std::string, ReleasePackage> packages; // by platform name (update_platform())
};

// The name of this system's package in a release: "windows-x64", "windows-arm64", "linux-x64",
// "linux-arm64", "macos"; empty on any other.
std::string update_platform();

// A version: one to four whole numbers separated by dots, each at most nine digits
// ("0.1.0", "2.10"). nullopt for anything else.
std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text);
// Negative, zero or positive as `a` is older than, equal to or newer than `b`; missing trailing
// numbers count as zero ("1.2" equals "1.2.0"). Throws UpdateRefused when either is no version.
int compare_versions(std::string_view a, std::string_view b);

// The release's own text: what is signed.
std::string release_payload(const Release& release);
// The document as published: the payload and its signature by `private_key` (raw Ed25519).
std::string signed_release_document(const std::string& payload, std::string_view private_key);
// Reads a published document. Throws UpdateRefused when it is not one, when its signature is not
// `public_key`'s over its payload, or when the payload is not a release: no version, a package
// without an https URL, a size or a 64-digit SHA-256.
Release read_release_document(std::string_view document, std::string_view public_key);

// Streams `package` to `target` (replacing it) through a temporary file beside it: cut off at its
// declared size and refused unless it is exactly that size with that digest; on refusal or failure
// nothing is left at `target`. Throws UpdateRefused, platform::HttpError or std::runtime_error.
void fetch_package(const ReleasePackage& package, const std::filesystem::path& target,
                   int stall_seconds = PACKAGE_TIME_LIMIT);

struct UpdateSettings
{
    std::string document_url;
    std::string public_key; // raw Ed25519; empty: never look
    std::string installed_version;
    std::string platform; // update_platform()
    // Where a verified package waits to be installed. Empty: the system's package manager (or the
    // player) updates this install, and a newer release is only reported.
    std::filesystem::path staging_dir;
};

// A verified installer waiting in the staging folder.
struct StagedUpdate
{
    std::string version;
    std::filesystem::path installer;
    std::string sha256;
};

// One look for an update: reads the document, and with a staging folder fetches the package of a
// newer release there (a package already there with the right digest is kept). Every refusal and
// failure becomes one console line and nullopt; the installed version is never touched. Removes
// the packages of earlier looks. Never throws.
std::optional<StagedUpdate> prepare_update(const UpdateSettings& settings) noexcept;

// Whether the staged installer is still the one that was verified (read again, digest compared):
// checked right before it is run.
bool staged_update_intact(const StagedUpdate& update) noexcept;

} // namespace lorvane::content
