#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace platform
{

// The thread that one connection's calls run on, so that the thread that asks is free to keep
// its windows alive while the server is slow (see CallWaiter). One call at a time.
class CallThread
{
public:
    CallThread();
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // A call is under way: one asked now came from the asking thread's event loop while it waits.
    bool busy() const { return m_busy; }

    // Runs job there and returns when it is done, throwing what it threw. giveUp is what the
    // waiter's give-up does to the call under way.
    void run(std::function<void()> job, std::function<void()> giveUp);

private:
    class Pending;
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::function<void()> m_job;
    std::function<void()> m_notify;
    std::exception_ptr m_error;
    bool m_hasJob = false;
    bool m_done = false;
    bool m_stop = false;
    bool m_busy = false; // the asking thread's own
    std::thread m_thread;
};

} // namespace platform
