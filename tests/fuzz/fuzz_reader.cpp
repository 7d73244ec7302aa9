// Fuzz target for the card-frame reassembly and the escape decoder. Besides memory errors it
// checks the frames against a plain model that keeps every byte it holds back, and the decoder
// against what it must give for texts without escapes.
#include "reader/CardFrame.h"
#include "reader/EscapeCode.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The rule on one read, as a scan in which every marker replaces the result.
std::optional<int32_t> ruleOnRead(const std::vector<uint8_t>& bytes, bool& complete)
{
    complete = false;
    std::optional<int32_t> result;
    const auto at = [&](size_t p) -> uint32_t { return p < bytes.size() ? bytes[p] : 0; };
    for (size_t p = 0; p < bytes.size(); ++p) {
        if (bytes[p] != cardframe::kMarker)
            continue;
        complete = complete || p + 5 < bytes.size();
        result = int32_t(at(p + 2) << 24 | at(p + 3) << 16 | at(p + 4) << 8 | at(p + 5));
    }
    return result;
}

// Holds back whole reads instead of the few bytes that can still decide.
struct Model {
    std::vector<uint8_t> held;
    int64_t heldEnd = 0;

    std::optional<int32_t> take(const cardframe::Read& read, int64_t window)
    {
        std::optional<int32_t> number;
        if (!held.empty() && (read.count == 0 || read.firstByteMs - heldEnd > window)) {
            bool complete;
            const auto n = ruleOnRead(held, complete);
            if (complete)
                number = n;
            held.clear();
        }
        if (read.count == 0)
            return number;
        std::vector<uint8_t> bytes = held;
        bytes.insert(bytes.end(), read.bytes, read.bytes + read.count);
        bool complete;
        const auto n = ruleOnRead(bytes, complete);
        if (read.cut || !complete) {
            held = bytes;
            heldEnd = read.endMs;
            return number;
        }
        held.clear();
        return n;
    }
};

void fuzzFrames(const uint8_t* data, size_t size)
{
    constexpr int64_t window = 100;
    cardframe::Reassembler frames;
    Model model;
    int64_t now = 0;
    size_t at = 0;
    // Each read: a header byte (length in the low 5 bits, cut, late, purge), then its bytes.
    while (at < size) {
        const uint8_t header = data[at++];
        const size_t count = std::min<size_t>(header & 0x1f, size - at);
        if (header & 0x80) {
            frames.drop();
            model.held.clear();
        }
        const int64_t first = now + ((header & 0x40) ? window + 1 + (header & 0x1f) : 1);
        now = first + (header & 0x07);
        const cardframe::Read read{data + at, count, (header & 0x20) != 0, first, now};
        const std::optional<int32_t> got = frames.take(read, window);
        const std::optional<int32_t> want = model.take(read, window);
        check(got == want);
        at += count;
    }
}

void fuzzEscapes(const uint8_t* data, size_t size)
{
    // The channel's send buffer: up to 1024 characters and a terminating zero.
    const size_t length = std::min<size_t>(size, 1024);
    std::vector<uint8_t> buffer(length + 1, 0);
    std::memcpy(buffer.data(), data, length);
    const int count = escapecode::decode(buffer.data(), buffer.size(), int(length));
    check(count >= -1 && count <= 254);
    // Without escapes the text is sent as it is, up to 254 characters.
    if (std::memchr(data, 'x', length) == nullptr) {
        if (length < 255) {
            check(count == int(length));
            check(std::memcmp(buffer.data(), data, length) == 0);
        } else if (length == 255) {
            check(count == -1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFrames(data, size);
    fuzzEscapes(data, size);
    return 0;
}
