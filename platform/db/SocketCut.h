#pragma once

namespace platform
{

// Ends every wait on a connected socket at once, from any thread: a read or a wait for data on
// it returns with end of stream or an error. The socket stays open for its owner to close, so
// its number cannot pass to another connection meanwhile. The number is libpq's PQsocket.
void cutSocket(int socket);

} // namespace platform
