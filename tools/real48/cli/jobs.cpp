/*
 * Runs tasks on a fixed set of threads that share one queue, and settles how many threads and how
 * large a batch to use. start queues a task and wait returns once it is done, running queued tasks
 * itself meanwhile. mutex_ guards the queue, stopping_ and the outcome of queued tasks; given_
 * wakes the threads, finished_ those who wait.
 */
#include "cli/jobs.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <string>

#include "cli/stop_signals.h"
#include "failures/failure.h"
#include "numbers/decimal_text.h"

namespace real48tool {

// Counts the processors this thread may run on, not those of the machine, within 1 and mostJobs; 1
// when the mask cannot be read.
unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : count > static_cast<int>(mostJobs) ? mostJobs : static_cast<unsigned>(count);
}

std::size_t batchSize(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fallback;
    try {
        return static_cast<std::size_t>(parseInteger(value, 1, std::int64_t{1} << 40));
    } catch (const Failure& why) {
        failUsage(std::string("bad ") + name + ": " + why.what());
    }
}

Workers::Workers(unsigned threads) {
    if (threads == 0) return;
    // The threads start with the stop signals blocked, and keep them so.
    const sigset_t stops = stopSignalSet();
    sigset_t before;
    // A new thread inherits the signal mask of its creator, so the block must come before the
    // first one starts.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        // The destructor does not run for a constructor that throws, so the threads already
        // started are joined here.
        stop();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Workers::~Workers() { stop(); }

void Workers::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Tasks not yet begun are dropped and stay undone; those running finish before the join.
        queue_.clear();
    }
    given_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void Workers::start(Task& task) {
    task.done_ = false;
    task.error_ = nullptr;
    if (threads_.empty()) {
        try {
            task.run();
        } catch (...) {
            // Kept for wait to throw, as with threads.
            task.error_ = std::current_exception();
        }
        task.done_ = true;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&task);
    }
    given_.notify_one();
}

bool Workers::done(Task& task) {
    if (threads_.empty()) return task.done_;
    const std::lock_guard<std::mutex> lock(mutex_);
    return task.done_;
}

void Workers::wait(Task& task) {
    if (!threads_.empty()) {
        // The caller is one of the threads that convert: while the task is
        // not done it runs the next one that none has begun.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!task.done_) {
            if (queue_.empty()) {
                finished_.wait(lock);
            } else {
                runFront(lock);
            }
        }
    }
    if (task.error_) std::rethrow_exception(task.error_);
}

// Entered and left with the lock held, which is released only while the task runs. The error is
// stored before done_ is set. All waiters are woken, as each may wait for a different task.
void Workers::runFront(std::unique_lock<std::mutex>& lock) {
    Task* task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
        task->run();
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    task->error_ = error;
    task->done_ = true;
    finished_.notify_all();
}

void Workers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        given_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        runFront(lock);
    }
}

}  // namespace real48tool
