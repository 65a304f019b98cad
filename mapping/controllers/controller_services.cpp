#include "mapping/controllers/controller_services.h"

#include <cstdlib>
#include <memory>
#include <random>

PcUniform01 make_mt19937_uniform(std::uint32_t seed) {
    auto gen = std::make_shared<std::mt19937>(seed);
    return [gen]() {
        // 27 + 26 bits into a double below 1, the same on every build.
        const std::uint64_t a = (*gen)() >> 5;
        const std::uint64_t b = (*gen)() >> 6;
        return static_cast<double>((a << 26) | b) / 9007199254740992.0;
    };
}

int pc_process_rand15() { return std::rand() & 0x7FFF; }
