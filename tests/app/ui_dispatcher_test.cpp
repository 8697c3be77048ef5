/*
 * Runs work through a UiDispatcher from the test's own thread, which acts as the UI thread, and
 * from worker threads that hand work over and in some cases wait for its outcome. Work from a
 * worker runs only when the UI thread handles events, so the tests wait with QTRY macros or qWait,
 * which keep the event loop turning. A worker is joined only once it no longer needs that loop.
 * The last test closes the dispatcher with workers still waiting, so those are detached and never
 * joined.
 */
#include "app/ui_dispatcher.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using lorvane::app::UiDispatcher;

// qExec finds the tests as private slots through the meta-object, so a new test must be declared
// here too. With Q_OBJECT in a .cpp file, the generated .moc has to be included at the end.
class UiDispatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void on_the_ui_thread_work_runs_at_once();
    void posts_and_calls_keep_one_order();
    void call_hands_back_result_and_error();
    void call_until_done_waits_for_done();
    void closing_drops_work_and_holds_waiting_workers();
};

void UiDispatcherTest::on_the_ui_thread_work_runs_at_once()
{
    UiDispatcher dispatcher;
    QVERIFY(dispatcher.on_ui_thread());
    bool posted_ran = false;
    // No events are handled between this post and the check, so the work must have run inside post
    // itself.
    dispatcher.post([&] { posted_ran = true; });
    QVERIFY(posted_ran);
    QCOMPARE(dispatcher.call<int>([] { return 7; }), 7);
    bool started = false;
    // The callback it receives is never called, yet the call has to return: waiting here would
    // block the only thread able to finish the work.
    dispatcher.call_until_done([&](std::function<void()>) { started = true; });
    QVERIFY(started);
}

void UiDispatcherTest::posts_and_calls_keep_one_order()
{
    UiDispatcher dispatcher;
    std::vector<int> applied; // touched on the UI thread only
    std::vector<int> snapshot;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            dispatcher.post([&applied, i] { applied.push_back(i); });
        // A call queued after the posts runs after all of them.
        snapshot = dispatcher.call<std::vector<int>>([&] { return applied; });
        // Nothing waits for this last post, so done may be set before it has run; the size is
        // therefore polled below until it reaches 101.
        dispatcher.post([&applied] { applied.push_back(100); });
        done = true;
    });
    // Joining straight away would deadlock: the worker's call needs this thread to handle events.
    QTRY_VERIFY(done.load());
    worker.join();
    QCOMPARE(snapshot.size(), std::size_t(100));
    for (int i = 0; i < 100; ++i)
        QCOMPARE(snapshot[i], i);
    QTRY_COMPARE(applied.size(), std::size_t(101));
    QCOMPARE(applied.back(), 100);
}

void UiDispatcherTest::call_hands_back_result_and_error()
{
    UiDispatcher dispatcher;
    std::string result;
    std::string error;
    bool was_on_ui_thread = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = dispatcher.call<std::string>([&] {
            was_on_ui_thread = dispatcher.on_ui_thread();
            return std::string("8 GB");
        });
        try {
            // Thrown on the UI thread, the exception has to surface in the worker, where the catch
            // keeps its text.
            dispatcher.call<void>([] { throw std::runtime_error("상자를 열 수 없음"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        done = true;
    });
    QTRY_VERIFY(done.load());
    worker.join();
    QVERIFY(was_on_ui_thread);
    QCOMPARE(result, std::string("8 GB"));
    QCOMPARE(error, std::string("상자를 열 수 없음"));
}

void UiDispatcherTest::call_until_done_waits_for_done()
{
    UiDispatcher dispatcher;
    std::function<void()> pending_done;
    std::atomic<bool> returned{false};
    std::string error;
    std::thread worker([&] {
        dispatcher.call_until_done([&](std::function<void()> done) { pending_done = std::move(done); });
        returned = true;
        try {
            // Fails without ever calling its callback, so the error alone must end the wait;
            // otherwise the join below would hang.
            dispatcher.call_until_done([](std::function<void()>) { throw std::runtime_error("실패"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    QTRY_VERIFY(bool(pending_done));
    // Keeps handling events for a while, so that a return before pending_done is called would have
    // time to show.
    QTest::qWait(50);
    QVERIFY(!returned.load());
    pending_done();
    pending_done(); // a second call changes nothing
    QTRY_VERIFY(returned.load());
    QTRY_COMPARE(error, std::string("실패"));
    worker.join();
}

void UiDispatcherTest::closing_drops_work_and_holds_waiting_workers()
{
    // Shared with workers that are never to return: they outlive this test.
    struct Seen
    {
        std::atomic<int> applied{0};
        std::atomic<int> waiting{0};
        std::atomic<int> went_on{0};
    };
    auto seen = std::make_shared<Seen>();
    UiDispatcher dispatcher;
    std::thread([&dispatcher, seen] {
        dispatcher.post([seen] { ++seen->applied; });
        ++seen->waiting;
        // Catching everything means went_on rises whether the call ends with a value or an
        // exception, so a 0 below rules out both.
        try {
            dispatcher.call<int>([seen] { return ++seen->applied; });
        } catch (...) {
        }
        ++seen->went_on;
    }).detach();
    std::thread([&dispatcher, seen] {
        ++seen->waiting;
        try {
            dispatcher.call_until_done([seen](std::function<void()> done) {
                ++seen->applied;
                done();
            });
        } catch (...) {
        }
        ++seen->went_on;
    }).detach();
    // Closed before the UI thread gets to the work (it handles no events meanwhile): whether the
    // work was queued by then or not, none of it runs and neither worker goes on.
    while (seen->waiting.load() < 2)
        std::this_thread::yield();
    // waiting rises just before each call, so a count of 2 does not mean the work is queued; the
    // pause gives it time. It must be a plain sleep, as qWait would run the work before close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dispatcher.close();
    // Handles events after the close, giving work that wrongly survived its chance to run and be
    // counted.
    QTest::qWait(100);
    QCOMPARE(seen->applied.load(), 0);
    QCOMPARE(seen->went_on.load(), 0);

    // Work handed over later is dropped, and a worker that asks is held there.
    dispatcher.post([seen] { ++seen->applied; });
    std::thread([&dispatcher, seen] {
        dispatcher.post([seen] { ++seen->applied; });
        dispatcher.hold_if_closed();
        ++seen->went_on;
    }).detach();
    QTest::qWait(100);
    QCOMPARE(seen->applied.load(), 0);
    QCOMPARE(seen->went_on.load(), 0);
    // Returning is the check: if this thread were held, the test would never end.
    dispatcher.hold_if_closed(); // never the UI thread
}

// Returns 0 when all tests pass, otherwise the count of failed ones.
int run_ui_dispatcher_tests(int argc, char** argv)
{
    UiDispatcherTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ui_dispatcher_test.moc"
