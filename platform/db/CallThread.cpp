/*
 * Hands one job at a time from the asking thread to a worker thread and holds the asker until it
 * is done. run() stores the job under the mutex and wakes loop(), which runs it unlocked, then
 * publishes its error and the done flag under the same mutex. Meanwhile the asker sits in the
 * installed waiter, which sees the job through a Pending, or in a plain wait.
 */
#include "db/CallThread.h"

#include "db/CallWaiter.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace platform
{

namespace
{
CallWaiter* g_waiter = nullptr;
std::atomic<int> g_waits{0};
int g_blocking = 0; // the asking thread's
} // namespace

void CallWaiter::install(CallWaiter* waiter)
{
    g_waiter = waiter;
}

CallWaiter* CallWaiter::installed()
{
    return g_waiter;
}

bool CallWaiter::waiting()
{
    return g_waits.load() > 0;
}

CallWaiter::Blocking::Blocking()
{
    // A count rather than a flag, so that guards nest: with two alive, the end of the inner one
    // leaves 1 and calls still block.
    ++g_blocking;
}

CallWaiter::Blocking::~Blocking()
{
    --g_blocking;
}

bool CallWaiter::blocking()
{
    return g_blocking > 0;
}

class CallThread::Pending : public PendingCall
{
public:
    Pending(CallThread& thread, std::function<void()> giveUp)
        : m_thread(thread), m_giveUp(std::move(giveUp))
    {
    }

    bool waitFor(int milliseconds) override
    {
        std::unique_lock lock(m_thread.m_mutex);
        const auto done = [this] { return m_thread.m_done; };
        if (milliseconds < 0) {
            m_thread.m_finished.wait(lock, done);
            return true;
        }
        return m_thread.m_finished.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
    }

    void whenDone(std::function<void()> notify) override
    {
        {
            // Check and store share one lock, so the job cannot finish between them and leave
            // notify uncalled.
            std::lock_guard lock(m_thread.m_mutex);
            if (!m_thread.m_done) {
                m_thread.m_notify = std::move(notify);
                return;
            }
        }
        notify();
    }

    void giveUp() override
    {
        if (m_giveUp)
            m_giveUp();
    }

private:
    CallThread& m_thread;
    std::function<void()> m_giveUp;
};

CallThread::CallThread() : m_thread([this] { loop(); }) {}

CallThread::~CallThread()
{
    {
        std::lock_guard lock(m_mutex);
        // loop() looks for a job before it heeds this, so one already posted still runs before the
        // join.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CallThread::run(std::function<void()> job, std::function<void()> giveUp)
{
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
        m_notify = nullptr;
        m_error = nullptr;
        m_done = false;
        m_hasJob = true;
    }
    m_busy = true;
    m_wake.notify_one();
    Pending pending(*this, std::move(giveUp));
    ++g_waits;
    // The destructor also runs when the job's error is rethrown below, so the busy flag does not
    // stay set.
    struct Ended {
        CallThread& thread;
        ~Ended()
        {
            --g_waits;
            thread.m_busy = false;
        }
    } ended{*this};
    if (CallWaiter* waiter = g_waiter; waiter && g_blocking == 0)
        waiter->wait(pending);
    pending.waitFor(-1); // whatever the waiter did, the call's results are read only once done
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        error = std::exchange(m_error, nullptr);
        m_job = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

void CallThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_hasJob || m_stop; });
        if (!m_hasJob)
            return;
        m_hasJob = false;
        std::function<void()> job = std::move(m_job);
        // Unlocked during the job, so that waitFor() can time out and whenDone() can register.
        lock.unlock();
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        job = nullptr; // its captures go on this thread, before the asker reads the results
        lock.lock();
        m_error = error;
        m_done = true;
        std::function<void()> notify = std::exchange(m_notify, nullptr);
        m_finished.notify_all();
        if (notify) {
            lock.unlock();
            // run() may already have returned by now, so whatever notify captures must outlive the
            // call.
            notify();
            lock.lock();
        }
    }
}

} // namespace platform
