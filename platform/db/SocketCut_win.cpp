#include "db/SocketCut.h"

#include <windows.h>
#include <winsock2.h>

namespace platform
{

void cutSocket(int socket)
{
    // libpq hands out its SOCKET as an int; winsock handles fit in 32 bits.
    const auto s = SOCKET(socket);
    // A shutdown alone does not end a wait already under way in another thread (libpq's select,
    // or a recv): cancelling the socket's pending operations does. The shutdown first, so that
    // whatever libpq tries on the socket afterwards fails at once instead of waiting.
    ::shutdown(s, SD_BOTH);
    ::CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

} // namespace platform
