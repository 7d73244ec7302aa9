/*
 * Shuts down both directions of a socket, leaving its descriptor open.
 */
#include "db/SocketCut.h"

#include <sys/socket.h>

namespace platform
{

void cutSocket(int socket)
{
    ::shutdown(socket, SHUT_RDWR);
}

} // namespace platform
