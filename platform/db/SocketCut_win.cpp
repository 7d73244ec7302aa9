#include "db/SocketCut.h"

#include <winsock2.h>

namespace platform
{

void cutSocket(int socket)
{
    // libpq hands out its SOCKET as an int; winsock handles fit in 32 bits.
    ::shutdown(SOCKET(socket), SD_BOTH);
}

} // namespace platform
