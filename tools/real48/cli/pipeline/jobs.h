// Work shared among threads for dump and load: batches of records or rows
// converted on every core given, their outcomes taken in the order the
// batches were given, so that the output and the first failure are those
// of one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace real48tool {

// A batch size for tests, from the environment variable name when it is
// set (a positive integer, at most most), else fallback. Batch edges then
// fall where a test wants them: on a quoted line end, a bad cell, a signal.
std::size_t batchSize(const char* name, std::size_t fallback, std::size_t most);

// A piece of work: run by a worker, its exception kept for the one who
// waits for it.
class Task {
   public:
    virtual ~Task() = default;
    virtual void run() = 0;

   private:
    friend class Workers;
    bool done_ = false;
    std::exception_ptr error_;
};

// The share of the tasks that the caller should run itself so that the
// whole ends soonest, given how long a task runs and how long the caller's
// own part of one (reading, writing) takes, with that many threads beside it.
// Running a share h of them the caller spends own + h * run a task, the
// threads (1 - h) * run / threads; the two are equal at the h returned.
// Zero when the caller's own part alone holds the threads up, as a dump
// into a file on many cores does: converting there would only delay the
// writes that the threads wait for.
double callerShare(unsigned threads, double run, double own);

// A fixed set of threads that run tasks in the order they are given; a
// caller that waits for a task runs the next one not yet begun meanwhile,
// for its share of the tasks (callerShare, from the times measured so far:
// its own part is the time between two waits), so that its thread converts
// too (--jobs N is N - 1 threads and the one that reads and writes). With
// no threads a task runs at once in the caller. The threads
// never take a stop signal (SIGINT, SIGTERM, SIGHUP): those reach the
// thread that reads and writes, which decides what a stop means.
class Workers {
   public:
    explicit Workers(unsigned threads);
    ~Workers();  // tasks not yet begun are dropped; running ones end first
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void start(Task& task);
    // Until the task is done; rethrows what it threw.
    void wait(Task& task);
    bool done(Task& task);

   private:
    using Clock = std::chrono::steady_clock;

    void work();
    void stop();
    // Runs the queue's first task, the lock let go meanwhile.
    void runFront(std::unique_lock<std::mutex>& lock);
    // Whether the waiting caller runs the next task: within its share.
    bool callerRunsNext() const;

    std::mutex mutex_;
    std::condition_variable given_;
    std::condition_variable finished_;
    std::deque<Task*> queue_;
    bool stopping_ = false;
    // Times measured, under the lock: the tasks' runs, and the caller's
    // own part between one wait and the next.
    Clock::duration running_{};
    std::size_t runs_ = 0;
    Clock::duration own_{};
    std::size_t owns_ = 0;
    Clock::time_point lastWait_{};
    std::size_t byCaller_ = 0;  // tasks the caller ran while waiting, so far
    std::vector<std::thread> threads_;
};

// The batches of dump or load, made once and used again: a free one handed
// out, or a new one, set up by setUp, when none is free.
template <class Batch>
class BatchPool {
   public:
    template <class SetUp>
    Batch& take(SetUp setUp) {
        if (free_.empty()) {
            made_.push_back(std::make_unique<Batch>());
            setUp(*made_.back());
            free_.push_back(made_.back().get());
        }
        Batch* taken = free_.back();
        free_.pop_back();
        return *taken;
    }
    void giveBack(Batch& batch) { free_.push_back(&batch); }

   private:
    std::vector<std::unique_ptr<Batch>> made_;
    std::vector<Batch*> free_;
};

}  // namespace real48tool
