#pragma once
// The downloaders the cold install is measured against, as command lines: aria2c with 16
// connections, and curl with many transfers at once (or, without them, one after another).

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::bench
{

// aria2c fetching the files named in `list` (aria2c's input file: each URL, then "  out=" and its
// path) into `out`, 16 at a time, trusting the certificates in `trust`; quiet, overwriting.
std::vector<std::string> aria2c_command(const std::filesystem::path& trust, const std::filesystem::path& list,
                                        const std::filesystem::path& out);

// curl fetching the transfers in the config file `config` (-K: "url = ..." and "output = ..."
// pairs), up to `streams` at once, trusting the certificates in `trust`; failing on an HTTP error.
std::vector<std::string> curl_parallel_command(const std::filesystem::path& trust,
                                               const std::filesystem::path& config, int streams);

} // namespace lorvane::bench
