#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Card numbers in the bytes the reader sends. A frame is the marker 0x43, one byte nobody looks
// at, and the card number in 4 bytes, most significant first. Every 0x43 counts as a marker and
// the last one received decides; number bytes that did not arrive read as zero. The numbers in
// the work-card table were formed this way, so the rule stays exactly as it is.
namespace cardframe
{

constexpr uint8_t kMarker = 0x43;

// Some marker has all four of its number bytes among the bytes.
bool holdsCompleteFrame(const uint8_t* bytes, size_t count);

// The number at the last marker, taken as a signed 32-bit value; none without a marker.
std::optional<int32_t> lastMarkerNumber(const uint8_t* bytes, size_t count);

// One finished read of the port.
struct Read {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    // Ended by the total time-out or a full buffer while bytes were still arriving.
    bool cut = false;
    int64_t firstByteMs = 0; // when its first byte came in
    int64_t endMs = 0;       // when it ended
};

// Turns the reads of the port, one after the other, into card numbers. A read that ended on a
// quiet line and holds a complete frame gives the number at its last marker. A read without a
// complete frame, or one cut while bytes were still arriving, gives nothing yet: its bytes are
// read again together with the next read's when that read's bytes began within the window after
// it ended. When nothing came within the window they are read once more on their own, as the
// read that ended quiet they turned out to be, and dropped: a fragment then gives nothing.
class Reassembler
{
public:
    std::optional<int32_t> take(const Read& read, int64_t windowMs);
    void drop();
    bool holdsBytes() const { return m_keptCount > 0 || m_keptComplete; }

private:
    void keep(const uint8_t* bytes, size_t count, bool complete, int64_t endMs);

    // Of the bytes held back, only what can still decide a number: the last complete frame or
    // the markers still waiting for number bytes, with whatever follows them.
    uint8_t m_kept[6] = {};
    size_t m_keptCount = 0;
    bool m_keptComplete = false;
    int64_t m_keptEndMs = 0;
};

} // namespace cardframe
