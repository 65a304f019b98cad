// The parsers that read outside text: tool outputs, the command line and the physical
// touchscreen's event stream (as the mirror replays it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/daemon_options.h"
#include "daemon/display_detect.h"
#include "daemon/mirror_tracker.h"

namespace {

class NullSink : public InputEventSink {
public:
    // Every write succeeds, so the tracker run below never meets a failed sink.
    bool write_event(std::uint16_t, std::uint16_t, std::int32_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::int32_t w = 0, h = 0;
    if (parse_display_size(text, w, h) && (w < 1 || w > kMaxDisplaySide || h < 1 || h > kMaxDisplaySide)) {
        std::abort();
    }
    for (const char* label : {"dumpsys-input", "settings-user_rotation"}) {
        // Starting at -1 means a parser that returns true without setting r also aborts.
        int r = -1;
        if (find_rotation_in_output(text, label, r) && (r < 0 || r > 3)) std::abort();
    }

    std::vector<std::string> words;
    std::string word;
    // NUL separates arguments, so "a\0b" gives two words and "a\0" gives "a" and an empty one;
    // empty input still yields one empty word.
    for (char c : text) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    const DaemonOptions o = parse_daemon_options(words);
    if (o.rotation < -1 || o.rotation > 3) std::abort();

    NullSink sink;
    TouchWriter writer(sink);
    const AxisRange range{0, 0, 1079, 2399};
    MirrorTracker tracker(writer, range, size % 2 == 0);
    // Each event takes 8 bytes: type from byte 0, code from bytes 1-2, value from bytes 4-7, low
    // byte first. A 20-byte input gives two events and its last four bytes are ignored here.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint16_t type = data[i] % 4;
        const std::uint16_t code = static_cast<std::uint16_t>(data[i + 1] | (data[i + 2] << 8)) % 0x150;
        std::int32_t value = 0;
        // Shifting as unsigned keeps a high top byte from overflowing a signed int.
        for (int b = 0; b < 4; ++b)
            value |= static_cast<std::int32_t>(static_cast<std::uint32_t>(data[i + 4 + b]) << (8 * b));
        tracker.handle_event(type, code, value);
    }
    // Input may end mid-touch, so release must come before the slot check.
    tracker.release_all();
    for (int s = kMirrorSlotFirst; s < kTouchSlotCount; ++s) {
        if (writer.slot(s).active) std::abort();
    }
    return 0;
}
