#include "app/credential_worker.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace lorvane::app
{
namespace
{

// The one thread of the process that talks to the credential store. One for all: the store's
// library binds its connection to the thread that first used it, so a call from any other thread
// would wait for an answer delivered where nobody listens.
class StoreThread
{
public:
    static StoreThread& instance()
    {
        // Never destroyed: the thread may be inside a call that never returns when the process ends.
        static StoreThread* thread = new StoreThread;
        return *thread;
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    StoreThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task();
            } catch (...) {
                // The tasks report their own failures; a failed hand-over is the window's closing.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

} // namespace

struct CredentialWorker::Shared
{
    std::shared_ptr<settings::CredentialStore> store;
    std::mutex mutex;
    // Work in order; a save still waiting is replaced in place by a newer one.
    struct Job
    {
        std::function<void(settings::CredentialStore&)> run;
        bool is_save = false;
    };
    std::deque<Job> jobs;
    UiDispatcher* dispatcher = nullptr; // null once closed

    // Hands `work` to the UI thread unless the window has gone.
    void hand_over(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        if (dispatcher)
            dispatcher->post(std::move(work));
    }

    // On the store thread: the oldest job, if a newer save has not taken its place already.
    void run_next()
    {
        Job job;
        {
            std::lock_guard lock(mutex);
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job.run(*store);
    }
};

CredentialWorker::CredentialWorker(std::shared_ptr<settings::CredentialStore> store, UiDispatcher& dispatcher)
    : shared_(std::make_shared<Shared>())
{
    shared_->store = std::move(store);
    shared_->dispatcher = &dispatcher;
}

CredentialWorker::~CredentialWorker()
{
    close();
}

void CredentialWorker::close()
{
    std::lock_guard lock(shared_->mutex);
    shared_->dispatcher = nullptr;
}

void CredentialWorker::push(bool is_save, std::function<void(settings::CredentialStore&)> run)
{
    bool replaced = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (is_save && !shared_->jobs.empty() && shared_->jobs.back().is_save) {
            shared_->jobs.back().run = std::move(run);
            replaced = true;
        } else {
            shared_->jobs.push_back({std::move(run), is_save});
        }
    }
    if (!replaced)
        StoreThread::instance().post([shared = shared_] { shared->run_next(); });
}

void CredentialWorker::read(std::function<void(const settings::StoreRead&)> on_read)
{
    push(false, [shared = shared_.get(), on_read = std::move(on_read)](settings::CredentialStore& store) {
        const settings::StoreRead read = settings::read_store(store);
        shared->hand_over([on_read, read] { on_read(read); });
    });
}

void CredentialWorker::save(settings::StoreChange change, std::string password)
{
    if (change == settings::StoreChange::leave)
        return;
    push(true, [change, password = std::move(password)](settings::CredentialStore& store) {
        settings::apply_store_change(change, password, store);
    });
}

std::shared_ptr<const std::atomic<bool>> CredentialWorker::after_pending(std::function<void()> on_done)
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    push(false, [shared = shared_.get(), ended, on_done = std::move(on_done)](settings::CredentialStore&) {
        ended->store(true);
        shared->hand_over(on_done);
    });
    return ended;
}

void run_on_store_thread(const std::function<void()>& work)
{
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    StoreThread::instance().post([&work, done] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    result.get();
}

} // namespace lorvane::app
