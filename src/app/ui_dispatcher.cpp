#include "app/ui_dispatcher.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace lorvane::app
{
namespace
{
void run_reporting(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        platform::console_line(std::string("UI 작업 실패: ") + e.what());
    } catch (...) {
        platform::console_line("UI 작업 실패");
    }
}
} // namespace

UiDispatcher::UiDispatcher() : context_(std::make_unique<QObject>())
{}

UiDispatcher::~UiDispatcher() = default;

bool UiDispatcher::on_ui_thread() const
{
    return QThread::currentThread() == context_->thread();
}

void UiDispatcher::close()
{
    closed_->store(true);
}

void UiDispatcher::hold_forever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void UiDispatcher::hold_if_closed() const
{
    if (closed_->load() && !on_ui_thread())
        hold_forever();
}

void UiDispatcher::enqueue(std::function<void()> work)
{
    // One receiver and one connection type for every piece of work: Qt delivers the posted events of
    // one receiver in the order they were posted, whichever thread posted them.
    QMetaObject::invokeMethod(
        context_.get(),
        [closed = closed_, work = std::move(work)] {
            if (!closed->load())
                work();
        },
        Qt::QueuedConnection);
}

void UiDispatcher::post(std::function<void()> work)
{
    if (closed_->load())
        return;
    if (on_ui_thread()) {
        run_reporting(work);
        return;
    }
    enqueue([work = std::move(work)] { run_reporting(work); });
}

void UiDispatcher::call_until_done(std::function<void(std::function<void()> done)> work)
{
    if (on_ui_thread()) {
        work([] {});
        return;
    }
    hold_if_closed();
    auto promise = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto result = promise->get_future();
    enqueue([promise, finished, work = std::move(work)] {
        auto done = [promise, finished] {
            if (!finished->exchange(true))
                promise->set_value();
        };
        try {
            work(done);
        } catch (...) {
            if (!finished->exchange(true))
                promise->set_exception(std::current_exception());
        }
    });
    wait_for(result);
}

} // namespace lorvane::app
