#include "mirror/folder_server.h"

#include "platform/files.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lorvane::mirror
{
namespace fs = std::filesystem;

struct FolderServer::State
{
    fs::path root;
    FolderServerOptions options;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    std::map<std::string, Fault> faults;
    std::atomic<bool> stopping{false};

    ~State()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    // Takes the fault for a path, dropping the one-shot kinds.
    std::optional<Fault> take_fault(const std::string& path)
    {
        std::lock_guard lock(mutex);
        requests.push_back(path);
        auto it = faults.find(path);
        if (it == faults.end())
            return std::nullopt;
        const Fault fault = it->second;
        if (fault == Fault::corrupt_once || fault == Fault::cut_once || fault == Fault::unavailable_once ||
            fault == Fault::stall_once)
            faults.erase(it);
        return fault;
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        const std::optional<Fault> fault = take_fault(req.path);
        if (options.latency.count() > 0)
            std::this_thread::sleep_for(options.latency);
        if (fault == Fault::missing) {
            res.status = 404;
            return;
        }
        if (fault == Fault::unavailable_once) {
            res.status = 503;
            res.set_content("try later", "text/plain");
            return;
        }
        fs::path file;
        try {
            file = platform::safe_join(root, req.path.size() > 1 ? req.path.substr(1) : std::string());
        } catch (const std::exception&) {
            res.status = 404;
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            res.status = 404;
            return;
        }
        auto body = std::make_shared<std::string>(platform::read_file(file));
        if ((fault == Fault::corrupt_once || fault == Fault::corrupt_always) && !body->empty())
            (*body)[body->size() / 2] = static_cast<char>((*body)[body->size() / 2] ^ 0x5A);
        if (body->empty()) {
            res.set_content("", "application/octet-stream");
            return;
        }
        if (fault == Fault::stall_once) {
            auto stop = &stopping;
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [stop](size_t, size_t, httplib::DataSink&) {
                                         for (int i = 0; i < 150 && !*stop; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         return false;
                                     });
            return;
        }
        if (fault == Fault::cut_once) {
            // Promise the whole length, send half, then drop the connection.
            const size_t half = body->size() / 2;
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < half)
                                             return sink.write(body->data() + offset, half - offset);
                                         return false;
                                     });
            return;
        }
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, std::min<size_t>(length, 1 << 16));
                                 });
    }
};

FolderServer::FolderServer(fs::path root, const std::string& cert_pem, const std::string& key_pem,
                           FolderServerOptions options)
    : state_(std::make_unique<State>())
{
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
    state_->root = std::move(root);
    state_->options = options;
    BIO* cert_bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
    state_->cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    state_->key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    if (!state_->cert || !state_->key)
        throw std::runtime_error("folder server: the certificate or key cannot be read");
    state_->server = std::make_unique<httplib::SSLServer>(state_->cert, state_->key);
    if (!state_->server->is_valid())
        throw std::runtime_error("folder server: TLS set-up failed");
    const int threads = std::max(1, options.threads);
    state_->server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    state_->server->set_keep_alive_max_count(100000);
    state_->server->set_keep_alive_timeout(5);
    state_->server->set_tcp_nodelay(true); // or Nagle adds a delayed-ACK wait to every answer
    State* state = state_.get();
    state_->server->Get(R"(/.*)", [state](const httplib::Request& req, httplib::Response& res) { state->serve(req, res); });
}

FolderServer::~FolderServer()
{
    stop();
}

void FolderServer::start()
{
    const int wanted = state_->options.port;
    if (wanted > 0)
        state_->port = state_->server->bind_to_port("127.0.0.1", wanted) ? wanted : -1;
    else
        state_->port = state_->server->bind_to_any_port("127.0.0.1");
    if (state_->port <= 0)
        throw std::runtime_error(wanted > 0 ? "folder server: cannot bind to port " + std::to_string(wanted)
                                            : std::string("folder server: cannot bind"));
    state_->thread = std::thread([s = state_.get()] { s->server->listen_after_bind(); });
    for (int i = 0; i < 500 && !state_->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void FolderServer::stop()
{
    state_->stopping = true;
    if (state_->server)
        state_->server->stop();
    if (state_->thread.joinable())
        state_->thread.join();
}

int FolderServer::port() const
{
    return state_->port;
}

std::string FolderServer::origin() const
{
    return "https://127.0.0.1:" + std::to_string(state_->port);
}

void FolderServer::inject(const std::string& path, Fault fault)
{
    std::lock_guard lock(state_->mutex);
    state_->faults[path] = fault;
}

std::vector<std::string> FolderServer::requested_paths() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

size_t FolderServer::request_count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

size_t FolderServer::request_count(const std::string& path) const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(std::count(state_->requests.begin(), state_->requests.end(), path));
}

void FolderServer::clear_requests()
{
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

} // namespace lorvane::mirror
