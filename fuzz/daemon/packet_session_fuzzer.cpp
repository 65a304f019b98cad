// Feeds arbitrary bytes, in arbitrary pieces, through the packet session and the dispatcher with
// a sink that refuses writes at chosen points, and checks the slot table stays consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "daemon/command_dispatch.h"

namespace {

class FlakySink : public InputEventSink {
public:
    bool write_event(std::uint16_t, std::uint16_t, std::int32_t) override {
        ++writes;
        return failEvery == 0 || writes % failEvery != 0;
    }
    unsigned failEvery = 0;
    unsigned writes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    FlakySink sink;
    sink.failEvery = data[0] % 5 == 0 ? 0u : data[0] % 17u;
    const std::size_t piece = 1 + data[1] % 48;
    data += 2;
    size -= 2;

    TouchWriter writer(sink);
    DisplayConfig display{static_cast<std::int32_t>(size * 37), static_cast<std::int32_t>(size * 91), 0, 0, -1, "none"};
    std::int32_t rotation = -1;
    const AxisRange range{-5, 7, 1079 + static_cast<std::int32_t>(size), 2399};
    bool detect = false;
    CommandContext context{display,
                           rotation,
                           range,
                           writer,
                           [&](int& r, std::string& source) {
                               detect = !detect;
                               if (!detect) return false;
                               r = static_cast<int>(size % 4);
                               source = "fuzz";
                               return true;
                           },
                           [](const std::string&) {}};
    bool stop = false;
    PacketSession session(
        context, [&] { return stop; }, [&] { stop = true; });
    while (size > 0) {
        const std::size_t n = piece < size ? piece : size;
        if (!session.consume(data, n)) {
            session.end_client();
            if (stop) break;
        }
        data += n;
        size -= n;
    }
    session.end_client();
    // After a client ends, no PC slot may stay pressed.
    for (int s = 0; s < kPcSlotCount; ++s) {
        if (writer.slot(s).active) std::abort();
    }
    return 0;
}
