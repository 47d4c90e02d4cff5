#include "cli/pipeline/jobs.h"

#include <pthread.h>

#include <cstdlib>
#include <string>

#include "cli/system/stop_signals.h"
#include "failures/failure.h"
#include "numbers/decimal_text.h"

namespace real48tool {

std::size_t batchSize(const char* name, std::size_t fallback, std::size_t most) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fallback;
    try {
        return static_cast<std::size_t>(parseInteger(value, 1, static_cast<std::int64_t>(most)));
    } catch (const Failure& why) {
        failUsage(std::string("bad ") + name + ": " + why.what());
    }
}

namespace {

// Runs the task; what it threw, for the one who waits for it.
std::exception_ptr runCaught(Task& task) {
    try {
        task.run();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

double callerShare(unsigned threads, double run, double own) {
    if (run <= 0) return 0;
    const double share = (run - threads * own) / ((threads + 1.0) * run);
    return share < 0 ? 0 : share;
}

Workers::Workers(unsigned threads) {
    if (threads == 0) return;
    // The threads start with the stop signals blocked, and keep them so.
    const sigset_t stops = stopSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
        task.error_ = runCaught(task);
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
        // The caller converts too: while the task is not done it runs the
        // next one that none has begun, as long as it is within its share.
        // The time since its last wait is its own part of a batch.
        std::unique_lock<std::mutex> lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (lastWait_ != Clock::time_point{}) {
            own_ += now - lastWait_;
            ++owns_;
        }
        while (!task.done_) {
            if (!queue_.empty() && callerRunsNext()) {
                ++byCaller_;
                runFront(lock);
            } else {
                finished_.wait(lock);
            }
        }
        lastWait_ = Clock::now();
    }
    if (task.error_) std::rethrow_exception(task.error_);
}

void Workers::runFront(std::unique_lock<std::mutex>& lock) {
    Task* task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    const Clock::time_point begun = Clock::now();
    const std::exception_ptr error = runCaught(*task);
    const Clock::time_point ended = Clock::now();
    lock.lock();
    running_ += ended - begun;
    ++runs_;
    task->error_ = error;
    task->done_ = true;
    finished_.notify_all();
}

bool Workers::callerRunsNext() const {
    // Until a task and the caller's own part have been timed, the caller
    // leaves the tasks to the threads.
    if (runs_ == 0 || owns_ == 0) return false;
    const double run = std::chrono::duration<double>(running_).count() / static_cast<double>(runs_);
    const double own = std::chrono::duration<double>(own_).count() / static_cast<double>(owns_);
    const double share = callerShare(static_cast<unsigned>(threads_.size()), run, own);
    return static_cast<double>(byCaller_) < share * static_cast<double>(runs_);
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
