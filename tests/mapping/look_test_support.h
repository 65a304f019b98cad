/*
 * Stands in for the clock, random source, window, cursor and keyboard that the look controllers
 * reach through their service interfaces, so a test runs without real time or devices. A test sets
 * the public fields, lets the code under test call the fakes, then reads the counters and state
 * they kept. Touch callbacks go to Recorder, which stamps each one from the shared FakeClock; time
 * moves only when the test advances that clock.
 */
#pragma once
// Fakes for the view lock and compass tests: a clock the test moves, a scripted random source, a
// window with raw mouse events keyed by handle, a cursor with a display count, a key-state table,
// and a recorder that logs every touch callback with its time stamp.
#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mapping/controllers/controller_services.h"
#include "mapping/look/look_services.h"

namespace looktest {

struct FakeClock {
    std::int64_t ns = 1'000'000'000;  // start away from 0: 0 reads as "never" in some fields
    // Parts of a nanosecond are cut off; 0.5 ms adds 500,000 ns.
    void advance_ms(double ms) { ns += static_cast<std::int64_t>(ms * 1'000'000.0); }
    std::int64_t ms() const { return ns / 1'000'000; }
};

// Callable in place of a random function. The index keeps rising and is reduced by the list's size
// on each call, so values {0.1, 0.9} yield 0.1, 0.9, 0.1 and so on.
struct FakeRandom {
    std::vector<double> values;  // cycled; 0.5 when empty
    std::size_t next = 0;
    double operator()() {
        if (values.empty()) return 0.5;
        const double v = values[next % values.size()];
        ++next;
        return v;
    }
};

struct FakeWindow final : PcLookWindowServices {
    // A made-up value that is only compared, never passed to the system.
    PcWindowHandle handle = reinterpret_cast<PcWindowHandle>(0x1234);
    bool exists = true;
    int width = 1000, height = 1000;
    int originX = 100, originY = 50;  // client origin on the screen
    // Running timers by id with their period in ms. Starting an id again replaces its period, and
    // stopping an unknown id does nothing.
    std::map<std::uintptr_t, std::uint32_t> timers;
    int registrations = 0;
    int removals = 0;
    std::map<std::intptr_t, PcRawMouseEvent> events;

    // Fails for a foreign handle as well as after exists is cleared. The two coordinate queries
    // below go through it and leave their outputs untouched on failure.
    bool window_exists(PcWindowHandle w) override { return exists && w == handle; }
    bool client_size(PcWindowHandle w, int& cw, int& ch) override {
        if (!window_exists(w)) return false;
        cw = width;
        ch = height;
        return true;
    }
    // Shifts the point in place: with the default origin, client 5, 7 becomes 105, 57.
    bool client_to_screen(PcWindowHandle w, int& x, int& y) override {
        if (!window_exists(w)) return false;
        x += originX;
        y += originY;
        return true;
    }
    void start_timer(PcWindowHandle, std::uintptr_t id, std::uint32_t periodMs) override { timers[id] = periodMs; }
    void stop_timer(PcWindowHandle, std::uintptr_t id) override { timers.erase(id); }
    bool register_raw_mouse(PcWindowHandle) override {
        ++registrations;
        return true;
    }
    bool unregister_raw_mouse() override {
        ++removals;
        return true;
    }
    // An unknown handle gives a default-built event. Reading does not remove an entry, so one
    // handle can be read by several consumers.
    PcRawMouseEvent read_raw_mouse(std::intptr_t h) override {
        auto it = events.find(h);
        return it == events.end() ? PcRawMouseEvent{} : it->second;
    }
    // A mouse event under a fresh handle.
    std::intptr_t motion(int dx, int dy, std::uint16_t flags = 0) {
        const std::intptr_t h = nextHandle++;
        events[h] = PcRawMouseEvent{PcRawMouseEvent::Status::Mouse, dx, dy, flags};
        return h;
    }
    // Handles start at 100 and are not reused, so 0 and other small values stay unknown unless a
    // test adds them to events itself.
    std::intptr_t nextHandle = 100;
};

// The window's raw mouse event as the menu controller reads it.
inline PcRawMouseRead read_raw_for_menu(FakeWindow& window, PcLParam handle) {
    // Narrows the status to two values: whatever is not a mouse event becomes ReadFailed. The
    // motion is copied in both cases.
    const PcRawMouseEvent e = window.read_raw_mouse(handle);
    PcRawMouseRead r;
    r.status = e.status == PcRawMouseEvent::Status::Mouse ? PcRawMouseRead::Status::Mouse
                                                          : PcRawMouseRead::Status::ReadFailed;
    r.dx = e.dx;
    r.dy = e.dy;
    return r;
}

// Positions start at -1 so that a test can tell "never set" from a real move to 0, 0.
struct FakeCursor final : PcCursorControl {
    int displayCount = 0;
    int x = -1, y = -1;
    bool clipped = false;
    int clipX = -1, clipY = -1;
    void set_cursor_pos(int sx, int sy) override {
        x = sx;
        y = sy;
    }
    void clip_cursor_to_point(int sx, int sy) override {
        clipped = true;
        clipX = sx;
        clipY = sy;
    }
    // The last clip point is kept after the release, so clipped alone says whether a clip is
    // active.
    void release_cursor_clip() override { clipped = false; }
    // Counts as ShowCursor does and returns the new count; on Windows the cursor shows while the
    // count is 0 or more, so one hide from 0 gives -1.
    int show_cursor(bool show) override { return show ? ++displayCount : --displayCount; }
};

struct FakeKeys final : PcKeyStateSource {
    std::array<bool, 256> down{};
    // Counts every query, also those for codes outside the table, which read as up.
    int polls = 0;
    bool key_down(int vk) override {
        ++polls;
        return vk >= 0 && vk < 256 && down[static_cast<std::size_t>(vk)];
    }
};

struct TouchEvent {
    enum Kind { Down, Move, Up } kind;
    int slot;
    int x, y;
    std::int64_t ns;
};

// Logs touches and tracks which slots are held.
struct Recorder {
    // Optional: without a clock the events are stamped 0. The clock must outlive the recorder's
    // use.
    const FakeClock* clock = nullptr;
    std::vector<TouchEvent> events;
    std::map<int, bool> held;
    bool downResult = true;
    bool moveResult = true;

    // The attempt is logged even when downResult makes it fail, but only an accepted press marks
    // the slot as held.
    bool down(int slot, int x, int y) {
        events.push_back({TouchEvent::Down, slot, x, y, clock ? clock->ns : 0});
        if (downResult) held[slot] = true;
        return downResult;
    }
    bool move(int slot, int x, int y) {
        events.push_back({TouchEvent::Move, slot, x, y, clock ? clock->ns : 0});
        return moveResult;
    }
    bool up(int slot) {
        events.push_back({TouchEvent::Up, slot, 0, 0, clock ? clock->ns : 0});
        // The entry stays in the map as false, which is why held_count() sums the flags instead of
        // taking the map's size.
        held[slot] = false;
        return true;
    }
    int held_count() const {
        int n = 0;
        for (const auto& [slot, h] : held) n += h ? 1 : 0;
        return n;
    }
    std::size_t count(TouchEvent::Kind k) const {
        std::size_t n = 0;
        for (const TouchEvent& e : events) n += e.kind == k ? 1 : 0;
        return n;
    }
    // "t=<ms relative to base> down 2 500000,500000" lines, for exact log comparisons.
    std::vector<std::string> log(std::int64_t baseNs) const {
        std::vector<std::string> out;
        for (const TouchEvent& e : events) {
            std::ostringstream s;
            // Whole milliseconds, the rest cut off: an event 16,700,000 ns after the base prints
            // t=16.
            s << "t=" << (e.ns - baseNs) / 1'000'000 << ' ';
            if (e.kind == TouchEvent::Down) s << "down " << e.slot << ' ' << e.x << ',' << e.y;
            if (e.kind == TouchEvent::Move) s << "move " << e.slot << ' ' << e.x << ',' << e.y;
            if (e.kind == TouchEvent::Up) s << "up " << e.slot;
            out.push_back(s.str());
        }
        return out;
    }
};

}  // namespace looktest
