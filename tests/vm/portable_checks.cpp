/*
 * Runs checks on coordinate mapping, text and option parsing, and packet dispatch, reporting each
 * through the Checker passed in instead of a test framework. The mapping and parser groups call
 * plain functions and compare results. The dispatch group feeds encoded bytes through a
 * PacketSession and TouchWriter into a sink that records the events in memory, so no input device
 * is needed.
 */
#include "tests/vm/portable_checks.h"

#include <cmath>
#include <string>
#include <vector>

#include "daemon/command_dispatch.h"
#include "daemon/coord_mapping.h"
#include "daemon/daemon_options.h"
#include "daemon/display_detect.h"
#include "daemon/input_codes.h"

namespace {

class CountingSink : public InputEventSink {
public:
    // Reports success for every write, so these checks exercise no failed-write path.
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        events.push_back({type, code, value});
        return true;
    }
    struct Ev {
        std::uint16_t type, code;
        std::int32_t value;
    };
    std::vector<Ev> events;
};

std::string pair_text(int x, int y) {
    std::string text = "(";  // built step by step: GCC 12 -O3 misreads the chained form
    text += std::to_string(x);
    text += ',';
    text += std::to_string(y);
    text += ')';
    return text;
}

void mapping_checks(Checker& c) {
    struct Case {
        const char* name;
        DisplayConfig display;
        AxisRange range;
        int rotation, nx, ny, x, y;
    };
    const DisplayConfig portrait{1080, 2400, 1080, 2400, -1, "none"};
    const DisplayConfig landscape{2400, 1080, 1080, 2400, -1, "none"};
    const AxisRange panel{0, 0, 1079, 2399};
    const AxisRange big{0, 0, 19040, 30400};
    // Rotation 2 by hand: 250000 is 0.25 * 1079 = 269.75 pixels, mirrored to 810.25 and scaled to
    // the range, giving 14284; y2 comes to 27361 the same way.
    const int x2 = static_cast<int>(std::lround(19040.0 * (1080 - 269.75) / 1080));
    const int y2 = static_cast<int>(std::lround(30400.0 * (2400 - 239.9) / 2400));
    // The far corner gives 1078, not 1079: the last pixel, 1079, is scaled by 1079 / 1080 and
    // rounded. For r1, x comes from the mirrored y: (1080 - 107.9) * 1079 / 1080 rounds to 971.
    const Case cases[] = {
        {"r0 origin", portrait, panel, 0, 0, 0, 0, 0},
        {"r0 centre", portrait, panel, 0, 500000, 500000, 539, 1199},
        {"r0 far corner", portrait, panel, 0, 1000000, 1000000, 1078, 2398},
        {"r0 clamped inputs", portrait, panel, 0, -5, 1200000, 0, 2398},
        {"r1 landscape", landscape, panel, 1, 250000, 100000, 971, 600},
        {"r3 landscape", landscape, panel, 3, 250000, 100000, 108, 1799},
        {"r2 large range", portrait, big, 2, 250000, 100000, x2, y2},
        {"sizes unknown", DisplayConfig{}, panel, 0, 700000, 300000, 0, 0},
    };
    for (const Case& k : cases) {
        std::int32_t x = 0, y = 0;
        norm_to_raw_pair(k.nx, k.ny, k.display, k.rotation, k.range, x, y);
        c.check(std::string("mapping ") + k.name, x == k.x && y == k.y,
                "got " + pair_text(x, y) + " want " + pair_text(k.x, k.y));
    }
    std::int32_t x = 0, y = 0;
    // The span of this range is 4294967294, too large for 32 bits, so a narrow subtraction would
    // overflow. The far corner must land in the positive half.
    norm_to_raw_pair(1000000, 1000000, portrait, 0, AxisRange{-2147483647, -2147483647, 2147483647, 2147483647}, x, y);
    c.check("mapping with the widest range stays inside it", x <= 2147483647 && x > 0 && y > 0, pair_text(x, y));
}

void parser_checks(Checker& c) {
    std::int32_t w = 0, h = 0;
    c.check("wm size: last pair wins",
            parse_display_size("Physical size: 1080x2400\nOverride size: 720x1600\n", w, h) && w == 720 && h == 1600,
            pair_text(w, h));
    c.check("wm size: huge numbers are no pair", !parse_display_size("99999999999999999999x2400", w, h), "accepted");
    int r = -1;
    c.check("rotation: ROTATION_270",
            find_rotation_in_output("mCurrentRotation=ROTATION_270", "dumpsys-input", r) && r == 3, std::to_string(r));
    // 4294967298 is 2^32 + 2, which would pass as rotation 2 if cut to 32 bits.
    c.check("options: overflowing rotation means detect",
            parse_daemon_options({"--rotation", "4294967298"}).rotation == -1, "forced");
    // Both ends must stick at the limit instead of wrapping. The minimum is written as a
    // subtraction because 2147483648 does not fit an int.
    c.check("wheel hi-res saturates",
            wheel_hi_res_value(2147483647) == 2147483647 && wheel_hi_res_value(-2147483647 - 1) == -2147483647 - 1,
            std::to_string(wheel_hi_res_value(2147483647)));
}

void dispatch_checks(Checker& c) {
    CountingSink sink;
    TouchWriter writer(sink);
    DisplayConfig display{1080, 2400, 1080, 2400, 0, "test"};
    std::int32_t rotation = 0;
    const AxisRange range{0, 0, 1079, 2399};
    CommandContext context{display, rotation, range, writer, nullptr, nullptr};
    bool stop = false;
    PacketSession session(
        context, [&] { return stop; }, [&] { stop = true; });
    const InputDaemonPacketBytes down =
        encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::TouchDown, 0, 500000, 500000));
    session.consume(down.data(), 1);
    // Taken between the two calls: one byte of the 36 must cause no write.
    const bool none = sink.events.empty();
    session.consume(down.data() + 1, 35);
    c.check("dispatch: a split packet runs once, 16 writes", none && sink.events.size() == 16,
            std::to_string(sink.events.size()) + " writes");
    // The size test comes first so that a short event list fails the check instead of being read
    // past its end. The values match the "r0 centre" mapping.
    c.check("dispatch: position written",
            sink.events.size() > 4 && sink.events[3].value == 539 && sink.events[4].value == 1199, "wrong position");
}

}  // namespace

void run_portable_checks(Checker& c) {
    mapping_checks(c);
    parser_checks(c);
    dispatch_checks(c);
}
