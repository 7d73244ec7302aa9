#pragma once

#include <cstddef>
#include <cstdint>

namespace escapecode
{

// Decodes text with escapes in place: a lower-case x and the two characters after it stand for
// one byte, (c1 - '0') << 4 | (c2 - '0') for digits and hexadecimal letters at their value
// (x02 is 0x02, x1f is 0x1f); every other character stands for itself. The text is `count`
// bytes of a buffer of `size` bytes, followed by a zero; positions past the buffer read as
// zero. The output position counts in 8 bits, as the channel always has: the result is the
// number of bytes to send, 0 for nothing, -1 for a text that decodes to 255 bytes. An escape
// cut short by the end of the text is dropped.
int decode(uint8_t* buffer, size_t size, int count);

} // namespace escapecode
