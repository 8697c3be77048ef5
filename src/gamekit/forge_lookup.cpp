/*
 * Decides which Forge version name belongs to a game version. A pin is settled locally; without
 * one the promotions document is fetched and searched. A name found either way passes the same
 * character check before it is returned, while an empty result means there is no build for that
 * game version.
 */
#include "gamekit/forge_lookup.h"

#include "gamekit/fetch.h"
#include "gamekit/json_fields.h"

#include "platform/names.h"

#include <algorithm>
#include <stdexcept>

namespace lorvane::gamekit
{

void check_forge_name(const std::string& name)
{
    const bool valid = !name.empty() && name.front() != '.' && name.front() != '-' &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           // Spelled-out ASCII ranges keep the answer independent of the locale.
                           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+';
                       });
    if (!valid || !platform::is_portable_name(name))
        throw std::runtime_error("\"" + name + "\"은(는) Forge 버전 이름으로 쓸 수 없습니다.");
}

std::string forge_from_promotions(const Json& promotions, const std::string& game_version)
{
    // find is called only on an object; the test below repeats is_object first for the same
    // reason.
    const auto promos = promotions.is_object() ? promotions.find("promos") : promotions.end();
    if (!promotions.is_object() || promos == promotions.end() || !promos->is_object())
        throw std::runtime_error("Forge 버전 안내 파일에 \"promos\" 객체가 없습니다.");
    for (const char* kind : {"-recommended", "-latest"}) {
        // For "1.20.1", the key "1.20.1-recommended" holding "47.4.10" gives "1.20.1-47.4.10".
        const std::string build = text_at(*promos, (game_version + kind).c_str());
        if (build.empty())
            continue;
        const std::string name = game_version + "-" + build;
        check_forge_name(name);
        return name;
    }
    return {};
}

std::string forge_name_from_pin(const std::string& pin, const std::string& game_version)
{
    // The '-' matters: for game "1.20", the pin "1.20.1-47.4.10" must not match, and it ends as
    // empty below.
    if (pin.starts_with(game_version + "-"))
        return pin;
    if (pin.find('-') == std::string::npos)
        return game_version + "-" + pin;
    return {};
}

std::string forge_lookup(const std::string& game_version, const Upstream& upstream, const std::string& pin)
{
    if (!pin.empty()) {
        const std::string name = forge_name_from_pin(pin, game_version);
        // Empty means a pin for another game version, which is an answer; the check would throw on
        // it.
        if (!name.empty())
            check_forge_name(name);
        return name;
    }
    const char* what = "Forge 버전 안내 파일";
    const Json promotions =
        fetch_object(upstream, FORGE_PROMOTIONS_URL, what, platform::FORGE_PROMOTIONS_LIMITS);
    return forge_from_promotions(promotions, game_version);
}

} // namespace lorvane::gamekit
