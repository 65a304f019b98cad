#pragma once
// An event sink that records every write and can refuse writes from a chosen one on.
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "daemon/input_codes.h"
#include "daemon/input_event_sink.h"

struct Ev {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    bool operator==(const Ev&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.type << "," << e.code << "," << e.value << "}";
}

class RecordingSink : public InputEventSink {
public:
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        ++attempts;
        if (failFrom >= 0 && attempts > failFrom) return false;
        if (failOnly.count(attempts)) return false;
        events.push_back({type, code, value});
        return true;
    }
    void clear() { events.clear(); }

    std::vector<Ev> events;
    int attempts = 0;
    int failFrom = -1;       // writes after this many attempts fail; -1 never
    std::set<int> failOnly;  // these attempts (1-based) fail, the others go through
};

namespace ev {
using namespace input_codes;
inline Ev slot(int s) { return {ev_abs, abs_mt_slot, s}; }
inline Ev tracking(int id) { return {ev_abs, abs_mt_tracking_id, id}; }
inline Ev syn() { return {ev_syn, syn_report, 0}; }

// The seven position events of one slot.
inline std::vector<Ev> coords(int s, int x, int y) {
    return {slot(s),
            {ev_abs, abs_mt_position_x, x},
            {ev_abs, abs_mt_position_y, y},
            {ev_abs, abs_x, x},
            {ev_abs, abs_y, y},
            {ev_abs, abs_mt_touch_major, 80},
            {ev_abs, abs_mt_pressure, 1}};
}
// Down or move: slot, tracking id, then the coordinates.
inline std::vector<Ev> touch(int s, int id, int x, int y) {
    std::vector<Ev> out{slot(s), tracking(id)};
    for (const Ev& e : coords(s, x, y)) out.push_back(e);
    return out;
}
// A flush for n pressed slots.
inline std::vector<Ev> flush(int n) {
    return {{ev_key, btn_touch, n > 0},
            {ev_key, btn_tool_finger, n == 1},
            {ev_key, btn_tool_doubletap, n == 2},
            {ev_key, btn_tool_tripletap, n == 3},
            {ev_key, btn_tool_quadtap, n > 3},
            {ev_key, btn_tool_quinttap, n > 4},
            syn()};
}
inline std::vector<Ev> lift(int s) { return {slot(s), tracking(-1)}; }

inline std::vector<Ev> cat(std::initializer_list<std::vector<Ev>> parts) {
    std::vector<Ev> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace ev
