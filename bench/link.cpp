/*
 * Measures how fast and how lean a cold install is over emulated network links, next to curl
 * fetching the same files. One nginx runs in its own network namespace for the whole measurement;
 * for each profile the link between the namespaces is capped anew and a new relay adds the delay
 * in front of the clients. Each round runs every program once, in a rotated order, and the ratios
 * are formed inside the round before they are summarised into result rows and a text of details.
 * Order matters: root check, file list, namespaces, nginx, then per profile the cap, the relay, a
 * probe and the rounds. Teardown relies on the reverse order of declaration.
 */
#include "link.h"

#include "child.h"
#include "peers.h"

#include "mirror/mirror.h"
#include "platform/files.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace lorvane::bench
{
namespace fs = std::filesystem;

namespace
{

// These addresses are given only to the veth ends inside the two namespaces. nginx listens on the
// server's one, and the relay connects to it from the client's side.
const char* const SERVER_ADDRESS = "10.77.0.1";
const char* const CLIENT_ADDRESS = "10.77.0.2";
constexpr int NGINX_PORT = 8443;
constexpr int RELAY_FIRST_PORT = 9440; // one port per mirrored host, on the client side's loopback
// The round trips a cold install cannot avoid besides the bytes: TCP's and TLS 1.3's handshakes,
// then the chain of requests that each need the answer before: version manifest, version JSON,
// asset index, the objects.
constexpr int UNAVOIDABLE_ROUND_TRIPS = 2 + 4;

// Progress goes to standard error, which keeps it apart from whatever is written to standard
// output.
void say(const std::string& line)
{
    std::cerr << "bench: " << line << std::endl;
}

// Used for the setup commands, which keep run_child's default third argument; the probe and the
// teardown pass false instead, as a failing exit is expected or ignored there.
void run(const std::vector<std::string>& argv)
{
    run_child(argv, {});
}

// The two namespaces, the veth pair between them and the caps on both ends; removed when done.
class Link
{
public:
    // Builds the whole link uncapped; cap() must follow before a measurement means anything. The
    // process id in the names keeps two benchmarks running at once from colliding.
    explicit Link(const fs::path& state_file) : state_file_(state_file)
    {
        const std::string id = std::to_string(getpid());
        server_ns_ = "lorvane-bench-s" + id;
        client_ns_ = "lorvane-bench-c" + id;
        // Both names are on record before the first namespace is created, so the state file
        // already tells what to clean up if a later command fails. The destructor does not run for
        // a constructor that throws.
        record("netns " + server_ns_);
        record("netns " + client_ns_);
        run({"ip", "netns", "add", server_ns_});
        run({"ip", "netns", "add", client_ns_});
        // Linux limits interface names to 15 characters, so these prefixes are short: "lvbs" and a
        // seven-digit process id make 11. The namespace prefix alone is already 15 long.
        const std::string server_end = "lvbs" + id, client_end = "lvbc" + id;
        // Each end is created directly inside its namespace, so neither shows up among the host's
        // own interfaces.
        run({"ip", "link", "add", server_end, "netns", server_ns_, "type", "veth", "peer", "name", client_end,
             "netns", client_ns_});
        // With /24 on both ends each side gets a direct route to the other, and no further route
        // has to be added.
        run({"ip", "-n", server_ns_, "addr", "add", std::string(SERVER_ADDRESS) + "/24", "dev", server_end});
        run({"ip", "-n", client_ns_, "addr", "add", std::string(CLIENT_ADDRESS) + "/24", "dev", client_end});
        for (const auto& [ns, dev] : {std::pair{server_ns_, server_end}, std::pair{client_ns_, client_end}}) {
            run({"ip", "-n", ns, "link", "set", "lo", "up"});
            run({"ip", "-n", ns, "link", "set", dev, "up"});
        }
        ends_ = {{server_ns_, server_end}, {client_ns_, client_end}};
    }
    // Services must be gone by now, since a namespace lives on while a process is still in it.
    // Deleting the namespaces takes the veth pair along. Failures are ignored: the exit codes are
    // not looked at, and the state file is removed through an error code, so that a missing file
    // does not throw from a destructor.
    ~Link()
    {
        for (const std::string& ns : {client_ns_, server_ns_})
            run_child({"ip", "netns", "delete", ns}, {}, false);
        std::error_code ec;
        fs::remove(state_file_, ec);
    }
    // A copy would delete the same namespaces and state file a second time.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Caps each end's sending side at `mbit`: the server's answers and the client's requests.
    void cap(int mbit)
    {
        // tbf shapes only what a device sends, hence one on each end. "replace" works with or
        // without an earlier qdisc, so each profile can call this again. The 200 ms bound how long
        // a packet may queue before it is dropped: at 20 Mbit/s that is about 500 kB of waiting
        // data on top of the burst.
        const std::string rate = std::to_string(mbit) + "mbit";
        for (const auto& [ns, dev] : ends_)
            run({"tc", "-n", ns, "qdisc", "replace", "dev", dev, "root", "tbf", "rate", rate, "burst", "64kb",
                 "latency", "200ms"});
    }

    // These only build a command; nothing runs yet. "ip netns exec" replaces itself with the given
    // program, so the process id of the child is the program's own, and signals and memory figures
    // concern the program and not a wrapper.
    std::vector<std::string> in_server(std::vector<std::string> argv) const { return in(server_ns_, argv); }
    std::vector<std::string> in_client(std::vector<std::string> argv) const { return in(client_ns_, argv); }

    // The state file holds one line per thing to clean up, "netns NAME" or "pid N", and is
    // rewritten at every change so that it stays current if the benchmark is cut short.
    void record(const std::string& line)
    {
        state_.push_back(line);
        write_state();
    }
    void forget(const std::string& line)
    {
        std::erase(state_, line);
        write_state();
    }

private:
    // Takes argv by value because it puts the prefix in front: {"curl", "-sS"} becomes {"ip",
    // "netns", "exec", ns, "curl", "-sS"}.
    static std::vector<std::string> in(const std::string& ns, std::vector<std::string> argv)
    {
        argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
        return argv;
    }

    void write_state() const
    {
        std::string text;
        for (const auto& l : state_)
            text += l + "\n";
        platform::write_file_atomic(state_file_, text);
    }

    fs::path state_file_;
    std::vector<std::string> state_;
    std::string server_ns_, client_ns_;
    // Pairs of namespace and device, server first, filled at the end of the constructor for cap()
    // to go through.
    std::vector<std::pair<std::string, std::string>> ends_;
};

// Returns the text of a complete configuration that keeps the pid file, error log and temporary
// folders under `dir`, away from a system nginx. "daemon off" keeps nginx in the foreground, so
// the child that Service holds is the master process and stopping it stops the server. Paths are
// inserted without quotes, so they must not contain spaces or semicolons.
std::string nginx_config(const LinkInputs& in, const fs::path& dir)
{
    const std::string d = dir.string();
    return "worker_processes 1;\n"
           "daemon off;\n"
           "pid " +
           d +
           "/nginx.pid;\n"
           "error_log " +
           d +
           "/error.log warn;\n"
           "events { worker_connections 4096; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " +
           d +
           "/body;\n"
           "  proxy_temp_path " +
           d +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           d +
           "/fastcgi;\n"
           "  uwsgi_temp_path " +
           d +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           d +
           "/scgi;\n"
           "  default_type application/octet-stream;\n"
           "  sendfile on;\n"
           "  tcp_nopush on;\n"
           "  tcp_nodelay on;\n"
           // A real host keeps a connection for many requests; nginx's default of 1000 would make
           // every client open a new one partway through an install.
           "  keepalive_requests 100000;\n"
           "  keepalive_timeout 120s;\n"
           "  http2_max_concurrent_streams 128;\n"
           "  ssl_session_cache shared:lorvane:10m;\n"
           "  server {\n"
           "    listen " +
           std::string(SERVER_ADDRESS) + ":" + std::to_string(NGINX_PORT) +
           " ssl http2;\n"
           "    ssl_certificate " +
           in.server_cert.string() +
           ";\n"
           "    ssl_certificate_key " +
           in.server_key.string() +
           ";\n"
           "    ssl_protocols TLSv1.2 TLSv1.3;\n"
           "    root " +
           in.upstream.string() +
           ";\n"
           "  }\n"
           "}\n";
}

// A server process in a namespace, stopped (SIGTERM) when this ends.
struct Service
{
    // Keeps a reference, so the Link must be declared before the Service and outlive it.
    explicit Service(Link& l) : link(l) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    Link& link;
    std::unique_ptr<Child> child;
    void start(const std::vector<std::string>& argv, const ChildOptions& options)
    {
        // The process id is known only once the child exists, so here, unlike with the namespaces,
        // the record comes after the start.
        child = std::make_unique<Child>(argv, options);
        link.record("pid " + std::to_string(child->pid()));
    }
    ~Service()
    {
        // Without a child, start() was never called or it threw, and nothing was recorded.
        if (!child)
            return;
        // Stop first, forget second: the process stays in the state file until it has been
        // stopped.
        child->stop();
        link.forget("pid " + std::to_string(child->pid()));
    }
};

// Waits until `argv` (a probe run in the client namespace) succeeds.
void wait_until(const std::vector<std::string>& argv, const std::string& what)
{
    // The probe runs at least once, and the deadline is looked at only after a failed one, so a
    // probe that succeeds late still counts. Between tries it sleeps 100 ms.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (run_child(argv, {}, false).exit_code != 0) {
        if (Clock::now() > deadline)
            throw std::runtime_error(what + " did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One contestant. `name` is also the key into the maps of Runs and the per-round times, so it must
// match the strings in peer_names and equal_concurrency letter for letter. For lorvane-install
// `argv` holds only the extra arguments; for a peer it is the whole command.
struct Program
{
    std::string name;
    std::vector<std::string> argv; // run in the client namespace
    bool ours = false;
};

// The figures of one profile, made anew for each. `seconds` gets one value per program and round.
// Both lorvane-install commands put their peaks under the one key "lorvane-install" and share the
// handshake vectors, so those grow by two entries a round.
struct Runs
{
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>>
        peak_mib;                        // own VmHWM for ours, lorvane-bench-peak's for the others
    std::vector<std::string> handshakes; // ours, per round: its "TLS handshakes:" line
    std::vector<long> most_per_host;     // ours, per round
};

// A missing folder counts as 0, and an error ends the walk with the count so far. Neither throws;
// the caller compares the count with the number it expects.
size_t count_files(const fs::path& dir)
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        n += it->is_regular_file(ec) ? 1 : 0;
    return n;
}

// "TLS handshakes: 5 (127.0.0.1:9440 1, 127.0.0.1:9442 4)": the line and its largest per-host count.
std::pair<std::string, long> handshakes_in(const fs::path& log)
{
    // The last matching line wins. In the example above, the pattern needs an address and port
    // before the count, so it finds 1 and 4 but not the total of 5, and the result is 4. A log
    // without such a line gives an empty string and 0.
    std::ifstream f(log);
    std::string line, found;
    while (std::getline(f, line))
        if (line.rfind("TLS handshakes:", 0) == 0)
            found = line;
    long most = 0;
    const std::regex per_host(R"(([0-9.]+:[0-9]+) ([0-9]+))");
    for (auto it = std::sregex_iterator(found.begin(), found.end(), per_host); it != std::sregex_iterator();
         ++it)
        most = std::max(most, std::stol((*it)[2]));
    return {found, most};
}

std::string seconds_list(const std::vector<double>& values)
{
    std::string text;
    for (double v : values)
        text += (text.empty() ? "" : " ") + fixed(v, 2);
    return text;
}

} // namespace

// The numbers are the round trip in milliseconds, then the rate in Mbit/s. Order matters:
// measure_links does its extra memory runs on the first profile it is given.
const std::vector<LinkProfile>& link_profiles()
{
    static const std::vector<LinkProfile> profiles = {{"home", "Korean home line", 30, 100},
                                                      {"far", "far player", 150, 20},
                                                      {"fibre", "Korean fibre line", 20, 1000}};
    return profiles;
}

LinkResults measure_links(const LinkInputs& in, const std::vector<LinkProfile>& profiles)
{
    // The work folder is erased with everything in it, so it must be one that holds nothing else
    // of value.
    fs::remove_all(in.work);
    fs::create_directories(in.work / "nginx");
    if (geteuid() != 0)
        throw std::runtime_error("the link profiles need root (network namespaces and tc)");

    // Each mirrored host gets a port of its own on the relay, as each real host is a server of its own.
    std::map<std::string, int> folder_port;
    std::vector<std::string> rewrites;
    std::vector<std::string> listen;
    int port = RELAY_FIRST_PORT;
    for (const auto& [host, folder] : mirror::mirrored_hosts()) {
        // Ports count up from RELAY_FIRST_PORT in the order of mirrored_hosts(): the first host
        // gets 9440, the second 9441. The same number goes into the rewrite rule, the relay's
        // listen address and the peers' URLs, which keeps all clients on the same routes.
        const std::string origin = "https://127.0.0.1:" + std::to_string(port);
        rewrites.push_back(host + "=" + origin + "/" + folder);
        listen.push_back("127.0.0.1:" + std::to_string(port));
        folder_port.emplace(folder, port); // a folder two hosts share goes to the first one's port
        ++port;
    }
    // The flat list for the peers: the same files, each from its host's port.
    long long bytes = 0;
    std::string curl_list;
    const fs::path out = in.work / "out";
    for (const auto& p : in.paths) {
        // The first path component: for "/libs/a.jar" the next slash is at 5, so substr(1, 4)
        // gives "libs". Each path must start with a slash and lie in a mirrored folder, otherwise
        // at() throws.
        const std::string folder = p.substr(1, p.find('/', 1) - 1);
        const std::string url = "https://127.0.0.1:" + std::to_string(folder_port.at(folder)) + p;
        // One url and output pair in curl's config syntax. The output repeats the path below
        // `out`, so the files can be counted afterwards.
        curl_list += "url = \"" + url + "\"\noutput = \"" + (out / p.substr(1)).string() + "\"\n";
        // The total feeds the physical limit. file_size throws if the mirror folder lacks the
        // file, which ends the run before any namespace exists.
        bytes += static_cast<long long>(fs::file_size(in.upstream / p.substr(1)));
    }
    platform::write_file_atomic(in.work / "curl.cfg", curl_list);

    // Declared before every Service, so it is destroyed after them, also when an exception
    // unwinds.
    Link link(in.state_file);
    Service nginx(link);
    platform::write_file_atomic(in.work / "nginx" / "nginx.conf", nginx_config(in, in.work / "nginx"));
    {
        ChildOptions o;
        o.output_file = in.log_file("nginx");
        // "-e" names the error log on the command line, as nginx may want to log before it has
        // read the configuration.
        nginx.start(link.in_server({"nginx", "-p", (in.work / "nginx").string(), "-e",
                                    (in.work / "nginx" / "error.log").string(), "-c",
                                    (in.work / "nginx" / "nginx.conf").string()}),
                    o);
    }

    // The part shared by all lorvane-install runs. Each run copies it and appends its own options,
    // then the game folder and the install command.
    std::vector<std::string> ours = {(in.bin / "lorvane-install").string(), "--ca-bundle",
                                     in.ca_cert.string()};
    for (const auto& r : rewrites) {
        ours.push_back("--rewrite");
        ours.push_back(r);
    }
    ours.insert(ours.end(), in.pins.begin(), in.pins.end());
    auto curl = [&](int streams) { return curl_parallel_command(in.trust, in.work / "curl.cfg", streams); };
    // Ours at its default (128 transfers in flight) and at 64, each against curl at the same count.
    // (aria2c, HTTP/1.1 with 16 connections, is measured in figure 1: on these links it takes
    // several times as long as any of these, and would only lengthen the run.)
    const std::vector<std::string> peer_names = {"curl --parallel 64", "curl --parallel 128"};
    // Ours first, the peer second; every pair gives one ratio per round and one row per profile.
    const std::vector<std::pair<std::string, std::string>> equal_concurrency = {
        {"lorvane-install --jobs 64", "curl --parallel 64"}, {"lorvane-install", "curl --parallel 128"}};

    LinkResults results;
    const double mib_bytes = static_cast<double>(bytes) / 1048576.0;
    results.details +=
        "- Link profiles: nginx "
        "(HTTPS, HTTP/2) in a network namespace of its own serves the "
        "mirror folder; the clients run in a second namespace, reached over a veth pair whose "
        "ends tc's tbf caps at the profile's rate both ways, through `lorvane-bench-relay`, which "
        "holds every flight for half the round trip each way and a new connection's first one "
        "for one more (the TCP handshake), each mirrored host on a port of its own. The flat "
        "list: " +
        std::to_string(in.paths.size()) + " files, " + fixed(mib_bytes, 1) +
        " MiB (the vanilla install's requests, from a loopback install before). Physical limit: "
        "bytes / bandwidth + " +
        std::to_string(UNAVOIDABLE_ROUND_TRIPS) +
        " round trips (TCP and TLS handshakes; version manifest, version JSON, asset index, "
        "objects); headers, TLS records and TCP/IP packets also cross the capped link, so no "
        "client reaches 1.00x.\n";

    for (const LinkProfile& profile : profiles) {
        say("link profile " + profile.name + ": " + std::to_string(profile.rtt_ms) + " ms, " +
            std::to_string(profile.mbit) + " Mbit/s");
        // The cap stays on the devices until the next profile replaces it. nginx keeps running,
        // while the relay is started per profile because its delay is a command-line argument; it
        // ends with the loop body, which frees its ports for the next one.
        link.cap(profile.mbit);
        Service relay(link);
        {
            std::vector<std::string> argv = {(in.bin / "lorvane-bench-relay").string(), "--to",
                                             std::string(SERVER_ADDRESS) + ":" + std::to_string(NGINX_PORT),
                                             "--rtt-ms", std::to_string(profile.rtt_ms)};
            for (const auto& l : listen) {
                argv.push_back("--listen");
                argv.push_back(l);
            }
            ChildOptions o;
            o.capture_stdout = true;
            o.output_file = in.log_file("relay");
            relay.start(link.in_client(argv), o);
            // The relay reports "ready" on its captured standard output. No line within 10
            // seconds, or a different one, counts as a failed start.
            const auto line = relay.child->read_line(std::chrono::seconds(10));
            if (!line || *line != "ready")
                throw std::runtime_error("the relay did not start (see its log)");
        }
        // Goes the way the clients go, through the relay to nginx. The first path may belong to
        // another host's port, but nginx serves one root whatever port the relay took the
        // connection on.
        wait_until(
            link.in_client({"curl", "-sS", "-o", "/dev/null", "--cacert", in.trust.string(),
                            "https://127.0.0.1:" + std::to_string(RELAY_FIRST_PORT) + in.paths.front()}),
            "nginx behind the relay");

        // Bits over bandwidth plus the round trips in seconds. With 100,000,000 bytes on the home
        // line: 8 s + 6 x 0.030 s = 8.18 s.
        const double limit = static_cast<double>(bytes) * 8.0 / (profile.mbit * 1e6) +
                             UNAVOIDABLE_ROUND_TRIPS * profile.rtt_ms / 1000.0;
        std::vector<Program> programs = {{"lorvane-install", {}, true},
                                         {"lorvane-install --jobs 64", {"--jobs", "64"}, true},
                                         {peer_names[0], curl(64), false},
                                         {peer_names[1], curl(128), false}};
        Runs runs;
        std::vector<double> limit_ratio;
        std::map<std::string, std::vector<double>> equal_ratio;
        for (int round = 0; round < in.rounds; ++round) {
            say("  round " + std::to_string(round + 1) + " of " + std::to_string(in.rounds));
            // Times of this round only, so that each ratio compares runs made close together.
            std::map<std::string, double> took;
            for (size_t step = 0; step < programs.size(); ++step) {
                // The starting program moves on by one each round: 0 1 2 3, then 1 2 3 0. This way
                // no program always has the same place in the round.
                const Program& p = programs[(static_cast<size_t>(round) + step) % programs.size()];
                ChildOptions o;
                o.output_file = in.log_file(p.ours ? "link-lorvane-install" : "link-peer");
                if (p.ours) {
                    const fs::path game = in.work / "game";
                    // An install into a folder with files left from an earlier run would not be a
                    // cold one.
                    fs::remove_all(game);
                    std::vector<std::string> argv = ours;
                    argv.insert(argv.end(), p.argv.begin(), p.argv.end());
                    argv.insert(argv.end(), {"--game-dir", game.string(), "install", "1.20.1"});
                    o.watch_peak_memory = true;
                    const ChildResult r = run_child(link.in_client(argv), o);
                    took[p.name] = r.wall_seconds;
                    runs.peak_mib["lorvane-install"].push_back(static_cast<double>(r.own_peak_kb) / 1024.0);
                    // Read right after the run, because both lorvane-install commands write to the
                    // same log name.
                    const auto [line, most] = handshakes_in(o.output_file);
                    runs.handshakes.push_back(line);
                    runs.most_per_host.push_back(most);
                    fs::remove_all(game);
                } else {
                    fs::remove_all(out);
                    const fs::path peak = in.work / "peak.txt";
                    const ChildResult r = run_child(link.in_client(peak_wrapped(in.bin, peak, p.argv)), o);
                    // A peer that left files out would look faster than it is, so a wrong count
                    // ends the benchmark. It also means in.paths must not contain duplicates: two
                    // equal paths give one file on disk but count twice.
                    const size_t fetched = count_files(out);
                    if (fetched != in.paths.size())
                        throw std::runtime_error(p.name + " fetched " + std::to_string(fetched) + " of " +
                                                 std::to_string(in.paths.size()) + " files");
                    took[p.name] = r.wall_seconds;
                    runs.peak_mib[p.name].push_back(static_cast<double>(peak_report_kb(peak)) / 1024.0);
                    fs::remove_all(out);
                }
                runs.seconds[p.name].push_back(took[p.name]);
            }
            // Below 1 means ours was faster: 12 s against 16 s gives 0.75. The rows later use the
            // median of these ratios, not the ratio of the medians.
            for (const auto& [mine, theirs] : equal_concurrency)
                equal_ratio[mine].push_back(took[mine] / took[theirs]);
            limit_ratio.push_back(took["lorvane-install"] / limit);
        }

        const std::string head = "6. " + profile.name + " (" + std::to_string(profile.rtt_ms) + " ms, " +
                                 std::to_string(profile.mbit) + " Mbit/s): cold vanilla install";
        const Summary o = summarise(runs.seconds["lorvane-install"]);
        const Summary lr = summarise(limit_ratio);
        // The last field tells whether the target is met. Time rows judge the median, so one slow
        // round does not decide them; memory rows judge the maximum, so one high run does.
        results.rows.push_back(
            {head + " vs the physical limit", "lorvane-install " + fixed(o.median, 2) + " s",
             "limit " + fixed(limit, 2) + " s", ratio_text(lr), "<= 1.07x", lr.median <= 1.07});
        for (const auto& [mine, theirs] : equal_concurrency) {
            const Summary er = summarise(equal_ratio[mine]);
            results.rows.push_back({head + " vs " + theirs + " at equal concurrency",
                                    mine + " " + fixed(summarise(runs.seconds[mine]).median, 2) + " s",
                                    theirs + " " + fixed(summarise(runs.seconds[theirs]).median, 2) + " s",
                                    ratio_text(er), "<= 0.92x", er.median <= 0.92});
        }
        // Needs at least one round: on an empty vector max_element returns end(), which must not
        // be dereferenced. handshakes.back() below has the same need.
        const long most = *std::max_element(runs.most_per_host.begin(), runs.most_per_host.end());
        results.rows.push_back({head + ": TLS handshakes per host (the most of any host, any round)",
                                std::to_string(most), "1 (HTTP/2)", std::to_string(most), "<= 1", most <= 1});
        const Summary mem = summarise(runs.peak_mib["lorvane-install"]);
        results.rows.push_back(
            {head + ": peak resident memory of lorvane-install", fixed(mem.median, 1) + " MiB", "-",
             fixed(mem.median, 1) + " MiB (" + fixed(mem.min, 1) + "-" + fixed(mem.max, 1) + ")", "< 64 MiB",
             mem.max < 64});

        // Compares addresses, which works because `profile` refers to the element itself and is
        // not a copy. The relay and the cap of the first profile are still in place here.
        if (&profile == &profiles.front()) {
            // Five installs in a row against this one nginx (HTTP/2, a connection per host), each
            // into a new folder: every run's own peak.
            std::vector<double> in_a_row;
            for (int run = 0; run < 5; ++run) {
                say("  memory: install " + std::to_string(run + 1) + " of 5 in a row (HTTP/2)");
                const fs::path game = in.work / "game";
                fs::remove_all(game);
                std::vector<std::string> argv = ours;
                argv.insert(argv.end(), {"--game-dir", game.string(), "install", "1.20.1"});
                ChildOptions memory_options;
                memory_options.output_file = in.log_file("link-memory-in-a-row");
                memory_options.watch_peak_memory = true;
                // Only the peak is kept; the time of these runs enters no row.
                in_a_row.push_back(
                    static_cast<double>(run_child(link.in_client(argv), memory_options).own_peak_kb) /
                    1024.0);
                fs::remove_all(game);
            }
            const Summary m = summarise(in_a_row);
            std::string peaks;
            for (double v : in_a_row)
                peaks += (peaks.empty() ? "" : ", ") + fixed(v, 1);
            results.rows.push_back(
                {head + ": peak resident memory, 5 installs in a row against one server (HTTP/2)",
                 fixed(m.max, 1) + " MiB at most", "-", peaks + " MiB", "< 64 MiB in every run", m.max < 64});
        }

        // Shows the limit split into its two parts, using the same formula as `limit`, so a reader
        // can check the sum against the seconds that follow.
        results.details += "- " + profile.name + ": physical limit " + fixed(limit, 2) + " s (" +
                           fixed(static_cast<double>(bytes) * 8.0 / (profile.mbit * 1e6), 2) +
                           " s of bytes + " + std::to_string(UNAVOIDABLE_ROUND_TRIPS) + " x " +
                           std::to_string(profile.rtt_ms) + " ms). Seconds per round: lorvane-install " +
                           seconds_list(runs.seconds["lorvane-install"]);
        for (const auto& n : peer_names)
            results.details += "; " + n + " " + seconds_list(runs.seconds[n]);
        results.details +=
            "; lorvane-install --jobs 64 " + seconds_list(runs.seconds["lorvane-install --jobs 64"]);
        results.details += ". Peak memory (MiB, median): lorvane-install " + fixed(mem.median, 1);
        for (const auto& n : peer_names)
            results.details += ", " + n + " " + fixed(summarise(runs.peak_mib[n]).median, 1);
        results.details += ". lorvane-install's last round: `" + runs.handshakes.back() + "`.\n";
    }
    return results;
}

} // namespace lorvane::bench
