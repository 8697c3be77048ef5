#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace lorvane::app
{

// Hands work from any thread to the UI thread. All work goes through one queue, so it is applied one
// piece at a time, first in first out across all threads; called on the UI thread, work runs at once.
// Usage: create on the UI thread. post() a change and go on; call() when the caller needs a result;
// call_until_done() when the work ends later than it returns (a box the player has to close).
// Work still queued when the dispatcher is destroyed is dropped, and a waiting caller then gets
// std::future_error (broken promise). Once closed (the window has closed for good), work is dropped
// and a worker that waits for work, or asks hold_if_closed(), stops where it is for good.
class UiDispatcher
{
public:
    UiDispatcher();
    ~UiDispatcher();
    UiDispatcher(const UiDispatcher&) = delete;
    UiDispatcher& operator=(const UiDispatcher&) = delete;

    bool on_ui_thread() const;

    // On the UI thread: drops the work still queued and every later piece, for good.
    void close();
    bool is_closed() const { return closed_->load(); }
    // Off the UI thread, once closed: never returns, so the calling worker goes no further. The
    // process is about to end and nothing may be started or shown after the window has gone.
    void hold_if_closed() const;

    // Queues `work` and returns at once. An exception from `work` is reported on the console.
    void post(std::function<void()> work);

    // Queues `work` and waits for its result; an exception from `work` is rethrown here.
    template <class T> T call(std::function<T()> work)
    {
        if (on_ui_thread())
            return work();
        hold_if_closed();
        auto promise = std::make_shared<std::promise<T>>();
        auto result = promise->get_future();
        enqueue([promise, work = std::move(work)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return wait_for(result);
    }

    // Queues `work`, which receives a `done` callback, and waits until `done` has been called (from
    // the UI thread, at any later time) or `work` has thrown (rethrown here). On the UI thread the work
    // starts at once and the call returns without waiting, since the UI thread must never block.
    void call_until_done(std::function<void(std::function<void()> done)> work);

private:
    void enqueue(std::function<void()> work);

    [[noreturn]] static void hold_forever();

    // The result of queued work, waited for off the UI thread; when the dispatcher closed before the
    // work ran (its promise broken), the caller is held instead. The flag is shared: the dispatcher
    // may be gone by then.
    template <class T> T wait_for(std::future<T>& result) const
    {
        const std::shared_ptr<const std::atomic<bool>> closed = closed_;
        try {
            return result.get();
        } catch (const std::future_error&) {
            if (closed->load())
                hold_forever();
            throw;
        }
    }

    std::unique_ptr<QObject> context_; // lives on the UI thread; queued work is delivered to it
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace lorvane::app
