/*
 * Turns one signed JSON document into at most one verified installer on disk. prepare_update is
 * the outer shell: it runs look_for_update, turns exceptions into console lines and then clears
 * the staging folder around the result. In between, the downloaded text goes through
 * read_release_document, which verifies the signature before it parses the payload, then through
 * the version comparison, the lookup by platform name and fetch_package. Refusals travel as
 * UpdateRefused through all these steps. release_payload and signed_release_document write the
 * same format that the reading side takes apart.
 */
#include "content/release.h"

#include "content/file_server.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/json_nesting.h"
#include "platform/signature.h"
#include "platform/text.h"
#include "platform/transfer_limits.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <exception>
#include <system_error>

namespace lorvane::content
{
namespace fs = std::filesystem;
using nlohmann::json;

namespace
{

// Takes lower-case digits only, because the digest is later compared as plain text with the one
// computed here. package_from lowers the published text first, so an upper-case digest in the
// document still passes.
bool is_hex_digest(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// `what` is a Korean noun phrase naming the text; it goes into the message with its object
// particle.
json parse_json(std::string_view text, const char* what)
{
    try {
        // Runs on the raw text, before the parser builds a tree from it.
        platform::check_json_nesting(text, what);
        return json::parse(text);
    } catch (const std::exception& e) {
        throw UpdateRefused(platform::with_particle(what, platform::Particle::object) +
                            " 읽을 수 없습니다: " + platform::failure_reason(e));
    }
}

ReleasePackage package_from(const std::string& platform, const json& entry)
{
    const std::string where = "릴리스 문서의 " + platform + " 패키지";
    if (!entry.is_object())
        throw UpdateRefused(where + " 항목이 객체가 아닙니다.");
    ReleasePackage package;
    const auto url = entry.find("url");
    // The order of the tests matters: get_ref throws a JSON type error on anything but a string,
    // so is_string has to be asked first.
    if (url == entry.end() || !url->is_string() ||
        !platform::is_https_url(url->get_ref<const std::string&>()))
        throw UpdateRefused(where + "에 https 주소(url)가 없습니다.");
    package.url = url->get<std::string>();
    const auto size = entry.find("size");
    // The parser marks only non-negative whole numbers as unsigned, so -5 and 10.0 are both
    // refused here. The cap is inclusive: 1073741824 bytes pass, 1073741825 do not. It also keeps
    // the cast to long long in fetch_package in range.
    if (size == entry.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
        size->get<std::uint64_t>() > PACKAGE_MAX_SIZE)
        throw UpdateRefused(where + "의 크기(size)가 올바르지 않습니다.");
    package.size = size->get<std::uint64_t>();
    const auto digest = entry.find("sha256");
    // An absent digest, or one that is not a string, leaves the field empty, and the length test
    // below then refuses it with the same message as a malformed one.
    if (digest != entry.end() && digest->is_string())
        package.sha256 = platform::lower_ascii(digest->get_ref<const std::string&>());
    if (!is_hex_digest(package.sha256))
        throw UpdateRefused(where + "의 SHA-256(sha256)이 64자리 16진수가 아닙니다.");
    return package;
}

// Expects a payload whose signature has already been verified; read_release_document is the caller
// that sees to it.
Release release_from(std::string_view payload)
{
    const json doc = parse_json(payload, "릴리스 내용");
    if (!doc.is_object())
        throw UpdateRefused("릴리스 내용이 JSON 객체가 아닙니다.");
    Release release;
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string() ||
        !parse_version(version->get_ref<const std::string&>()))
        throw UpdateRefused("릴리스 문서에 올바른 버전(version)이 없습니다.");
    release.version = version->get<std::string>();
    const auto packages = doc.find("packages");
    if (packages == doc.end() || !packages->is_object())
        throw UpdateRefused("릴리스 문서에 패키지 목록(packages)이 없습니다.");
    // One malformed package refuses the whole release, even when it belongs to another platform
    // than this one.
    for (const auto& [platform, entry] : packages->items())
        release.packages.emplace(platform, package_from(platform, entry));
    return release;
}

// Reads the document and decides: the staged package of a newer release, or nullopt when there is
// nothing to stage. Throws what prepare_update turns into console lines.
std::optional<StagedUpdate> look_for_update(const UpdateSettings& settings)
{
    platform::HttpResponse answer;
    try {
        // Only transport errors are reworded here; any other exception goes on to prepare_update
        // as it is.
        answer =
            platform::http_get(settings.document_url, RELEASE_TIME_LIMIT, platform::RELEASE_DOCUMENT_LIMITS);
    } catch (const platform::HttpError& e) {
        throw UpdateRefused("릴리스 문서를 받지 못했습니다: " + platform::failure_reason(e));
    }
    if (answer.status != 200)
        throw UpdateRefused("릴리스 문서를 받지 못했습니다 (HTTP 상태 " + std::to_string(answer.status) +
                            ").");
    const Release release = read_release_document(answer.body, settings.public_key);
    // Equal counts as not newer: with "1.2.0" installed, a published "1.2" compares as 0 and is
    // refused. An older document with a valid signature therefore cannot bring a downgrade.
    if (compare_versions(release.version, settings.installed_version) <= 0)
        throw UpdateRefused("발표된 버전 " +
                            platform::with_particle(release.version, platform::Particle::subject) +
                            " 설치된 버전 " + settings.installed_version + "보다 새 버전이 아닙니다.");
    // Decided before the package lookup, so a newer release is reported even if it holds no
    // package for this platform.
    if (settings.staging_dir.empty()) {
        platform::console_line("새 버전 " +
                               platform::with_particle(release.version, platform::Particle::subject) +
                               " 나왔습니다 (설치된 버전 " + settings.installed_version +
                               "). 패키지 관리자나 커뮤니티의 안내에 따라 업데이트하십시오.");
        return std::nullopt;
    }
    const auto package = release.packages.find(settings.platform);
    // The empty name is tested on its own because a document could hold a package under the key
    // "", which the lookup would find.
    if (settings.platform.empty() || package == release.packages.end())
        throw UpdateRefused("릴리스 " + release.version + "에 이 시스템(" + settings.platform +
                            ")의 패키지가 없습니다.");

    StagedUpdate staged;
    staged.version = release.version;
    staged.sha256 = package->second.sha256;
    // The version can go into a file name because release_from let only digits and dots through:
    // "1.2.0" gives lorvane-launcher-1.2.0-update.exe, with no separator that could lead out of
    // the folder.
    staged.installer =
        settings.staging_dir / platform::utf8_path("lorvane-launcher-" + release.version + "-update.exe");
    std::error_code ec;
    // The return value says nothing about failure, since it is also false for a folder that
    // already exists; only the error code counts.
    fs::create_directories(settings.staging_dir, ec);
    if (ec)
        throw std::runtime_error(
            platform::file_failure_text(platform::FileAction::create_folder, settings.staging_dir, ec));
    // The name depends on the version alone, so a file from an earlier run is found again, and it
    // is kept only if its digest is the one in the current document.
    if (!staged_update_intact(staged))
        fetch_package(package->second, staged.installer);
    platform::console_line("업데이트 " + release.version + " 준비 완료: 런처 창을 닫으면 설치됩니다.");
    return staged;
}

// Everything in the staging folder but `keep`: the packages of earlier looks and what an
// interrupted download left.
void clear_staging(const fs::path& dir, const fs::path& keep) noexcept
{
    // With the error code overloads a folder that cannot be listed ends the loop instead of
    // throwing, which this noexcept function needs.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Paths are compared as text. The iterator yields `dir` joined with the file name, so
        // `keep` has to be built from the same spelling of `dir`. An empty `keep` equals no entry,
        // and then nothing is spared.
        if (it->path() != keep)
            platform::remove_quietly(it->path());
    }
}

} // namespace

// Chosen when the launcher is compiled, so it names the build's target and not the machine: an x64
// build says "windows-x64" wherever it runs. macOS has one name for all its architectures.
std::string update_platform()
{
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
    return "windows-x64";
#elif defined(_WIN32) && (defined(__aarch64__) || defined(_M_ARM64))
    return "windows-arm64";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__linux__) && defined(__x86_64__)
    return "linux-x64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-arm64";
#else
    // With a staging folder set, look_for_update refuses an empty name.
    return "";
#endif
}

std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text)
{
    std::vector<std::uint32_t> numbers;
    while (true) {
        // Without a dot, npos makes substr take all the rest. "2.10" gives 2, then 10, and returns
        // at the second part.
        const size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint32_t value = 0;
        // Nine digits reach at most 999999999, which fits 32 bits, so from_chars below cannot
        // overflow and its result needs no check. "1..2", "1." and the empty text each produce an
        // empty part and are refused.
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::from_chars(part.data(), part.data() + part.size(), value);
        numbers.push_back(value);
        if (numbers.size() > 4)
            return std::nullopt;
        if (dot == std::string_view::npos)
            return numbers;
        text.remove_prefix(dot + 1);
    }
}

int compare_versions(std::string_view a, std::string_view b)
{
    const auto left = parse_version(a);
    const auto right = parse_version(b);
    // When both are unreadable the message names `a`.
    if (!left || !right)
        throw UpdateRefused("버전을 읽을 수 없습니다: \"" + std::string(left ? b : a) + "\"");
    // Compares as numbers, not as text: for "1.2" and "1.10" the second step sees 2 < 10 and
    // returns -1.
    for (size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
        const std::uint32_t x = i < left->size() ? (*left)[i] : 0;
        const std::uint32_t y = i < right->size() ? (*right)[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::string release_payload(const Release& release)
{
    // Starts as an object so that a release without packages is written as {} and not as null,
    // which release_from would refuse.
    json packages = json::object();
    for (const auto& [platform, package] : release.packages)
        packages[platform] = {{"url", package.url}, {"size", package.size}, {"sha256", package.sha256}};
    return json{{"version", release.version}, {"packages", packages}}.dump(4);
}

std::string signed_release_document(const std::string& payload, std::string_view private_key)
{
    // The payload goes in as a JSON string, not as a nested object. Unescaping gives back exactly
    // the bytes that were signed, however the outer document is indented.
    const json doc = {{"release", payload},
                      {"signature", platform::base64_encode(platform::ed25519_sign(private_key, payload))}};
    return doc.dump(4) + "\n";
}

Release read_release_document(std::string_view document, std::string_view public_key)
{
    const json doc = parse_json(document, "릴리스 문서");
    const auto payload = doc.is_object() ? doc.find("release") : doc.end();
    const auto signature = doc.is_object() ? doc.find("signature") : doc.end();
    // Both iterators are dereferenced only after the object and end tests before them have passed,
    // so this order has to stay.
    if (!doc.is_object() || payload == doc.end() || !payload->is_string() || signature == doc.end() ||
        !signature->is_string())
        throw UpdateRefused("릴리스 문서에 내용(release)과 서명(signature)이 없습니다.");
    std::string signature_bytes;
    try {
        signature_bytes = platform::base64_decode(signature->get_ref<const std::string&>());
    } catch (const platform::Base64Error&) {
        throw UpdateRefused("릴리스 문서의 서명이 Base64가 아닙니다.");
    }
    const std::string& text = payload->get_ref<const std::string&>();
    // Verified over the string exactly as the document carries it, before any of it is parsed.
    // Parsing and writing it again first could change the bytes and break a valid signature.
    if (!platform::ed25519_verify(public_key, text, signature_bytes))
        throw UpdateRefused("릴리스 문서의 서명이 이 런처의 업데이트 키와 맞지 않습니다.");
    return release_from(text);
}

void fetch_package(const ReleasePackage& package, const fs::path& target, int stall_seconds)
{
    // The digest and the byte count are shared by the two callbacks below: the last one feeds them
    // with each piece, the other judges the totals and refuses the file by throwing.
    platform::Hasher digest(platform::HashKind::sha256);
    std::uint64_t received = 0;
    const std::string size_text = std::to_string(package.size);
    long status = 0;
    try {
        status = download_file(
            package.url, stall_seconds, {static_cast<long long>(package.size), platform::DOWNLOAD_RATE_FLOOR},
            target,
            [&](const fs::path&) {
                // Tested before the digest, so that a transfer cut short is reported as such and
                // not as a wrong digest.
                if (received != package.size)
                    throw UpdateRefused("업데이트 패키지가 발표된 크기(" + size_text +
                                        "바이트)보다 작습니다 (" + std::to_string(received) + "바이트).");
                // A plain text comparison, so a caller that fills ReleasePackage itself must give
                // the digest in lower case.
                if (digest.hex_digest() != package.sha256)
                    throw UpdateRefused("업데이트 패키지의 SHA-256이 발표된 값과 다릅니다.");
            },
            [&](std::string_view piece) {
                // More than the declared size never arrives: the size is the transfer's cap.
                received += piece.size();
                digest.update(piece);
            });
    } catch (const platform::HttpError& e) {
        throw UpdateRefused("업데이트 패키지를 받지 못했습니다: " + platform::failure_reason(e));
    }
    if (status != 200)
        throw UpdateRefused("업데이트 패키지를 받지 못했습니다 (HTTP 상태 " + std::to_string(status) + ").");
}

std::optional<StagedUpdate> prepare_update(const UpdateSettings& settings) noexcept
{
    // Returns before the request and before the clearing, so without a key the staging folder
    // stays as it is.
    if (settings.public_key.empty())
        return std::nullopt;
    std::optional<StagedUpdate> staged;
    try {
        staged = look_for_update(settings);
    } catch (const std::exception& e) {
        platform::console_line(UPDATE_REFUSED_PREFIX + platform::failure_reason(e));
    } catch (...) {
        platform::console_line(std::string(UPDATE_REFUSED_PREFIX) + "알 수 없는 오류");
    }
    // Has to follow the look, which may take over a package already in the folder. It runs after a
    // failure too; nothing is staged then, and the folder is cleared without exception.
    if (!settings.staging_dir.empty())
        clear_staging(settings.staging_dir, staged ? staged->installer : fs::path());
    return staged;
}

bool staged_update_intact(const StagedUpdate& update) noexcept
{
    // A file that cannot be read counts as not intact: look_for_update then downloads it again.
    try {
        return platform::file_hex_digest(update.installer, platform::HashKind::sha256) == update.sha256;
    } catch (...) {
        return false;
    }
}

} // namespace lorvane::content
