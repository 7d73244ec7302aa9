#pragma once

#include <functional>

namespace platform
{

// A call under way on a connection's own thread, as the thread that asked it sees it.
class PendingCall
{
public:
    virtual ~PendingCall() = default;
    // Waits up to this long (forever when negative); true once the call is done.
    virtual bool waitFor(int milliseconds) = 0;
    // Runs notify once the call is done: on the connection's thread, or here at once when it
    // already is.
    virtual void whenDone(std::function<void()> notify) = 0;
    // Ends the call under way by cutting its connection; the call then fails as lost.
    virtual void giveUp() = 0;
};

// How the asking thread spends the time of a database call. Without one installed it simply
// blocks; a program with windows installs one that keeps them painted and lets the operator give
// up. wait() returns once the call is done.
class CallWaiter
{
public:
    virtual ~CallWaiter() = default;
    virtual void wait(PendingCall& call) = 0;

    static void install(CallWaiter* waiter);
    static CallWaiter* installed();
    // Whether the asking thread is waiting for a call now: work started by a timer or a paint
    // then waits for its turn rather than asking the database.
    static bool waiting();

    // While one exists, calls block without the installed waiter: for reads made while a view
    // paints, where no event loop may run.
    class Blocking
    {
    public:
        Blocking();
        ~Blocking();
        Blocking(const Blocking&) = delete;
        Blocking& operator=(const Blocking&) = delete;
    };
    static bool blocking();
};

} // namespace platform
