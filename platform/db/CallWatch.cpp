#include "db/CallWatch.h"

#include "db/SocketCut.h"

#include <utility>

namespace platform
{

CallWatch::~CallWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CallWatch::setSocket(int fd)
{
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        armLocked();
    }
    m_wake.notify_all();
}

void CallWatch::giveUp()
{
    {
        std::lock_guard lock(m_mutex);
        m_givenUp = true;
        // Between two statements of the call: the next one is cut as it starts.
        if (!m_armed) {
            m_giveUpPending = true;
            return;
        }
        m_deadline = std::chrono::steady_clock::now();
    }
    m_wake.notify_all();
}

void CallWatch::clearGiveUp()
{
    std::lock_guard lock(m_mutex);
    m_givenUp = false;
    m_giveUpPending = false;
}

CallWatch::Guard::Guard(CallWatch& watch, int limitMs) : m_watch(watch)
{
    std::lock_guard lock(watch.m_mutex);
    m_outermost = watch.m_depth++ == 0;
    if (!m_outermost)
        return;
    watch.m_cut = false;
    watch.m_limitMs = limitMs;
    watch.armLocked();
}

// Arms the outermost call's bound once its socket is known: at once, or when a connection made
// inside the call (a reconnect) gives one.
void CallWatch::armLocked()
{
    if (m_armed || m_depth == 0 || m_fd < 0 || m_limitMs <= 0)
        return;
    m_armed = true;
    m_deadline = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(std::exchange(m_giveUpPending, false) ? 0 : m_limitMs);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // A watcher still waiting for an earlier deadline looks again when that one passes; only
    // one waiting for nothing needs waking, which keeps a call's cost down.
    if (m_idle)
        m_wake.notify_all();
}

CallWatch::Guard::~Guard()
{
    std::lock_guard lock(m_watch.m_mutex);
    --m_watch.m_depth;
    // Under the lock: once disarmed, the watcher cannot cut a socket number that a later
    // connection reuses.
    if (m_outermost)
        m_watch.m_armed = false;
}

void CallWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_armed) {
            m_idle = true;
            m_wake.wait(lock);
            m_idle = false;
            continue;
        }
        if (m_fd < 0) { // reconnecting: nothing to cut until the new socket is known
            m_wake.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_armed &&
            m_deadline == deadline && m_fd >= 0) {
            // Marked first: the call returns as soon as the socket is cut, and asks at once.
            m_cut = true;
            cutSocket(m_fd);
            // Cut again while the call has not returned: a wait that began after the cut (a
            // retry inside the client library) ends too.
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        }
    }
}

} // namespace platform
