// Runs the fuzz target on random inputs from a fixed seed for a bounded time, for builds
// without libFuzzer: badge's ctest runs it for a few seconds.
//   fuzz_reader_random [SECONDS]
#include "reader/CardFrame.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::mt19937_64 random(20240611);
    // Bytes that matter are likelier: markers, zeros, the escape letter and digits.
    const uint8_t favoured[] = {cardframe::kMarker, 0x00, 'x', '0', '2', '9', 'A', 'f', 0xFF, 0x80};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    std::vector<uint8_t> input;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i, ++runs) {
            input.resize(size_t(random() % (runs % 50 == 0 ? 1100 : 96)));
            for (uint8_t& b : input) {
                const uint64_t r = random();
                b = (r & 3) ? favoured[(r >> 2) % sizeof favoured] : uint8_t(r >> 8);
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    std::printf("%ld inputs\n", runs);
    return 0;
}
