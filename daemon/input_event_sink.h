#pragma once
// Where the touch writer's events go: the uinput descriptor on the phone, a recorder in tests.
#include <cstdint>

class InputEventSink {
public:
    virtual ~InputEventSink() = default;
    // Writes one event record; true only when the whole record was written.
    virtual bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) = 0;
};
