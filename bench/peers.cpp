/*
 * Builds argument lists with the program name first and one argument per element, so a path
 * containing spaces stays whole. No path is checked and no process is started here.
 */
#include "peers.h"

namespace lorvane::bench
{

std::vector<std::string> aria2c_command(const std::filesystem::path& trust, const std::filesystem::path& list,
                                        const std::filesystem::path& out)
{
    return {"aria2c",
            "-j16",
            "--ca-certificate=" + trust.string(),
            "-i",
            list.string(),
            "-d",
            out.string(),
            "--allow-overwrite=true",
            "--auto-file-renaming=false",
            "--file-allocation=none",
            "--console-log-level=error",
            "--summary-interval=0",
            "--download-result=hide",
            "-q"};
}

std::vector<std::string> curl_parallel_command(const std::filesystem::path& trust,
                                               const std::filesystem::path& config, int streams)
{
    // -sS hides the progress meter but keeps error messages, and --create-dirs makes the folders
    // that the config's output paths need.
    return {"curl",         "--parallel", "--parallel-max", std::to_string(streams), "--create-dirs",
            "--fail",       "-sS",        "--cacert",       trust.string(),          "-K",
            config.string()};
}

} // namespace lorvane::bench
