#pragma once
// Figure 6, the link profiles: the mirror served by nginx (HTTPS, HTTP/2) in a network namespace of
// its own, reached from a second namespace over a veth pair whose two ends tc's tbf caps at the
// profile's bandwidth, through lorvane-bench-relay, which adds the profile's round trip to every
// flight. On each profile the cold vanilla install (at its default 128 transfers and at 64) races
// curl --parallel at the same counts over the install's own flat file list, and is set against the
// physical limit of the profile for the same bytes; on the first profile, five installs in a row
// give the peak memory of each.

#include "stats.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lorvane::bench
{

struct LinkProfile
{
    std::string key;  // "home", for --links
    std::string name; // "Korean home line"
    int rtt_ms = 0;
    int mbit = 0; // both directions
};

// About 30 ms and 100 Mbit/s; about 150 ms and 20 Mbit/s; Korean home fibre, 20 ms and 1 Gbit/s.
const std::vector<LinkProfile>& link_profiles();

struct LinkInputs
{
    std::filesystem::path bin;      // lorvane-install, lorvane-bench-relay
    std::filesystem::path work;     // a folder of the link's own (nginx's configuration, games, downloads)
    std::filesystem::path upstream; // the mirror folder nginx serves
    std::filesystem::path server_cert, server_key, ca_cert;
    std::filesystem::path trust;   // the system's CAs and the stand-in's, for curl
    std::vector<std::string> pins; // lorvane-install's options trusting the mirror's documents
    // Every path the install asks for, as asked of the mirror ("/resources/ab/ab12..."), by path.
    std::vector<std::string> paths;
    int rounds = 3;
    // Network namespaces made and processes started are listed here while they exist, so that
    // bench/run can remove them when the harness is killed.
    std::filesystem::path state_file;
    std::function<std::filesystem::path(const std::string&)> log_file;
};

struct LinkResults
{
    std::vector<Row> rows;
    std::string details;
};

// Needs root (network namespaces, tc) and nginx. Throws when something cannot be set up.
LinkResults measure_links(const LinkInputs& inputs, const std::vector<LinkProfile>& profiles);

} // namespace lorvane::bench
