#pragma once
// Shared pieces of the controller tests: a hand-driven clock, scripted random sources and a
// time-stamped log of every callback a controller makes.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "mapping/controllers/key_codes.h"

namespace pc_test {

struct FakeClock {
    std::int64_t ns = 1'000'000'000;  // not zero: some controllers treat 0 as "never"
    std::int64_t now_ns() const { return ns; }
    std::uint64_t now_ms() const { return static_cast<std::uint64_t>(ns / 1'000'000); }
    void advance_ms(std::int64_t ms) { ns += ms * 1'000'000; }
    std::int64_t ms_since_start() const { return (ns - 1'000'000'000) / 1'000'000; }
};

// Hands out the scripted values in turn, then the fallback for ever.
struct ScriptedReal {
    std::deque<double> values;
    double fallback = 0.0;
    double next() {
        if (values.empty()) return fallback;
        const double v = values.front();
        values.pop_front();
        return v;
    }
};

// Every callback as one line, stamped with the milliseconds since the test began.
struct CallLog {
    const FakeClock* clock = nullptr;
    std::vector<std::string> lines;
    std::set<int> downSlots;  // slots pressed and not lifted

    std::string stamp() const { return std::to_string(clock ? clock->ms_since_start() : 0) + " "; }
    void add(const std::string& s) { lines.push_back(stamp() + s); }
    bool touch_down(int slot, int x, int y) {
        add("down " + std::to_string(slot) + " " + std::to_string(x) + " " + std::to_string(y));
        downSlots.insert(slot);
        return true;
    }
    bool touch_move(int slot, int x, int y) {
        add("move " + std::to_string(slot) + " " + std::to_string(x) + " " + std::to_string(y));
        return true;
    }
    bool touch_up(int slot) {
        add("up " + std::to_string(slot));
        downSlots.erase(slot);
        return true;
    }
    bool key(int code, bool down) {
        add("key " + std::to_string(code) + (down ? " down" : " up"));
        return true;
    }
    bool wheel(int amount) {
        add("wheel " + std::to_string(amount));
        return true;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    // Only the lines starting with the given word after the stamp.
    std::vector<std::string> of_kind(const std::string& word) const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.find(" " + word + " ") != std::string::npos) out.push_back(l);
        return out;
    }
};

// lParam of a key message: scan code, extended bit and (for downs) the previous-state bit.
inline PcLParam key_lparam(int scan, bool extended = false, bool repeat = false, bool up = false) {
    std::uint64_t v = 1u | (static_cast<std::uint64_t>(scan & 0xFF) << 16);
    if (extended) v |= 1ull << 24;
    if (repeat || up) v |= 1ull << 30;
    if (up) v |= 1ull << 31;
    return static_cast<PcLParam>(static_cast<std::int64_t>(static_cast<std::uint32_t>(v)));
}

inline PcWParam wheel_wparam(int delta) { return static_cast<PcWParam>(static_cast<std::uint32_t>(delta) << 16); }

inline PcWParam xbutton_wparam(int which) { return static_cast<PcWParam>(which) << 16; }

}  // namespace pc_test
