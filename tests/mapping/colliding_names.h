#pragma once
// Names that all share one value of the standard library's string hash (libstdc++'s 64-bit
// _Hash_bytes), as a shared slot file can hold them: every 8-byte block of a name is mixed by a
// bijection and then xored into the state, which is multiplied by an odd constant. Two blocks
// whose mixed values differ only in the top bit change the state only in its top bit, and a second
// such pair right after takes that bit out again: each 16-byte unit of a name has two forms that
// leave the state alike, so k units give 2^k names of one length and one hash. The blocks hold no
// white space, NUL, escape mark or no-break space, so each name is one token the writer keeps as
// it is (most are no UTF-8, which a name need not be).
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace colliding_names {

constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kTopBit = 1ULL << 63;

constexpr std::uint64_t inverse_of_odd(std::uint64_t a) {
    std::uint64_t x = a;  // right to 3 bits for any odd a; each step doubles them
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}
constexpr std::uint64_t kMulInverse = inverse_of_odd(kMul);

constexpr std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse
constexpr std::uint64_t mix(std::uint64_t block) { return shift_mix(block * kMul) * kMul; }
constexpr std::uint64_t unmix(std::uint64_t v) { return shift_mix(v * kMulInverse) * kMulInverse; }

inline bool is_plain_name_byte(unsigned char c) { return c > ' ' && c != '%' && c != 0xA0 && c != 0xC2; }

inline bool all_plain_name_bytes(std::uint64_t block) {
    unsigned char bytes[8];
    std::memcpy(bytes, &block, sizeof bytes);
    for (unsigned char c : bytes)
        if (!is_plain_name_byte(c)) return false;
    return true;
}

inline std::string block_text(std::uint64_t block) {
    std::string text(8, '\0');
    std::memcpy(text.data(), &block, 8);
    return text;
}

// Two 8-byte blocks of name bytes whose mixed values differ only in the top bit.
inline std::pair<std::string, std::string> block_pair(std::mt19937_64& random) {
    for (;;) {
        const std::uint64_t block = random();
        if (!all_plain_name_bytes(block)) continue;
        const std::uint64_t partner = unmix(mix(block) ^ kTopBit);
        if (all_plain_name_bytes(partner)) return {block_text(block), block_text(partner)};
    }
}

// The two forms of a 16-byte unit.
struct Unit {
    std::string first, second;
};

inline Unit unit(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto [a, a2] = block_pair(random);
    const auto [b, b2] = block_pair(random);
    return {a + b, a2 + b2};
}

// count distinct names of one hash value, each of `units` 16-byte units (2^units >= count).
inline std::vector<std::string> names(std::size_t count, int units, std::uint64_t seed = 1) {
    const Unit u = unit(seed);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        name.reserve(16 * static_cast<std::size_t>(units));
        for (int bit = 0; bit < units; ++bit) name += ((i >> bit) & 1) ? u.second : u.first;
        out.push_back(std::move(name));
    }
    return out;
}

// The fewest units that give count names.
inline int units_for(std::size_t count) {
    int units = 1;
    while ((std::size_t{1} << units) < count) ++units;
    return units;
}

}  // namespace colliding_names
