#pragma once
// A synthetic upstream served over HTTPS on loopback, with the installer pointed at it.

#include "gamekit/upstream.h"
#include "mirror/folder_server.h"
#include "mirror/mirror.h"
#include "platform/http.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <memory>

namespace lorvane::test
{

struct LocalUpstream
{
    explicit LocalUpstream(const mirror::MirrorOptions& options = {},
                           mirror::FolderServerOptions server_options = {})
    {
        ca.write_pem(dir / "ca.pem");
        platform::set_extra_ca_bundle((dir / "ca.pem").string());
        files = std::make_unique<mirror::Mirror>(dir / "mirror", options);
        const auto issued = ca.issue_loopback();
        server = std::make_unique<mirror::FolderServer>(dir / "mirror", issued.cert_pem, issued.key_pem,
                                                        server_options);
        server->start();
        upstream.rewrites = files->rewrites(server->origin());
        upstream.downloads.first_backoff = std::chrono::milliseconds(5);
        upstream.downloads.stall_seconds = 5;
        std::filesystem::create_directories(outer);
    }
    ~LocalUpstream() { platform::set_extra_ca_bundle(""); }

    // The path the server sees for a real URL.
    std::string served_path(const std::string& url) const
    {
        return upstream.resolve(url).substr(server->origin().size());
    }

    TempDir dir{"gamekit-upstream"};
    TestCa ca;
    std::unique_ptr<mirror::Mirror> files;
    std::unique_ptr<mirror::FolderServer> server;
    gamekit::Upstream upstream;
    // The game directory sits alone in `outer`, so that anything written beside it shows.
    std::filesystem::path outer = dir / "outer";
    std::filesystem::path game = outer / "game";
};

} // namespace lorvane::test
