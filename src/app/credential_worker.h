#pragma once

#include "app/ui_dispatcher.h"
#include "settings/config.h"
#include "settings/credential_store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace lorvane::app
{

// Runs the credential store's calls on the process's store thread, one at a time and in the order
// asked, so that a store that is locked, slow or never answers costs the window nothing.
// Usage: create on the UI thread with the window's dispatcher. read() hands its outcome to the UI
// thread through the dispatcher, as the status line's changes are; save() queues a change, replacing
// one that has not started yet (only the newest matters). After close() nothing more is handed over.
class CredentialWorker
{
public:
    CredentialWorker(std::shared_ptr<settings::CredentialStore> store, UiDispatcher& dispatcher);
    ~CredentialWorker();
    CredentialWorker(const CredentialWorker&) = delete;
    CredentialWorker& operator=(const CredentialWorker&) = delete;

    void read(std::function<void(const settings::StoreRead&)> on_read);
    void save(settings::StoreChange change, std::string password);
    // `on_done` runs on the UI thread once every call asked for before it has ended. The flag returned
    // is set on the store thread at that point, for a caller that waits once the hand-over to the UI
    // thread has closed with the window.
    std::shared_ptr<const std::atomic<bool>> after_pending(std::function<void()> on_done);
    // Stops handing anything over; calls already queued still run.
    void close();

private:
    void push(bool is_save, std::function<void(settings::CredentialStore&)> run);

    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Runs `work` on the store thread, after everything queued there, and waits for it (an exception is
// rethrown here). For code outside the window that uses the store: every call must come from that one
// thread. Never from the UI thread while the window runs.
void run_on_store_thread(const std::function<void()>& work);

} // namespace lorvane::app
