#pragma once

#include <QScopeGuard>

#include <utility>

namespace platform
{

// The undo of steps that failed: runs while their failure unwinds and is dismissed once they
// succeed. An error of the undo itself is dropped, so that the first failure is the one shown
// and the program does not end (a guard's destructor cannot throw).
template <typename Undo> [[nodiscard]] auto undoOnError(Undo undo)
{
    return qScopeGuard([undo = std::move(undo)]() mutable {
        try {
            undo();
        } catch (...) {
        }
    });
}

} // namespace platform
