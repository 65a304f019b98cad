#pragma once
// The virtual touchscreen as data (identity, keys, axes) and its creation through the uinput
// control layer, which the program backs with ioctls and tests with a recorder.
#include <array>
#include <cstdint>
#include <string>

#include "daemon/daemon_log.h"
#include "daemon/display_config.h"

struct UinputIdentity {
    std::uint16_t bustype;
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint16_t version;
    const char* name;
};

inline constexpr UinputIdentity kTessilIdentity{0x06, 0x5A44, 2, 1, "tessil-touch"};
inline constexpr int kDeviceKeyCount = 66;
inline constexpr int kDeviceAxisCount = 8;
inline constexpr int kDeviceCreateSettleMs = 250;

struct UinputAxis {
    std::uint16_t code;
    std::int32_t minimum;
    std::int32_t maximum;
};

// The keys and buttons in the order they are declared.
const std::array<std::uint16_t, kDeviceKeyCount>& device_key_codes();
// The absolute axes, in the order they are set up, for a raw range.
std::array<UinputAxis, kDeviceAxisCount> device_axes(const AxisRange& range);
// The order in which the axis bits are declared (differs from the set-up order).
const std::array<std::uint16_t, kDeviceAxisCount>& device_abs_bit_order();

// Each call returns 0 on success or the error number.
class UinputControl {
public:
    virtual ~UinputControl() = default;
    virtual int open_device() = 0;
    virtual int set_evbit(std::uint16_t type) = 0;
    virtual int set_keybit(std::uint16_t code) = 0;
    virtual int set_relbit(std::uint16_t code) = 0;
    virtual int set_propbit(int property) = 0;
    virtual int set_absbit(std::uint16_t code) = 0;
    virtual int dev_setup(const UinputIdentity& identity) = 0;
    virtual int abs_setup(const UinputAxis& axis) = 0;
    virtual int dev_create() = 0;
    virtual int dev_destroy() = 0;
    virtual void close_device() = 0;
    virtual void sleep_ms(int ms) = 0;
};

// Declares and creates the device; on failure logs the step, closes the file and returns false.
bool create_device(UinputControl& control, const AxisRange& range, const DaemonLog& log);
