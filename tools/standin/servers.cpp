#include "standin/servers.h"

#include "mirror/loopback_server.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "platform/text.h"
#include "standin/data_layout.h"
#include "standin/generate.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace lorvane::standin
{
namespace fs = std::filesystem;

namespace
{

std::string loopback_origin(int port)
{
    return "https://127.0.0.1:" + std::to_string(port);
}

void send_json(httplib::Response& res, const Answer& answer)
{
    res.status = answer.status;
    res.set_content(answer.body.dump(), "application/json; charset=utf-8");
}

} // namespace

std::string upstream_rewrites_for(const std::string& upstream_origin)
{
    std::string spec;
    for (const auto& [host, folder] : mirror::mirrored_hosts())
        spec += (spec.empty() ? "" : ";") + host + "=" + upstream_origin + "/" + folder;
    return spec;
}

// The account server: Yggdrasil's authenticate and the API root's metadata.
struct AccountServer
{
    AccountServer(AccountService& service, const std::string& cert_pem, const std::string& key_pem,
                  std::chrono::milliseconds latency)
    {
        server = mirror::ssl_server_from_pem(cert_pem, key_pem);
        if (!server)
            throw std::runtime_error("account server: the certificate or key cannot be read");
        if (!server->is_valid())
            throw std::runtime_error("account server: TLS set-up failed");
        server->set_keep_alive_timeout(5);
        // Sleeps on the thread that handles the request, so one delayed answer doesn't hold up
        // requests on other worker threads. The handlers copy this lambda because it goes out of
        // scope with the constructor.
        auto wait = [latency] {
            if (latency.count() > 0)
                std::this_thread::sleep_for(latency);
        };
        server->Post(AUTHENTICATE_PATH,
                     [this, &service, wait](const httplib::Request& req, httplib::Response& res) {
                         // Counted before the delay and the credential check, so refused logins
                         // and requests still waiting are included.
                         ++authenticate_count;
                         wait();
                         send_json(res, service.authenticate(req.body));
                     });
        const auto metadata = [&service, wait](const httplib::Request&, httplib::Response& res) {
            wait();
            send_json(res, service.metadata());
        };
        server->Get(API_ROOT_PATH, metadata);
        // httplib matches the whole path, so the form with a trailing slash needs its own route.
        server->Get(std::string(API_ROOT_PATH) + "/", metadata);
    }

    ~AccountServer() { stop(); }

    void start(int wanted)
    {
        // Keeps the port actually bound, which differs from the wanted one when that is 0. A
        // result of zero or less means failure.
        port = mirror::serve_on_loopback(*server, wanted, thread);
        if (port <= 0)
            throw std::runtime_error("account server: cannot bind to port " + std::to_string(wanted));
    }

    void stop()
    {
        // Stopping makes the listening call return; joining first would wait forever.
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
    }

    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    // Atomic because httplib's worker threads increment it while authenticate_requests() may read
    // it from another thread.
    std::atomic<size_t> authenticate_count{0};
};

// Member order matters: the account server's handlers hold a reference to the service, so accounts
// is declared after it and destroyed first.
struct Standin::State
{
    DataLayout data;
    ServeOptions options;
    std::string agent_sha256;
    std::unique_ptr<AccountService> service;
    std::unique_ptr<mirror::FolderServer> files;
    std::unique_ptr<mirror::FolderServer> upstream;
    std::unique_ptr<AccountServer> accounts;
};

Standin::Standin(const fs::path& data_dir, ServeOptions options) : state_(std::make_unique<State>())
{
#ifndef _WIN32
    // Without this, writing to a connection the client has closed could end the process. The
    // setting is process-wide and stays after the Standin is gone.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    state_->data = DataLayout{fs::absolute(data_dir)};
    state_->options = options;
    const Json summary = read_summary(state_->data);
    state_->agent_sha256 = summary.value("agent_sha256", "");
    state_->service = std::make_unique<AccountService>(load_accounts(state_->data.accounts()));
    const std::string cert = platform::read_file(state_->data.server_cert());
    const std::string key = platform::read_file(state_->data.server_key());
    mirror::FolderServerOptions files_options;
    files_options.latency = options.latency;
    files_options.port = options.files_port;
    files_options.faults = options.faults;
    state_->files = std::make_unique<mirror::FolderServer>(state_->data.files(), cert, key, files_options);
    // The copy carries over latency and faults; only the port differs.
    mirror::FolderServerOptions upstream_options = files_options;
    upstream_options.port = options.upstream_port;
    state_->upstream =
        std::make_unique<mirror::FolderServer>(state_->data.upstream(), cert, key, upstream_options);
    state_->accounts = std::make_unique<AccountServer>(*state_->service, cert, key, options.latency);
}

Standin::~Standin()
{
    stop();
}

void Standin::start()
{
    // The servers must be bound before the mod list is written, since port 0 becomes a real number
    // only then.
    state_->files->start();
    state_->upstream->start();
    state_->accounts->start(state_->options.accounts_port);
    // The mod list names the mods by their URLs on this very file server.
    std::string list = platform::read_file(state_->data.mod_list_template());
    const std::string mark = FILES_ORIGIN_MARK;
    // Replaces each mark in place and resumes at the inserted origin. The template itself stays
    // unchanged, so a later start on another port can fill it in again.
    for (size_t at = list.find(mark); at != std::string::npos; at = list.find(mark, at))
        list.replace(at, mark.size(), files_origin());
    platform::write_file_atomic(platform::safe_join(state_->data.files(), MOD_LIST_PATH), list);
}

void Standin::stop()
{
    if (!state_)
        return;
    state_->accounts->stop();
    state_->upstream->stop();
    state_->files->stop();
}

std::string Standin::files_origin() const
{
    return state_->files->origin();
}

std::string Standin::accounts_origin() const
{
    return loopback_origin(state_->accounts->port);
}

std::string Standin::upstream_origin() const
{
    return state_->upstream->origin();
}

std::string Standin::api_root() const
{
    return accounts_origin() + API_ROOT_PATH;
}

std::string Standin::upstream_rewrites() const
{
    return upstream_rewrites_for(upstream_origin());
}

fs::path Standin::ca_bundle() const
{
    return state_->data.ca_cert();
}

std::string Standin::agent_sha256() const
{
    return state_->agent_sha256;
}

Json Standin::origins() const
{
    return {{"files", files_origin()},         {"accounts", accounts_origin()},
            {"upstream", upstream_origin()},   {"api_root", api_root()},
            {"rewrites", upstream_rewrites()}, {"ca_bundle", platform::path_utf8(ca_bundle())},
            {"agent_sha256", agent_sha256()}};
}

mirror::FolderServer& Standin::file_server()
{
    return *state_->files;
}

mirror::FolderServer& Standin::upstream_server()
{
    return *state_->upstream;
}

AccountService& Standin::accounts()
{
    return *state_->service;
}

size_t Standin::authenticate_requests() const
{
    return state_->accounts->authenticate_count;
}

} // namespace lorvane::standin
