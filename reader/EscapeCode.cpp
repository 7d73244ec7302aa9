#include "reader/EscapeCode.h"

namespace escapecode
{

namespace
{

// One character of an escape: hexadecimal letters count as such; anything else keeps the
// digit arithmetic (c - '0', cut to 8 bits).
uint8_t nibbleValue(uint8_t c)
{
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return uint8_t(c - 48);
}

} // namespace

int decode(uint8_t* buffer, size_t size, int count)
{
    const auto at = [&](long p) -> uint8_t { return p >= 0 && size_t(p) < size ? buffer[p] : 0; };
    long j = 0;
    uint8_t i = 0; // wraps after 255
    while (j <= count) {
        uint8_t out;
        if (at(j) == 'x') {
            out = uint8_t(nibbleValue(at(j + 1)) << 4) | nibbleValue(at(j + 2));
            j += 3;
        } else {
            out = at(j);
            j += 1;
        }
        if (i < size)
            buffer[i] = out;
        ++i;
    }
    return int(i) - 1;
}

} // namespace escapecode
