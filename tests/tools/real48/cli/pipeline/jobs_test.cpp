// The jobs' sharing of work: how much of it the thread that reads and
// writes takes on itself, by the formula and by what the workers do with
// tasks and a caller of known speeds.
#include "cli/pipeline/jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/system/stop_signals.h"

namespace {

using real48tool::callerShare;
using real48tool::stopSignals;
using real48tool::Task;
using real48tool::Workers;
using namespace std::chrono_literals;

TEST(CallerShare, EvensTheCallersTimeAndTheThreads) {
    struct Case {
        unsigned threads;
        double run;
        double own;
        double share;
    };
    const Case cases[] = {
        {1, 1.0, 0.0, 0.5},      // nothing of its own: one task in two
        {3, 1.0, 0.0, 0.25},     // one in four beside three threads
        {1, 1.0, 0.5, 0.25},     // its own part takes half a task
        {6, 2.0, 0.24, 0.04},    // many threads: little left to take
        {6, 2.0, 2.0 / 6, 0.0},  // its own part just keeps up with them
        {6, 2.0, 0.5, 0.0},      // its own part is what they wait for
        {1, 0.0, 0.0, 0.0},      // nothing timed yet
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(callerShare(c.threads, c.run, c.own), c.share, 1e-12)
            << c.threads << " threads, run " << c.run << ", own " << c.own;
    }
}

// A task of a known length (its work, not a wait for another thread),
// noting the thread it ran on.
struct Sleep : Task {
    std::chrono::microseconds length{};
    std::thread::id thread;
    void run() override {
        std::this_thread::sleep_for(length);
        thread = std::this_thread::get_id();
    }
};

// A pipeline as dump's: up to eight tasks in flight, each waited for in
// order, the caller's own part (a write) after each. The tasks run for
// run, every sixth of them for slow.
std::size_t runByCaller(unsigned threads, std::chrono::microseconds run, std::chrono::microseconds slow,
                        std::chrono::microseconds own, int tasks) {
    Workers workers(threads);
    std::vector<std::unique_ptr<Sleep>> all;
    std::deque<Sleep*> pending;
    for (int i = 0; i < tasks; ++i) {
        all.push_back(std::make_unique<Sleep>());
        all.back()->length = i % 6 == 5 ? slow : run;
    }
    int given = 0;
    while (given < tasks || !pending.empty()) {
        while (given < tasks && pending.size() < 8) {
            pending.push_back(all[static_cast<std::size_t>(given++)].get());
            workers.start(*pending.back());
        }
        workers.wait(*pending.front());
        pending.pop_front();
        std::this_thread::sleep_for(own);
    }
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const std::unique_ptr<Sleep>& task) {
        return task->thread == std::this_thread::get_id();
    }));
}

TEST(Workers, ACallerWithLittleOfItsOwnConvertsItsShare) {
    // One thread beside the caller, which does almost nothing else: it
    // runs close to half of the tasks, never more than its share.
    const std::size_t byCaller = runByCaller(1, 2ms, 2ms, 0us, 40);
    EXPECT_GE(byCaller, 10u);
    EXPECT_LE(byCaller, 21u);
}

TEST(Workers, ACallerThatTheThreadsWaitForConvertsNothing) {
    // Its own part of a task takes longer than three threads need for
    // one: any task it took would hold them all up, even when it finds a
    // slow one not done and others waiting to begin.
    EXPECT_EQ(runByCaller(3, 1ms, 15ms, 2ms, 24), 0u);
}

// Whether each stop signal is blocked in the calling thread.
std::vector<bool> stopsBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<bool> blocked;
    for (const int stop : stopSignals()) blocked.push_back(sigismember(&mask, stop) == 1);
    return blocked;
}

// The stop signals as a thread that blocks them all finds them: an emulator
// may keep some real-time signals for itself, which stay unblocked there.
std::vector<bool> stopsBlockedWhenAsked() {
    std::vector<bool> blocked;
    std::thread([&blocked] {
        const sigset_t stops = real48tool::stopSignalSet();
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        blocked = stopsBlocked();
    }).join();
    return blocked;
}

// Held shut until the test opens it: the tasks behind it cannot finish
// before then.
class Gate {
   public:
    explicit Gate(bool open) : open_(open) {}
    void open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        arrived_.notify_all();
        opened_.wait(lock, [this] { return open_; });
    }
    // Until count tasks have come to it.
    void awaitArrivals(unsigned count) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [this, count] { return waiting_ >= count; });
    }

   private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::condition_variable arrived_;
    bool open_;
    unsigned waiting_ = 0;
};

// A task that notes where it ran, with which signals blocked, and when it
// had finished, once its gate (where it has one) lets it through.
struct Noted : Task {
    Gate* gate = nullptr;
    std::thread::id thread;
    std::vector<bool> blocked;
    std::atomic<bool> finished{false};
    void run() override {
        if (gate != nullptr) gate->pass();
        thread = std::this_thread::get_id();
        blocked = stopsBlocked();
        finished = true;
    }
};

TEST(Workers, ATaskIsDoneOnlyOnceItHasRun) {
    for (const unsigned threads : {0u, 1u, 3u}) {
        // With no threads a task runs at once in start: its gate is open.
        Gate gate(threads == 0);
        std::vector<Noted> tasks(12);  // the gate and the tasks outlive the threads
        Workers workers(threads);
        for (Noted& task : tasks) {
            task.gate = &gate;
            workers.start(task);
        }
        // Every thread has begun a task, none has finished one.
        if (threads > 0) gate.awaitArrivals(threads);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            EXPECT_EQ(workers.done(tasks[i]), threads == 0) << threads << " threads, task " << i;
        }
        gate.open();
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            if (workers.done(tasks[i])) {
                EXPECT_TRUE(tasks[i].finished) << threads << " threads, task " << i;
            }
            workers.wait(tasks[i]);
            EXPECT_TRUE(tasks[i].finished) << threads << " threads, task " << i;
        }
    }
}

TEST(Workers, TheThreadsNeverTakeAStopSignalAndTheCallerKeepsItsMask) {
    const std::vector<bool> callers = stopsBlocked();
    ASSERT_EQ(callers, std::vector<bool>(callers.size(), false));  // the test's own thread takes them
    const std::vector<bool> blockable = stopsBlockedWhenAsked();
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {  // these at least, on every system
        const auto at = std::find(stopSignals().begin(), stopSignals().end(), stop) - stopSignals().begin();
        ASSERT_TRUE(at < static_cast<std::ptrdiff_t>(blockable.size()) && blockable[static_cast<std::size_t>(at)])
            << stop;
    }
    Workers workers(3);
    EXPECT_EQ(stopsBlocked(), callers);
    std::vector<Noted> tasks(12);
    for (Noted& task : tasks) workers.start(task);
    std::size_t onThreads = 0;
    for (Noted& task : tasks) {
        workers.wait(task);
        if (task.thread == std::this_thread::get_id()) {
            EXPECT_EQ(task.blocked, callers);
        } else {
            ++onThreads;
            EXPECT_EQ(task.blocked, blockable);
        }
    }
    EXPECT_GT(onThreads, 0u);
}

}  // namespace
