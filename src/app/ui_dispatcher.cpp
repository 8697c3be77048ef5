#include "app/ui_dispatcher.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <exception>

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

void UiDispatcher::enqueue(std::function<void()> work)
{
    // One receiver and one connection type for every piece of work: Qt delivers the posted events of
    // one receiver in the order they were posted, whichever thread posted them.
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void UiDispatcher::post(std::function<void()> work)
{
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
    result.get();
}

} // namespace lorvane::app
