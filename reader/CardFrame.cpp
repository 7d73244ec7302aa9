#include "reader/CardFrame.h"

#include <algorithm>
#include <vector>

namespace cardframe
{

namespace
{
constexpr size_t kFrameSize = 6;
}

bool holdsCompleteFrame(const uint8_t* bytes, size_t count)
{
    for (size_t p = 0; p + kFrameSize <= count; ++p) {
        if (bytes[p] == kMarker)
            return true;
    }
    return false;
}

std::optional<int32_t> lastMarkerNumber(const uint8_t* bytes, size_t count)
{
    const auto at = [&](size_t p) -> uint32_t { return p < count ? bytes[p] : 0; };
    for (size_t p = count; p-- > 0;) {
        if (bytes[p] == kMarker)
            return int32_t(at(p + 2) << 24 | at(p + 3) << 16 | at(p + 4) << 8 | at(p + 5));
    }
    return std::nullopt;
}

std::optional<int32_t> Reassembler::take(const Read& read, int64_t windowMs)
{
    std::optional<int32_t> number;
    // Nothing came within the window after the bytes held back: they were a read that ended on
    // a quiet line after all, and are read once more on their own.
    if (holdsBytes() && (read.count == 0 || read.firstByteMs - m_keptEndMs > windowMs)) {
        if (m_keptComplete || holdsCompleteFrame(m_kept, m_keptCount))
            number = lastMarkerNumber(m_kept, m_keptCount);
        drop();
    }
    if (read.count == 0)
        return number;
    std::vector<uint8_t> bytes(m_kept, m_kept + m_keptCount);
    bytes.insert(bytes.end(), read.bytes, read.bytes + read.count);
    const bool complete = m_keptComplete || holdsCompleteFrame(bytes.data(), bytes.size());
    if (read.cut || !complete) {
        keep(bytes.data(), bytes.size(), complete, read.endMs);
        return number;
    }
    drop();
    return lastMarkerNumber(bytes.data(), bytes.size());
}

void Reassembler::drop()
{
    m_keptCount = 0;
    m_keptComplete = false;
}

void Reassembler::keep(const uint8_t* bytes, size_t count, bool complete, int64_t endMs)
{
    // Markers short of their number bytes sit among the last five bytes; from the first of them
    // on, the bytes decide together with what comes next. Without such a marker only the last
    // complete frame can still decide, unless later bytes bring a marker of their own.
    size_t from = count;
    for (size_t p = count > kFrameSize - 1 ? count - (kFrameSize - 1) : 0; p < count; ++p) {
        if (bytes[p] == kMarker) {
            from = p;
            break;
        }
    }
    size_t to = count;
    if (from == count) {
        for (size_t p = count; p-- > 0;) {
            if (bytes[p] == kMarker) {
                from = p;
                to = p + kFrameSize;
                break;
            }
        }
    }
    m_keptCount = std::min(to, count) - std::min(from, count);
    std::copy_n(bytes + std::min(from, count), m_keptCount, m_kept);
    m_keptComplete = complete;
    m_keptEndMs = endMs;
}

} // namespace cardframe
