#include "gamekit/upstream.h"

#include "lorvane/build_config.h"

#include <stdexcept>

namespace lorvane::gamekit
{

std::string Upstream::resolve(const std::string& url) const
{
    for (const auto& [from, to] : rewrites)
        if (url.compare(0, from.size(), from) == 0)
            return to + url.substr(from.size());
    return url;
}

void Upstream::add_rewrite(std::string_view pair)
{
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size())
        throw std::invalid_argument("주소 바꾸기 규칙 \"" + std::string(pair) +
                                    "\"이(가) FROM=TO 형식이 아닙니다.");
    rewrites.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
}

void Upstream::add_rewrites(std::string_view spec)
{
    size_t start = 0;
    while (start <= spec.size()) {
        size_t end = spec.find(';', start);
        if (end == std::string_view::npos)
            end = spec.size();
        const std::string_view piece = spec.substr(start, end - start);
        if (!piece.empty())
            add_rewrite(piece);
        start = end + 1;
    }
}

void Upstream::download(const std::vector<platform::DownloadItem>& items,
                        const platform::DownloadProgressHandler& on_progress) const
{
    platform::download_all(items, downloads, on_progress, connections.get());
}

Upstream Upstream::with_connections() const
{
    Upstream pooled = *this;
    if (!pooled.connections)
        pooled.connections = std::make_shared<platform::ConnectionPool>();
    return pooled;
}

Upstream Upstream::from_build_config()
{
    Upstream upstream;
    upstream.add_rewrites(build_config::UPSTREAM_REWRITES);
    return upstream;
}

} // namespace lorvane::gamekit
