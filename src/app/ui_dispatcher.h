#pragma once

#include <QObject>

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
// std::future_error (broken promise).
class UiDispatcher
{
public:
    UiDispatcher();
    ~UiDispatcher();
    UiDispatcher(const UiDispatcher&) = delete;
    UiDispatcher& operator=(const UiDispatcher&) = delete;

    bool on_ui_thread() const;

    // Queues `work` and returns at once. An exception from `work` is reported on the console.
    void post(std::function<void()> work);

    // Queues `work` and waits for its result; an exception from `work` is rethrown here.
    template <class T> T call(std::function<T()> work)
    {
        if (on_ui_thread())
            return work();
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
        return result.get();
    }

    // Queues `work`, which receives a `done` callback, and waits until `done` has been called (from
    // the UI thread, at any later time) or `work` has thrown (rethrown here). On the UI thread the work
    // starts at once and the call returns without waiting, since the UI thread must never block.
    void call_until_done(std::function<void(std::function<void()> done)> work);

private:
    void enqueue(std::function<void()> work);

    std::unique_ptr<QObject> context_; // lives on the UI thread; queued work is delivered to it
};

} // namespace lorvane::app
