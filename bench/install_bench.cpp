// Times installs of a synthetic upstream with the real shape of 1.20.1 (the real library list,
// asset index 5's 3,560 objects with their sizes scaled down, a runtime of several hundred files)
// from a local server that adds a fixed latency to every answer: gamekit at several concurrencies,
// the same files fetched by `aria2c -j16`, and gamekit one file at a time.
//
//   lorvane-bench-install [--scale 0.05] [--latency-ms 25] [--jobs 4,8,16,32] [--runtime-files 400]

#include "gamekit/gamekit.h"
#include "mirror/folder_server.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "platform/http.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace lorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

// Generates a mirror in a temporary folder, serves it over TLS on loopback with a certificate from
// a test CA, and points gamekit's upstream at it through URL rewrites. The timed installs then run
// one after another against that single server, sharing one Upstream whose concurrency is changed
// between runs. Unless peers are switched off, an extra untimed install records which paths
// gamekit requests, and that record becomes aria2c's input list. The serial install comes last,
// and both exits stop the server first.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Splits on commas, so "4,8,16" gives {4, 8, 16} and an empty text gives no runs. std::stoi throws
// on an empty or non-numeric piece such as the middle of "4,,8", and nothing here catches it.
std::vector<int> parse_list(const std::string& text)
{
    std::vector<int> out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ','))
        out.push_back(std::stoi(piece));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    double scale = 0.05;
    int latency = 25;
    int runtime_files = 400;
    std::vector<int> jobs = {4, 8, 16, 24, 32};
    bool peers = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-peers")
            peers = false; // only gamekit's installs: no aria2c, no one-at-a-time install
    // The bound guarantees that argv[i + 1] exists, so an option at the very end without a value
    // keeps its default.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--scale")
            scale = std::stod(argv[i + 1]);
        else if (opt == "--latency-ms")
            latency = std::stoi(argv[i + 1]);
        else if (opt == "--jobs")
            jobs = parse_list(argv[i + 1]);
        else if (opt == "--runtime-files")
            runtime_files = std::stoi(argv[i + 1]);
    }

    // Declared before the mirror and the server, so it is destroyed after them: both use folders
    // inside it.
    test::TempDir dir("gamekit-bench");
    test::TestCa ca;
    ca.write_pem(dir / "ca.pem");
    platform::set_extra_ca_bundle((dir / "ca.pem").string());
    const fs::path samples(LORVANE_SAMPLES_DIR);
    mirror::MirrorOptions options;
    options.version_template =
        nlohmann::json::parse(platform::read_file(samples / "1.20.1.first-revision-2023-06-12.json"));
    options.asset_index_template = nlohmann::json::parse(platform::read_file(samples / "asset_index_5.json"));
    options.size_scale = scale;
    options.runtime_platforms = {"linux"};
    options.runtime_files = runtime_files;
    options.runtime_file_size = 30000;
    // Generation is timed apart from the installs and reported on stderr, which keeps stdout to
    // the results.
    auto t0 = Clock::now();
    mirror::Mirror upstream_files(dir / "mirror", options);
    std::cerr << "mirror generated in " << seconds_since(t0) << " s\n";
    const auto issued = ca.issue_loopback();
    mirror::FolderServerOptions server_options;
    server_options.latency = std::chrono::milliseconds(latency);
    // Three times the largest default concurrency, 32.
    server_options.threads = 96;
    mirror::FolderServer server(dir / "mirror", issued.cert_pem, issued.key_pem, server_options);
    server.start();
    gamekit::Upstream upstream;
    upstream.rewrites = upstream_files.rewrites(server.origin());

    auto install_with = [&](int concurrency, const std::string& name) {
        const fs::path game = dir / name;
        // Written to the shared upstream, so the value stays in force after the lambda returns.
        upstream.downloads.concurrency = concurrency;
        server.clear_requests();
        const auto start = Clock::now();
        gamekit::install_vanilla("1.20.1", game, {}, upstream);
        const double took = seconds_since(start);
        // Sums what is on disk once the clock has stopped, so the walk adds nothing to the time.
        // The printed unit is decimal: 2,500,000 bytes shows as 2.5 MB.
        long long bytes = 0;
        for (const auto& e : fs::recursive_directory_iterator(game))
            if (e.is_regular_file())
                bytes += static_cast<long long>(e.file_size());
        std::printf("gamekit  concurrency %-3d %7.2f s  %zu requests  %zu connections  %.1f MB\n",
                    concurrency, took, server.request_count(), server.connection_count(),
                    static_cast<double>(bytes) / 1e6);
        std::fflush(stdout);
        // Makes a repeated concurrency start from nothing again: "--jobs 8,8" uses the folder
        // game-8 twice.
        fs::remove_all(game);
    };

    std::printf("latency %d ms, size scale %.3f, runtime files %d\n", latency, scale, runtime_files);
    for (int j : jobs)
        install_with(j, "game-" + std::to_string(j));

    if (!peers) {
        server.stop();
        platform::set_extra_ca_bundle("");
        return 0;
    }

    // The same files for aria2c: what the last install asked the server for.
    upstream.downloads.concurrency = 16;
    // Drops the earlier runs' requests, so the list holds only what this install into an unused
    // folder asks for.
    server.clear_requests();
    gamekit::install_vanilla("1.20.1", dir / "game-list", {}, upstream);
    const auto paths = server.requested_paths();
    {
        std::string list;
        // The leading spaces make aria2c read "out=" as an option of the URL above it. substr(1)
        // drops the slash, so "/a/b.jar" is saved as a/b.jar under the -d folder.
        for (const auto& p : paths)
            list += server.origin() + p + "\n  out=" + p.substr(1) + "\n";
        platform::write_file_atomic(dir / "aria2.txt", list);
    }
    // aria2c is a separate process, so it needs the CA file passed to it explicitly.
    const std::string aria = "aria2c -j16 --ca-certificate=" + (dir / "ca.pem").string() + " -i " +
                             (dir / "aria2.txt").string() + " -d " + (dir / "aria2-out").string() +
                             " --allow-overwrite=true --auto-file-renaming=false --console-log-level=error"
                             " --summary-interval=0 --download-result=hide -q";
    // This time includes starting the shell and aria2c, whereas gamekit runs inside this process.
    auto start = Clock::now();
    const int rc = std::system(aria.c_str());
    std::printf("aria2c -j16               %7.2f s  %zu files (exit %d)\n", seconds_since(start),
                paths.size(), rc);
    std::fflush(stdout);

    install_with(1, "game-serial");
    server.stop();
    platform::set_extra_ca_bundle("");
    return 0;
}
