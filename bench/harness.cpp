// lorvane-bench: the benchmark suite behind bench/run. Generates its inputs, serves them on loopback
// with a fixed delay before every answer, runs the launcher's programs and their references in
// alternation for several rounds, and writes the table of ratios (median and spread) to a Markdown
// file. See bench/README.md for the figures and the hooks they use.
//
//   lorvane-bench --bin DIR --work DIR --results FILE [--keyring-wrapper PROGRAM]
//                 [--rounds 3] [--latency-ms 25] [--scale 0.05] [--idle-seconds 30] [--no-serial]
//                 [--only 1,2,3,4,5,6]   (6: the link profiles; needs root and nginx)

#include "bench_data.h"
#include "child.h"
#include "link.h"
#include "peers.h"
#include "stats.h"

#include "mirror/loopback_server.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "standin/data_layout.h"
#include "standin/generate.h"
#include "standin/servers.h"

#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace lorvane;
using namespace lorvane::bench;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{

// 1,073,741,824 bytes. BigModServer announces this length, and memory_under_work compares the size
// of the file that arrived with it.
constexpr long long BIG_MOD_BYTES = 1LL << 30;
const char* const BIG_MOD_PATH = "/mods/lorvane-bench-1gib.jar";
const char* const BIG_MOD_NAME = "lorvane-bench-1gib.jar";
const char* const DEMO_EMAIL = "demo@lorvane.test";
const char* const DEMO_PASSWORD = "lorvane-demo"; // the stand-in's published demo password

// The parsed command line. The defaults here hold for each option that parse does not meet; bin,
// work and results have none and must be given.
struct Options
{
    fs::path bin;
    fs::path work;
    fs::path results;
    std::string keyring_wrapper;
    int rounds = 3;
    int latency_ms = 25;
    double scale = 0.05;
    int idle_seconds = 30;
    bool serial = true;
    std::set<int> only; // figures to measure; empty: all
    bool wants(int figure) const { return only.empty() || only.count(figure); }
};

void say(const std::string& line)
{
    std::cerr << "bench: " << line << std::endl;
}

double mib(long kb)
{
    return static_cast<double>(kb) / 1024.0;
}

// A file that cannot be opened reads as empty text. process_alive depends on this to treat a
// vanished process as ended.
std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the first line that starts with the prefix, or empty text when there is none or the file
// cannot be read.
std::string first_line_with(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

std::string trim(std::string text)
{
    const auto first = text.find_first_not_of(" \t\n");
    const auto last = text.find_last_not_of(" \t\n");
    // Text of blanks alone has no first character to keep and gives an empty string.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string machine_text()
{
    utsname u{};
    uname(&u);
    std::string cpu = first_line_with("/proc/cpuinfo", "model name");
    if (const auto colon = cpu.find(':'); colon != std::string::npos)
        cpu = trim(cpu.substr(colon + 1));
    const std::string mem = first_line_with("/proc/meminfo", "MemTotal:");
    // The offset 9 steps over "MemTotal:". The figure is in kB, so two divisions by 1024 give GiB:
    // 16777216 kB becomes 16.0.
    const double gib = static_cast<double>(std::strtol(mem.c_str() + 9, nullptr, 10)) / 1024.0 / 1024.0;
    return std::string(u.sysname) + " " + u.release + " " + u.machine + ", " +
           (cpu.empty() ? "unknown CPU" : cpu) + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " cores, " + fixed(gib, 1) + " GiB";
}

std::string load_average()
{
    return trim(read_text("/proc/loadavg").substr(0, 14));
}

std::string now_text()
{
    const std::time_t t = std::time(nullptr);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return buffer;
}

// Adds up the sizes of the regular files below dir and, when asked, counts them; directories do
// not count. Errors go into ec instead of being thrown, so a missing folder gives zero bytes and
// zero files, and an error on the way ends the walk with what was added so far.
long long folder_bytes(const fs::path& dir, size_t* files = nullptr)
{
    long long total = 0;
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) {
            total += static_cast<long long>(it->file_size(ec));
            ++count;
        }
    if (files)
        *files = count;
    return total;
}

// Tells from /proc whether a process still runs. The state letter stands two characters after the
// last closing parenthesis, and Z, a zombie, counts as ended: the game may have finished while its
// parent has not yet collected it.
bool process_alive(long pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits for the game the launcher started to write its record and end; returns its record.
Json wait_for_game(const fs::path& game_dir, bool expect_end)
{
    const fs::path record = game_dir / "standin-game-args.json";
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    // The record is the sign that the game has come up. Polling gives up after 90 seconds, counted
    // from the start of the call.
    while (!fs::exists(record)) {
        if (Clock::now() > deadline)
            throw std::runtime_error("the game never wrote " + record.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Json json = Json::parse(platform::read_file(record));
    // The record is removed at once, so that the wait after the next launch cannot take this
    // launch's record for its own.
    fs::remove(record);
    if (expect_end) {
        const long pid = json.value("pid", 0L);
        // Uses what is left of the same 90 seconds. A game still running at the deadline is no
        // error here; the function returns its record all the same.
        while (pid > 0 && process_alive(pid) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return json;
}

// One large mod, made up as it streams: 1 GiB of filler, after the same delay as every answer.
class BigModServer
{
public:
    BigModServer(const std::string& cert_pem, const std::string& key_pem, std::chrono::milliseconds latency)
    {
        server_ = mirror::ssl_server_from_pem(cert_pem, key_pem);
        if (!server_)
            throw std::runtime_error("big mod server: cannot read the certificate");
        // One block is made up front and sent over and over, so serving the mod does not need a
        // gigabyte of the harness's memory.
        block_ = mirror::filler("big mod", 1 << 20);
        server_->Get(BIG_MOD_PATH, [this, latency](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(latency);
            res.set_content_provider(
                static_cast<size_t>(BIG_MOD_BYTES), "application/java-archive",
                [this](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Each call sends one piece, limited by what is still wanted, by the end of
                    // the block and by 64 KiB; the library calls again with a later offset until
                    // the length is reached. With a block of 1,048,576 bytes, offset 1,048,000
                    // leaves 576 bytes to send, and the next call starts at the front of the
                    // block.
                    const size_t at = offset % block_.size();
                    const size_t n = std::min({length, block_.size() - at, size_t(1) << 16});
                    return sink.write(block_.data() + at, n);
                });
        });
        port_ = mirror::serve_on_loopback(*server_, 0, thread_);
        if (port_ <= 0)
            throw std::runtime_error("big mod server: cannot bind");
    }
    ~BigModServer()
    {
        // The server is stopped first so that its thread can come to an end; joining before that
        // would wait on a server still listening.
        server_->stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + BIG_MOD_PATH; }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::string block_;
    int port_ = 0;
    std::thread thread_;
};

// What the figures share. main fills in the folders, trust file, servers and rewrites, the install
// steps leave a game in game_dir, prepare_launcher adds work_dir and driver_config, and each
// figure appends its rows and its paragraph of details. The order of the calls in main matters
// because later steps read what earlier ones stored.
struct Context
{
    Options options;
    fs::path data;
    fs::path logs;
    fs::path trust; // the system's CAs and the stand-in's: what the launcher trusts here
    std::unique_ptr<standin::Standin> servers;
    std::unique_ptr<BigModServer> big_mod;
    // The upstream's rewrite list cut at its semicolons, one entry for each --rewrite argument of
    // lorvane-install.
    std::vector<std::string> rewrites;
    DataSummary data_summary;
    std::vector<Row> rows;
    std::vector<Row> link_rows; // figure 6, a section of its own
    std::string details;
    fs::path game_dir; // installed by the cold-install rounds, used by the launcher afterwards
    fs::path work_dir; // the launcher's working directory (agent archive)
    fs::path driver_config;
    int log_serial = 0;
};

// The running number keeps the logs of repeated steps apart and in the order they were started,
// for example 1-lorvane-install-install.log and 2-lorvane-install-install-forge.log.
fs::path log_file(Context& c, const std::string& name)
{
    return c.logs / (std::to_string(++c.log_serial) + "-" + name + ".log");
}

std::string program(const Context& c, const char* name)
{
    return (c.options.bin / name).string();
}

// ---- 1 and 4a: cold install ----------------------------------------------------------------------

struct InstallRun
{
    double seconds = 0;       // both commands
    double forge_seconds = 0; // install-forge alone
    long peak_kb = 0;
};

// lorvane-install pointed at the benchmark's mirror, trusting the mirror's own digests (the build
// pins Mojang's and Forge's), for `game_dir`; the command follows.
std::vector<std::string> install_command(Context& c, const fs::path& game_dir)
{
    // These arguments are common to both commands; the caller appends the command and its version
    // at the end.
    std::vector<std::string> argv = {program(c, "lorvane-install"), "--game-dir", game_dir.string(),
                                     "--ca-bundle", (c.data / "ca.pem").string()};
    for (const auto& r : c.rewrites) {
        argv.push_back("--rewrite");
        argv.push_back(r);
    }
    for (const auto& pin : mirror::pin_arguments_for(standin::DataLayout{c.data}.upstream()))
        argv.push_back(pin);
    return argv;
}

// Installs vanilla and then Forge into the same folder, as two processes run one after the other.
// run_child throws when either fails, so a returned InstallRun stands for a complete install.
InstallRun lorvane_install(Context& c, const fs::path& game_dir)
{
    const std::vector<std::string> base = install_command(c, game_dir);
    ChildOptions opts;
    opts.watch_peak_memory = true;
    InstallRun run;
    for (const std::vector<std::string>& command : {std::vector<std::string>{"install", GAME_VERSION},
                                                    std::vector<std::string>{"install-forge", FORGE_NAME}}) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), command.begin(), command.end());
        opts.output_file = log_file(c, "lorvane-install-" + command[0]);
        const ChildResult r = run_child(argv, opts);
        run.seconds += r.wall_seconds;
        if (command[0] == "install-forge")
            run.forge_seconds = r.wall_seconds;
        // The two commands do not overlap, so the larger of their peaks is the peak of the whole
        // install, while their times add up.
        run.peak_kb = std::max(run.peak_kb, r.own_peak_kb);
    }
    return run;
}

// Compares only the number of regular files with the number of distinct paths requested. A program
// that silently skipped some files would otherwise look faster than it is.
void check_fetched(const fs::path& out, size_t expected, const std::string& who)
{
    size_t files = 0;
    folder_bytes(out, &files);
    if (files != expected)
        throw std::runtime_error(who + " fetched " + std::to_string(files) + " of " +
                                 std::to_string(expected) + " files");
}

// Measures figure 1 and gathers the peaks that memory_under_work reports for figure 4. A warm-up
// install yields the list of paths; then the installer, aria2c and curl each do the same work once
// per round. The last round's game is kept for the launcher figures.
void cold_install(Context& c, std::vector<double>& install_peaks_mib)
{
    const fs::path root = c.options.work / "install";
    fs::remove_all(root);
    fs::create_directories(root);

    // A first install, not counted: warms the caches and tells which files an install fetches.
    say("cold install: warm-up install, collecting the URL list");
    // Clearing the server's record just before the install makes the list hold this install's
    // requests and nothing earlier.
    c.servers->upstream_server().clear_requests();
    lorvane_install(c, root / "warm-up");
    // The set drops repeated requests while the vector keeps the order in which paths were first
    // asked for.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const auto& p : c.servers->upstream_server().requested_paths())
        if (seen.insert(p).second)
            paths.push_back(p);
    fs::remove_all(root / "warm-up");
    const std::string origin = c.servers->upstream_origin();
    const fs::path out = root / "out";
    std::string aria_list, curl_list;
    // Request paths start with a slash, which origin + p needs and substr(1) takes off for the
    // output name. A path /a/b.jar gives out=a/b.jar for aria2c, relative to its download folder,
    // and the full path below out for curl.
    for (const auto& p : paths) {
        aria_list += origin + p + "\n  out=" + p.substr(1) + "\n";
        curl_list += "url = \"" + origin + p + "\"\noutput = \"" + (out / p.substr(1)).string() + "\"\n";
    }
    platform::write_file_atomic(root / "aria2.txt", aria_list);
    platform::write_file_atomic(root / "curl.cfg", curl_list);
    const std::vector<std::string> aria = aria2c_command(c.trust, root / "aria2.txt", out);
    const std::vector<std::string> curl_parallel = curl_parallel_command(c.trust, root / "curl.cfg", 50);
    std::vector<std::string> curl_serial = curl_parallel;
    // Removes the three arguments after the program name, so curl fetches one file at a time. This
    // relies on curl_parallel_command putting its parallel options in exactly those places; a
    // change there has to be matched here.
    curl_serial.erase(curl_serial.begin() + 1, curl_serial.begin() + 4);

    std::vector<double> ours, ours_forge, aria_s, curl_s, ratios, aria_peak, curl_peak;
    for (int round = 0; round < c.options.rounds; ++round) {
        say("cold install: round " + std::to_string(round + 1) + " of " + std::to_string(c.options.rounds));
        const bool last = round + 1 == c.options.rounds;
        const fs::path game = root / ("game-" + std::to_string(round));
        // Seconds of this round: a for aria2c, b for curl, l for lorvane-install.
        double a = 0, b = 0, l = 0;
        // The order turns each round, so that no program always runs first.
        for (int step = 0; step < 3; ++step) {
            // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, where 0 is
            // lorvane-install, 1 aria2c and 2 curl.
            const int which = (round + step) % 3;
            if (which == 0) {
                const InstallRun run = lorvane_install(c, game);
                l = run.seconds;
                ours_forge.push_back(run.forge_seconds);
                install_peaks_mib.push_back(mib(run.peak_kb));
            } else {
                // Files left from another download could be skipped or resumed, so each reference
                // starts with no output folder. The removal happens outside the timed process.
                fs::remove_all(out);
                ChildOptions opts;
                opts.output_file = log_file(c, which == 1 ? "aria2c" : "curl-parallel");
                const ChildResult r = run_child(which == 1 ? aria : curl_parallel, opts);
                check_fetched(out, paths.size(), which == 1 ? "aria2c" : "curl");
                (which == 1 ? a : b) = r.wall_seconds;
                (which == 1 ? aria_peak : curl_peak).push_back(mib(r.max_rss_kb));
                fs::remove_all(out);
            }
        }
        ours.push_back(l);
        aria_s.push_back(a);
        curl_s.push_back(b);
        // Each round is judged against the faster reference of that same round, which takes out
        // load that slowed all three alike. With 4 s against 5 s and 8 s the ratio is 0.8.
        ratios.push_back(l / std::min(a, b));
        // The launcher figures need an installed game, so the last one is moved into place instead
        // of being deleted. Both paths lie below the work folder, and a rename cannot cross file
        // systems.
        if (last)
            fs::rename(game, c.game_dir);
        else
            fs::remove_all(game);
    }
    const Summary o = summarise(ours), a = summarise(aria_s), b = summarise(curl_s), r = summarise(ratios);
    c.rows.push_back(
        {"1. Cold install, vanilla + Forge (SHA-1 checked) vs the faster of aria2c -j16 and curl --parallel",
         "lorvane-install " + fixed(o.median, 2) + " s",
         "aria2c " + fixed(a.median, 2) + " s, curl " + fixed(b.median, 2) + " s", ratio_text(r), "<= 1.0x",
         r.median <= 1.0});
    c.details +=
        "- Cold install: " + std::to_string(paths.size()) +
        " files fetched per install (URL list of the "
        "warm-up install); lorvane-install runs `install` then `install-forge` (3 processors on the JDK). "
        "Seconds per round: lorvane-install";
    for (double v : ours)
        c.details += " " + fixed(v, 2);
    c.details += "; aria2c";
    for (double v : aria_s)
        c.details += " " + fixed(v, 2);
    c.details += "; curl";
    for (double v : curl_s)
        c.details += " " + fixed(v, 2);
    c.details += ". Of lorvane-install's time, `install-forge` took a median " +
                 fixed(summarise(ours_forge).median, 2) + " s. Peak memory: aria2c " +
                 fixed(summarise(aria_peak).median, 1) + " MiB, curl " +
                 fixed(summarise(curl_peak).median, 1) + " MiB.\n";

    // The serial reference runs once only. Its ratio is turned the other way round from the ones
    // above, reference over installer, so larger is better: 60 s against a median of 5 s is 12x
    // and meets the goal of 10x.
    if (c.options.serial) {
        say("cold install: one file at a time (curl without --parallel, one round)");
        fs::remove_all(out);
        ChildOptions opts;
        opts.output_file = log_file(c, "curl-serial");
        const ChildResult s = run_child(curl_serial, opts);
        check_fetched(out, paths.size(), "serial curl");
        fs::remove_all(out);
        const double ratio = s.wall_seconds / o.median;
        c.rows.push_back({"1. Cold install vs one file at a time (curl, same list)",
                          "lorvane-install " + fixed(o.median, 2) + " s",
                          "one at a time " + fixed(s.wall_seconds, 2) + " s",
                          fixed(ratio, 1) + "x faster (1 round of the reference)", ">= 10x faster",
                          ratio >= 10});
    }
}

// ---- the launcher driver -------------------------------------------------------------------------

struct DriverRun
{
    Json report;
    std::unique_ptr<Child> child;
};

// Starts the launcher driver, through the keyring wrapper when one is given, and returns as soon
// as its JSON report arrives. The process may still be running then: idle_cpu measures during that
// time, while run_driver just waits for the end. If this throws, the Child in run is destroyed,
// which kills the process.
DriverRun start_driver(Context& c, const std::string& name, int stay_seconds = 0)
{
    std::vector<std::string> argv;
    if (!c.options.keyring_wrapper.empty())
        argv.push_back(c.options.keyring_wrapper);
    argv.push_back(program(c, "lorvane-bench-launcher"));
    argv.push_back(c.driver_config.string());
    if (stay_seconds > 0) {
        argv.push_back("--stay-seconds");
        argv.push_back(std::to_string(stay_seconds));
    }
    ChildOptions opts;
    opts.capture_stdout = true;
    opts.output_file = log_file(c, name);
    DriverRun run;
    run.child = std::make_unique<Child>(argv, opts);
    // Lines that do not start with a brace are skipped as ordinary output. The five minutes apply
    // to each line, not to the whole launch, and a timeout is reported the same way as the end of
    // the output.
    for (;;) {
        const auto line = run.child->read_line(std::chrono::minutes(5));
        if (!line)
            throw std::runtime_error("the launcher driver ended without a report (see " +
                                     opts.output_file.string() + ")");
        if (!line->empty() && line->front() == '{') {
            run.report = Json::parse(*line);
            break;
        }
    }
    // The driver's own error text is the more telling message, so it is looked at before the
    // missing start time.
    if (run.report.contains("error"))
        throw std::runtime_error("the launch failed: " + run.report["error"].get<std::string>());
    if (!run.report.contains("press_to_start_ms"))
        throw std::runtime_error("the launch ended without starting the game (see " +
                                 opts.output_file.string() + ")");
    return run;
}

// Runs one launch to the end of the driver. The report alone is not enough: a non-zero exit after
// it still counts as a failure.
Json run_driver(Context& c, const std::string& name)
{
    DriverRun run = start_driver(c, name);
    const ChildResult r = run.child->wait();
    if (r.exit_code != 0)
        throw std::runtime_error("the launcher driver failed, exit " + std::to_string(r.exit_code));
    return run.report;
}

// Writes the driver's configuration and makes one launch that is not measured. It needs the
// servers running and a game already installed in game_dir. Without this launch, the first
// measured round would also pay for fetching the agent archive and the mods.
void prepare_launcher(Context& c)
{
    c.work_dir = c.options.work / "launcher-work";
    fs::remove_all(c.work_dir);
    fs::create_directories(c.work_dir);
    // The driver takes the rewrites as the one string the servers give, unlike lorvane-install,
    // which gets them split into separate arguments.
    const Json config = {{"files", c.servers->files_origin()},
                         {"accounts", c.servers->accounts_origin()},
                         {"rewrites", c.servers->upstream_rewrites()},
                         {"ca_bundle", (c.data / "ca.pem").string()},
                         {"agent_sha256", c.servers->agent_sha256()},
                         {"game_dir", c.game_dir.string()},
                         {"work_dir", c.work_dir.string()},
                         {"email", DEMO_EMAIL},
                         {"password", DEMO_PASSWORD},
                         {"remember", true}};
    c.driver_config = c.options.work / "driver.json";
    platform::write_file_atomic(c.driver_config, config.dump(2));
    // The configuration holds the account's password, so access is narrowed to the owner. The
    // login request in second_launch is treated the same way.
    fs::permissions(c.driver_config, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // The first launch after the install: fetches the agent archive and the mods, starts the game.
    say("second launch: first launch (agent archive, mods)");
    run_driver(c, "first-launch");
    wait_for_game(c.game_dir, true);
}

// ---- 2: second launch ----------------------------------------------------------------------------

void second_launch(Context& c)
{
    // The login body is passed to curl as a file, so the password does not appear on its command
    // line.
    const fs::path auth = c.options.work / "authenticate.json";
    const Json body = {{"username", DEMO_EMAIL},
                       {"password", DEMO_PASSWORD},
                       {"agent", {{"name", "Minecraft"}, {"version", 1}}}};
    platform::write_file_atomic(auth, body.dump());
    fs::permissions(auth, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const std::string promotions =
        c.servers->upstream_origin() + "/forge-files/net/minecraftforge/forge/promotions_slim.json";
    const std::vector<std::vector<std::string>> requests = {
        {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", c.trust.string(), "-H",
         "Content-Type: application/json", "--data-binary", "@" + auth.string(),
         c.servers->accounts_origin() + standin::AUTHENTICATE_PATH},
        {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", c.trust.string(), promotions},
        {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", c.trust.string(),
         c.servers->files_origin() + "/" + standin::MOD_LIST_PATH},
    };
    // Measured before the rounds, as the yardstick for how much a launch may read.
    size_t installed_files = 0;
    const long long installed = folder_bytes(c.game_dir, &installed_files);
    std::vector<double> ours, theirs, ratios;
    long long most_read = 0;
    for (int round = 0; round < c.options.rounds; ++round) {
        say("second launch: round " + std::to_string(round + 1) + " of " + std::to_string(c.options.rounds));
        double launch_ms = 0, curl_ms = 0;
        for (int step = 0; step < 2; ++step) {
            // Even rounds start with the launcher and odd rounds with curl.
            if ((round + step) % 2 == 0) {
                const Json report = run_driver(c, "second-launch");
                // The game has to be over before the next step, or its start-up would compete with
                // the curl processes being timed.
                wait_for_game(c.game_dir, true);
                launch_ms = report.at("press_to_start_ms").get<double>();
                most_read = std::max(most_read, report.value("read_bytes", 0LL));
                // The Korean word searched for means download. A status with it shows that the
                // launch fetched something again, so the round does not measure a second launch
                // and the run is stopped.
                for (const auto& status : report["statuses"])
                    if (status.get<std::string>().find("다운로드") != std::string::npos)
                        throw std::runtime_error("the second launch downloaded: " +
                                                 status.get<std::string>());
            } else {
                curl_ms = 0;
                for (const auto& request : requests) {
                    ChildOptions opts;
                    opts.output_file = log_file(c, "curl-request");
                    // Adds up whole process times, including curl's own start, and turns seconds
                    // into milliseconds.
                    curl_ms += run_child(request, opts).wall_seconds * 1000;
                }
            }
        }
        ours.push_back(launch_ms);
        theirs.push_back(curl_ms);
        ratios.push_back(launch_ms / curl_ms);
    }
    const Summary o = summarise(ours), t = summarise(theirs), r = summarise(ratios);
    // Checking hashes again would mean reading the files in full, so the largest read of any round
    // must stay below a twentieth of the installed size. For 200 MiB installed, the limit is 10
    // MiB.
    const bool no_rehash = most_read < installed / 20;
    c.rows.push_back({"2. Second launch: button press to game process started vs the same 3 requests by curl",
                      "launcher " + fixed(o.median, 0) + " ms",
                      "curl, one after another: " + fixed(t.median, 0) + " ms", ratio_text(r),
                      "< 1.2x, no file re-hashed", r.median < 1.2 && no_rehash});
    c.details +=
        "- Second launch: the installed game holds " + std::to_string(installed_files) + " files, " +
        fixed(static_cast<double>(installed) / 1048576.0, 1) + " MiB; the most any launch read was " +
        fixed(static_cast<double>(most_read) / 1024.0, 0) + " KiB (" +
        (no_rehash ? "no file re-hashed" : "**files were read again**") +
        "). Requests: authenticate, Forge's promotions, the mod list, each by its own curl process.\n";
}

// ---- 3: start-up ---------------------------------------------------------------------------------

struct FirstPaint
{
    double ms = 0;
    double rss_mib = 0;
};

// Starts a window program in an empty home folder and waits for the line in which it reports its
// first frame. The empty home keeps settings or caches of an earlier round from changing the
// result.
FirstPaint first_paint(Context& c, const std::string& name, const fs::path& home,
                       const std::vector<std::string>& args = {})
{
    fs::remove_all(home);
    fs::create_directories(home);
    ChildOptions opts;
    opts.capture_stdout = true;
    opts.output_file = log_file(c, name);
    opts.cwd = home;
    // The empty value removes QT_QPA_PLATFORM from the child's environment, so a setting in the
    // calling shell does not choose the display backend.
    opts.env = {{"HOME", home.string()}, {"LORVANE_REPORT_FIRST_PAINT", "1"}, {"QT_QPA_PLATFORM", ""}};
    std::vector<std::string> argv = {program(c, name.c_str())};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, opts);
    FirstPaint paint;
    bool seen = false;
    while (auto line = child.read_line(std::chrono::seconds(60))) {
        if (line->rfind("lorvane-first-paint ", 0) != 0)
            continue;
        const size_t ns = line->find("monotonic_ns=");
        const size_t rss = line->find("rss_kb=");
        // The offsets 13 and 7 used below are the lengths of "monotonic_ns=" and "rss_kb=", so the
        // numbers are read from just after the equals signs.
        const long long at = std::stoll(line->substr(ns + 13));
        // The program's time stamp and the harness's steady clock are subtracted directly, which
        // works because both count nanoseconds of the system's monotonic clock. A difference of
        // 250,000,000 ns gives 250 ms.
        paint.ms = static_cast<double>(at - child.started().time_since_epoch().count()) / 1e6;
        paint.rss_mib = mib(std::stol(line->substr(rss + 7)));
        seen = true;
        break;
    }
    // The program is ended before the result is checked, so neither a missing report nor a good
    // one leaves a window open.
    child.stop();
    if (!seen)
        throw std::runtime_error(name + " reported no first paint (see " + opts.output_file.string() + ")");
    return paint;
}

void start_up(Context& c)
{
    // first_paint subtracts raw clock counts from nanosecond stamps; with another clock unit its
    // times would be wrong without any error.
    static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
    std::vector<double> ours_ms, ref_ms, ours_mib, ref_mib, time_ratios, memory_ratios;
    // Not a goal: a minimal window drawing the launcher's Korean texts in its font, the floor that
    // the font sets for any Korean window, so the note can tell the font's share from ours.
    std::vector<double> korean_ms, korean_mib, korean_time_ratios, korean_memory_ratios;
    // Two rounds more than the other figures get; the report states this number separately.
    const int rounds = c.options.rounds + 2;
    for (int round = 0; round < rounds; ++round) {
        say("start-up: round " + std::to_string(round + 1) + " of " + std::to_string(rounds));
        FirstPaint ours, ref, korean;
        for (int step = 0; step < 3; ++step) {
            const fs::path home = c.options.work / "start-up-home";
            // Turns the order as in the cold install: the launcher is first in round 0, the plain
            // window in round 1 and the Korean one in round 2.
            switch ((round + step) % 3) {
            case 0:
                ours = first_paint(c, "lorvane-launcher", home);
                break;
            case 1:
                ref = first_paint(c, "lorvane-bench-minimal-window", home);
                break;
            default:
                korean = first_paint(c, "lorvane-bench-minimal-window", home, {"--korean"});
                break;
            }
        }
        ours_ms.push_back(ours.ms);
        ref_ms.push_back(ref.ms);
        ours_mib.push_back(ours.rss_mib);
        ref_mib.push_back(ref.rss_mib);
        time_ratios.push_back(ours.ms / ref.ms);
        memory_ratios.push_back(ours.rss_mib / ref.rss_mib);
        korean_ms.push_back(korean.ms);
        korean_mib.push_back(korean.rss_mib);
        korean_time_ratios.push_back(ours.ms / korean.ms);
        korean_memory_ratios.push_back(ours.rss_mib / korean.rss_mib);
    }
    // The Korean comparison goes into the details only and adds no row, so it does not count among
    // the goals.
    const Summary kt = summarise(korean_time_ratios), km = summarise(korean_memory_ratios);
    c.details +=
        "- Start-up, the font's share: a minimal window drawing the launcher's first-frame Korean texts "
        "in its font, sizes and weights (plain labels, no styling) paints in " +
        fixed(summarise(korean_ms).median, 0) + " ms with " + fixed(summarise(korean_mib).median, 1) +
        " MiB resident; the launcher takes " + ratio_text(kt) + " of its time and " + ratio_text(km) +
        " of its memory.\n";
    const Summary t = summarise(time_ratios), m = summarise(memory_ratios);
    c.rows.push_back({"3. Start-up: process start to first painted frame",
                      "launcher " + fixed(summarise(ours_ms).median, 0) + " ms",
                      "minimal Qt window " + fixed(summarise(ref_ms).median, 0) + " ms", ratio_text(t),
                      "<= 1.3x", t.median <= 1.3});
    c.rows.push_back({"3. Start-up: resident memory at the first frame",
                      "launcher " + fixed(summarise(ours_mib).median, 1) + " MiB",
                      "minimal Qt window " + fixed(summarise(ref_mib).median, 1) + " MiB", ratio_text(m),
                      "<= 1.3x", m.median <= 1.3});
}

// ---- 4: memory under work ------------------------------------------------------------------------

void memory_under_work(Context& c, const std::vector<double>& install_peaks_mib)
{
    // One entry for each cold-install round. main runs cold_install whenever figure 4 is wanted,
    // so that the peaks are there by now.
    if (!install_peaks_mib.empty()) {
        const Summary s = summarise(install_peaks_mib);
        c.rows.push_back(
            {"4. Peak resident memory of lorvane-install in the cold install (its own, not the processors')",
             fixed(s.median, 1) + " MiB", "-",
             fixed(s.median, 1) + " MiB (" + fixed(s.min, 1) + "-" + fixed(s.max, 1) + ")", "< 64 MiB",
             s.median < 64});
    }
    // The mod list gains one 1 GiB mod on a server of its own.
    const fs::path list = standin::DataLayout{c.data}.files() / standin::MOD_LIST_PATH;
    // The list is kept in memory because it is put back on both ways out of this function. Left in
    // place, the extra entry would make the launches of idle_cpu fetch the large mod too.
    const std::string original = platform::read_file(list);
    platform::write_file_atomic(list, original + c.big_mod->url() + "\n");
    std::vector<double> growth;
    std::vector<double> idle;
    const int rounds = std::min(c.options.rounds, 3);
    try {
        for (int round = 0; round < rounds; ++round) {
            say("memory: launch with a 1 GiB mod, round " + std::to_string(round + 1) + " of " +
                std::to_string(rounds));
            const Json report = run_driver(c, "big-mod-launch");
            wait_for_game(c.game_dir, true);
            const fs::path mod = c.game_dir / "mods" / BIG_MOD_NAME;
            std::error_code ec;
            const auto size = fs::file_size(mod, ec);
            // A mod cut short would have used less memory than a full download, so only a file of
            // the exact length counts.
            if (ec || static_cast<long long>(size) != BIG_MOD_BYTES)
                throw std::runtime_error("the 1 GiB mod did not arrive whole");
            // With the file gone, the next round has to download it again.
            fs::remove(mod);
            idle.push_back(mib(report.at("idle_rss_kb").get<long>()));
            // The launcher's idle figure is subtracted per launch: a peak of 92,160 kB over an
            // idle 81,920 kB is a growth of 10 MiB.
            growth.push_back(
                mib(report.at("peak_rss_kb").get<long>() - report.at("idle_rss_kb").get<long>()));
        }
    } catch (...) {
        platform::write_file_atomic(list, original);
        throw;
    }
    platform::write_file_atomic(list, original);
    const Summary g = summarise(growth);
    c.rows.push_back({"4. Launcher memory while a 1 GiB mod streams in: peak above the idle figure",
                      "+" + fixed(g.median, 1) + " MiB", "idle " + fixed(summarise(idle).median, 1) + " MiB",
                      "+" + fixed(g.median, 1) + " MiB (" + fixed(g.min, 1) + "-" + fixed(g.max, 1) + ")",
                      "< +16 MiB", g.median < 16});
}

// ---- 5: CPU while idle ---------------------------------------------------------------------------

void idle_cpu(Context& c)
{
    const fs::path hold = c.game_dir / GAME_HOLD_FILE;
    std::vector<double> ours, ref;
    bool game_ran = true;
    const int rounds = std::min(c.options.rounds, 3);
    for (int round = 0; round < rounds; ++round) {
        say("idle CPU: round " + std::to_string(round + 1) + " of " + std::to_string(rounds) + " (" +
            std::to_string(c.options.idle_seconds) + " s)");
        // The file has to be there before the launch, or the game could end before the measurement
        // begins.
        platform::write_file_atomic(hold, "held by the benchmark\n");
        ChildOptions ref_opts;
        ref_opts.output_file = log_file(c, "minimal-window-idle");
        ref_opts.env = {{"QT_QPA_PLATFORM", ""}};
        Child reference({program(c, "lorvane-bench-minimal-window")}, ref_opts);
        // The driver stays five seconds longer than the measured window, which leaves room for the
        // wait on the game's record and keeps the process there for the second reading.
        DriverRun run = start_driver(c, "idle-launch", c.options.idle_seconds + 5);
        // The number comes from the report and not from the child, since with a keyring wrapper
        // the process started here is the wrapper.
        const long pid = run.report.at("pid").get<long>();
        // The game is being held, so waiting for its end would only run into the deadline.
        const Json game = wait_for_game(c.game_dir, false);
        const double ours0 = process_cpu_seconds(static_cast<pid_t>(pid));
        const double ref0 = process_cpu_seconds(reference.pid());
        std::this_thread::sleep_for(std::chrono::seconds(c.options.idle_seconds));
        const double ours1 = process_cpu_seconds(static_cast<pid_t>(pid));
        const double ref1 = process_cpu_seconds(reference.pid());
        // One round in which the game was gone at the end of the window is enough to fail the
        // goal, whatever the CPU figure says.
        game_ran = game_ran && process_alive(game.value("pid", 0L));
        // Removing the file lets the game end. The driver then leaves by itself when its stay is
        // over, while the reference window has no such limit and is stopped.
        fs::remove(hold);
        run.child->wait();
        reference.stop();
        // CPU seconds used per second of the window, as a share of one core: 0.15 s over 30 s is
        // 0.5 %.
        ours.push_back(100.0 * (ours1 - ours0) / c.options.idle_seconds);
        ref.push_back(100.0 * (ref1 - ref0) / c.options.idle_seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const Summary o = summarise(ours), r = summarise(ref);
    c.rows.push_back(
        {"5. Launcher CPU over " + std::to_string(c.options.idle_seconds) + " s after a launch, game running",
         fixed(o.median, 2) + " % of a core", "minimal Qt window " + fixed(r.median, 2) + " %",
         fixed(o.median, 2) + " % (" + fixed(o.min, 2) + "-" + fixed(o.max, 2) + ")", "< 1 % of a core",
         o.median < 1.0 && game_ran});
    if (!game_ran)
        c.details += "- Idle CPU: **the game was not running for the whole window**.\n";
}

// ---- set-up and report ---------------------------------------------------------------------------

// ---- 6: the link profiles -------------------------------------------------------------------------

std::string link_section(Context& c)
{
    // The flat list: what a cold vanilla install asks the mirror for, in its order.
    say("link profiles: an install on loopback, collecting the URL list");
    // This install runs in a folder of its own that is deleted afterwards, so the game the
    // launcher figures use is not touched.
    const fs::path game = c.options.work / "link-list-install";
    fs::remove_all(game);
    c.servers->upstream_server().clear_requests();
    std::vector<std::string> argv = install_command(c, game);
    // Only the vanilla command is run here, so the list holds no Forge files, unlike the one that
    // cold_install collects.
    argv.insert(argv.end(), {"install", GAME_VERSION});
    ChildOptions opts;
    opts.output_file = log_file(c, "link-list-install");
    run_child(argv, opts);
    fs::remove_all(game);
    LinkInputs in;
    std::set<std::string> seen;
    for (const auto& p : c.servers->upstream_server().requested_paths())
        if (seen.insert(p).second)
            in.paths.push_back(p);
    const standin::DataLayout layout{c.data};
    in.bin = c.options.bin;
    in.work = c.options.work / "link";
    in.upstream = fs::absolute(layout.upstream());
    in.server_cert = fs::absolute(layout.server_cert());
    in.server_key = fs::absolute(layout.server_key());
    in.ca_cert = fs::absolute(layout.ca_cert());
    in.trust = c.trust;
    in.rounds = c.options.rounds;
    in.state_file = c.options.work / "link-state";
    // Passes on the shared log numbering. The function refers to c, which main keeps alive well
    // past measure_links.
    in.log_file = [&c](const std::string& name) { return log_file(c, name); };
    const LinkResults r = measure_links(in, link_profiles());
    // Kept apart from c.rows because these rows go into the link section's own table; main brings
    // both together when it counts the goals.
    c.link_rows = r.rows;
    return "## Link profiles\n\nWritten by `bench/run` on " + now_text() + " (load average " +
           load_average() + " at the end); " + std::to_string(c.options.rounds) +
           " rounds per profile, within a round the four programs take turns in an order that changes each "
           "round.\n\n" +
           markdown_table(r.rows) + "\n" + r.details;
}

void write_trust(Context& c)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string bundle = info && info->cainfo ? read_text(info->cainfo) : std::string();
    // Without the line break, the first line of the appended certificate would run on from the
    // last line of the bundle and not be recognised.
    if (!bundle.empty() && bundle.back() != '\n')
        bundle += '\n';
    bundle += platform::read_file(c.data / "ca.pem");
    c.trust = c.options.work / "trust.pem";
    platform::write_file_atomic(c.trust, bundle);
}

// Turns the arguments into Options. Unknown names, missing values and numbers that cannot be read
// all throw, and main answers with exit code 2. Rounds and idle seconds are raised to at least 1,
// which the medians and the division in idle_cpu need; the delay may be 0.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the loop's index past it, so the value is not read as
        // an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--bin")
            o.bin = value();
        else if (a == "--work")
            o.work = value();
        else if (a == "--results")
            o.results = value();
        else if (a == "--keyring-wrapper")
            o.keyring_wrapper = value();
        else if (a == "--rounds")
            o.rounds = std::max(1, std::stoi(value()));
        else if (a == "--latency-ms")
            o.latency_ms = std::max(0, std::stoi(value()));
        else if (a == "--scale")
            o.scale = std::stod(value());
        else if (a == "--idle-seconds")
            o.idle_seconds = std::max(1, std::stoi(value()));
        else if (a == "--no-serial")
            o.serial = false;
        else if (a == "--only") {
            // A list such as 2,5 is cut at the commas, and each piece has to begin with a number.
            std::stringstream list(value());
            std::string piece;
            while (std::getline(list, piece, ','))
                o.only.insert(std::stoi(piece));
        } else
            throw std::invalid_argument("unknown option " + a);
    }
    if (o.bin.empty() || o.work.empty() || o.results.empty())
        throw std::invalid_argument("--bin, --work and --results are needed");
    // Some programs are started in another working directory, where a relative path would point
    // elsewhere. The results path stays as given because only the harness itself uses it.
    o.bin = fs::absolute(o.bin);
    o.work = fs::absolute(o.work);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    // The servers run inside this process, and a client that closes its connection early would
    // otherwise end the whole benchmark with a signal; now the write simply fails.
    signal(SIGPIPE, SIG_IGN);
    Context c;
    try {
        c.options = parse(argc, argv);
    } catch (const std::exception& e) {
        // Exit code 2 stands for a wrong command line, 1 for a run that failed and 0 for a
        // finished run, even when goals were missed.
        std::cerr << "lorvane-bench: " << e.what() << "\n";
        return 2;
    }
    try {
        const Options& o = c.options;
        const std::string machine = machine_text();
        const std::string started = now_text();
        const std::string load_before = load_average();
        // Everything below the work folder is deleted at the start, so --work must not name a
        // folder with anything worth keeping.
        fs::remove_all(o.work);
        fs::create_directories(o.work);
        c.logs = o.work / "logs";
        fs::create_directories(c.logs);
        c.data = o.work / "data";
        c.game_dir = o.work / "launcher-home" / ".minecraft_custom";
        // Only the parent is created, since the game folder itself appears later, by the rename in
        // cold_install or by a plain install.
        fs::create_directories(c.game_dir.parent_path());

        say("generating the inputs (size scale " + fixed(o.scale, 3) + ")");
        DataOptions data_options;
        data_options.samples_dir = LORVANE_BENCH_SAMPLES_DIR;
        data_options.java_dir = LORVANE_BENCH_JAVA_DIR;
        data_options.size_scale = o.scale;
        c.data_summary = generate_data(c.data, data_options);
        // Comes after generate_data, which makes the ca.pem that is read here, and before the
        // figures, which hand the trust file to curl and aria2c.
        write_trust(c);
        c.servers = std::make_unique<standin::Standin>(
            c.data, standin::ServeOptions{.files_port = 0,
                                          .accounts_port = 0,
                                          .upstream_port = 0,
                                          .latency = std::chrono::milliseconds(o.latency_ms)});
        c.servers->start();
        {
            // Empty pieces are dropped, so a list such as a;b; gives two entries.
            std::stringstream spec(c.servers->upstream_rewrites());
            std::string piece;
            while (std::getline(spec, piece, ';'))
                if (!piece.empty())
                    c.rewrites.push_back(piece);
        }
        c.big_mod = std::make_unique<BigModServer>(platform::read_file(c.data / "server-cert.pem"),
                                                   platform::read_file(c.data / "server-key.pem"),
                                                   std::chrono::milliseconds(o.latency_ms));
        std::cout << "Inputs: " << c.data_summary.asset_objects << " asset objects, "
                  << c.data_summary.libraries << " libraries, a runtime of " << c.data_summary.runtime_files
                  << " entries, Forge " << c.data_summary.forge_version << "; sizes scaled by "
                  << fixed(o.scale, 3) << " ("
                  << fixed(static_cast<double>(c.data_summary.published_bytes) / 1048576.0, 1)
                  << " MiB published); " << o.latency_ms << " ms before every answer." << std::endl;

        std::vector<double> install_peaks;
        // Figures 1 and 4 both rest on the cold install. When neither is wanted but the launcher
        // is, one unmeasured install takes its place; figures 3 and 6 alone need no game here.
        if (o.wants(1) || o.wants(4)) {
            cold_install(c, install_peaks);
        } else if (o.wants(2) || o.wants(5)) {
            say("installing the game for the launcher (not measured)");
            lorvane_install(c, c.game_dir);
        }
        // Has to follow the install, because the driver is pointed at game_dir and launches from
        // it straight away.
        if (o.wants(2) || o.wants(4) || o.wants(5))
            prepare_launcher(c);
        if (o.wants(2))
            second_launch(c);
        if (o.wants(3))
            start_up(c);
        if (o.wants(4))
            memory_under_work(c, install_peaks);
        if (o.wants(5))
            idle_cpu(c);
        std::string link;
        if (o.wants(6))
            link = link_section(c);

        // All figures are done by now, and the report below is built only from what was collected
        // in the context.
        c.servers->stop();
        const std::string load_after = load_average();
        const std::string table = markdown_table(c.rows);
        std::cout << "\n" << table << std::endl;
        std::string md = "# Benchmark results\n\n";
        md += "Written by `bench/run` on " + started + ".\n\n";
        md += "- Machine: " + machine + ". Load average (1, 5, 15 min) " + load_before + " at the start, " +
              load_after +
              " at the end: other work shared the machine, so single runs are noisy; medians of ratios taken "
              "within each round are what to compare.\n";
        md += "- Inputs (generated): " + std::to_string(c.data_summary.asset_objects) +
              " asset objects with asset "
              "index 5's sizes, " +
              std::to_string(c.data_summary.libraries) +
              " libraries of the real 1.20.1 list, a "
              "Java runtime of " +
              std::to_string(c.data_summary.runtime_files) + " entries, Forge " +
              c.data_summary.forge_version + " with 3 client processors; every size scaled by " +
              fixed(o.scale, 3) + " (" +
              fixed(static_cast<double>(c.data_summary.published_bytes) / 1048576.0, 1) +
              " MiB published). Every server waits " + std::to_string(o.latency_ms) +
              " ms before each answer.\n";
        md += "- " + std::to_string(o.rounds) + " rounds (start-up " + std::to_string(o.rounds + 2) +
              ", memory and idle CPU " + std::to_string(std::min(o.rounds, 3)) +
              "); within a round the programs "
              "take turns in an order that changes each round.\n\n";
        md += table + "\n## Details\n\n" + c.details;
        if (o.only == std::set<int>{6}) {
            // Only the link profiles: the other figures stay as the last full run wrote them.
            md = fs::exists(o.results) ? read_text(o.results.string())
                                       : std::string("# Benchmark results\n\n");
            // Cuts off the old link section so the new one replaces it. When the heading is not
            // found, find returns npos and the text is kept whole.
            md = md.substr(0, md.find("## Link profiles"));
            std::cout << "\n" << link << std::endl;
        }
        if (!link.empty())
            md += (md.ends_with("\n\n") ? "" : "\n") + link;
        platform::write_file_atomic(o.results, md);
        say("results written to " + o.results.string());
        std::vector<Row> all = c.rows;
        all.insert(all.end(), c.link_rows.begin(), c.link_rows.end());
        // Counts the rows of both tables. The count is printed for the reader and does not change
        // the exit code.
        const auto met = std::count_if(all.begin(), all.end(), [](const Row& r) { return r.met; });
        std::cout << "Goals met: " << met << " of " << all.size() << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "lorvane-bench: " << e.what() << "\n";
        return 1;
    }
}
