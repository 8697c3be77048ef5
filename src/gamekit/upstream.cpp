/*
 * Decides which address a fetch really uses and which SHA-1 digests the build insists on. Rewrites
 * are kept in the order they were added and resolve() takes the first whose prefix fits; pins are
 * stored in lower case, keyed by version, platform or Forge name. from_build_config fills both
 * from build constants and throws std::invalid_argument when one is malformed.
 */
#include "gamekit/upstream.h"

#include "gamekit/json_fields.h"
#include "lorvane/build_config.h"

#include "platform/text.h"

#include <stdexcept>

namespace lorvane::gamekit
{

std::string Upstream::resolve(const std::string& url) const
{
    // With the rule FROM "aa/" and TO "b/", "aa/x.jar" becomes "b/x.jar". The result is not
    // matched against the rules again.
    for (const auto& [from, to] : rewrites)
        if (url.compare(0, from.size(), from) == 0)
            return to + url.substr(from.size());
    return url;
}

void Upstream::add_rewrite(std::string_view pair)
{
    // The first '=' splits the pair, so TO may contain more of them but FROM cannot.
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size())
        throw std::invalid_argument("주소 바꾸기 규칙 \"" + std::string(pair) +
                                    "\"이(가) FROM=TO 형식이 아닙니다.");
    rewrites.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
}

void Upstream::add_rewrites(std::string_view spec)
{
    platform::for_each_listed(spec, [this](std::string_view piece) { add_rewrite(piece); });
}

std::string Pins::checked_sha1(std::string_view sha1, const std::string& what)
{
    const std::string lower = platform::lower_ascii(sha1);
    if (!is_sha1(lower))
        throw std::invalid_argument(what + " \"" + std::string(sha1) +
                                    "\"이(가) SHA-1 값(16진수 40자리)이 아닙니다.");
    return lower;
}

void Pins::add_runtime_pins(std::string_view spec)
{
    platform::for_each_listed(spec, [this](std::string_view piece) {
        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq == 0)
            throw std::invalid_argument("Java 런타임 고정값 \"" + std::string(piece) +
                                        "\"이(가) PLATFORM=SHA1 형식이 아닙니다.");
        // A platform named twice keeps its last digest, unlike rewrites, where the first match
        // wins.
        runtime_manifest_sha1[std::string(piece.substr(0, eq))] =
            checked_sha1(piece.substr(eq + 1), std::string(piece.substr(0, eq)) + "의 Java 런타임 고정값");
    });
}

void Upstream::download(const std::vector<platform::DownloadItem>& items,
                        const platform::DownloadProgressHandler& on_progress) const
{
    platform::download_all(items, downloads, on_progress, connections.get());
}

Upstream Upstream::with_connections() const
{
    // The copy shares an existing pool through its shared_ptr; this object itself stays without
    // one if it had none.
    Upstream pooled = *this;
    if (!pooled.connections)
        pooled.connections = std::make_shared<platform::ConnectionPool>();
    return pooled;
}

Upstream Upstream::from_build_config()
{
    Upstream upstream;
    upstream.add_rewrites(build_config::UPSTREAM_REWRITES);
    Pins& pins = upstream.pins;
    pins.version_json_sha1[build_config::GAME_VERSION] =
        Pins::checked_sha1(build_config::VERSION_JSON_SHA1, "VERSION_JSON_SHA1");
    pins.add_runtime_pins(build_config::RUNTIME_MANIFEST_SHA1S);
    const std::string forge_pin = build_config::FORGE_VERSION_PIN;
    if (!forge_pin.empty()) {
        // Pins are keyed by the full name: for game 1.20.1, both "47.2.0" and "1.20.1-47.2.0" are
        // stored as "1.20.1-47.2.0".
        const std::string prefix = std::string(build_config::GAME_VERSION) + "-";
        const std::string name = forge_pin.starts_with(prefix) ? forge_pin : prefix + forge_pin;
        pins.forge_installer_sha1[name] =
            Pins::checked_sha1(build_config::FORGE_INSTALLER_SHA1, "FORGE_INSTALLER_SHA1");
    }
    return upstream;
}

} // namespace lorvane::gamekit
