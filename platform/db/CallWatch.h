#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform
{

// Bounds a blocking call on a connection's socket. While armed, a watcher thread waits for the
// call's time to run out and then cuts the socket (cutSocket), again until the call returns, so
// that the call returns with an error instead of waiting on a peer that took the bytes and never
// answers. Arming nests: only the outermost call counts, so that a statement made of several round
// trips has one bound.
class CallWatch
{
public:
    CallWatch() = default;
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // The socket to cut when the time runs out; -1 for none (the call is then not bounded).
    void setSocket(int fd);
    // Whether the socket of the call under way (or of the last one) was cut.
    bool cut() const { return m_cut.load(); }
    // Cuts the call under way at once, from any thread; between two of its statements, the next
    // one as it starts.
    void giveUp();
    // Whether the operator gave the call up; cleared before each call.
    bool givenUp() const { return m_givenUp.load(); }
    void clearGiveUp();

    class Guard
    {
    public:
        Guard(CallWatch& watch, int limitMs);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CallWatch& m_watch;
        bool m_outermost;
    };

private:
    void run();
    void armLocked();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stop = false;
    bool m_armed = false;
    bool m_idle = false;
    int m_depth = 0;
    int m_limitMs = 0; // the outermost call's
    int m_fd = -1;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_givenUp{false};
    bool m_giveUpPending = false;
};

} // namespace platform
