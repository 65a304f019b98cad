#pragma once
// Turns one command packet into touch, key and wheel events, and the byte stream of one client
// into packets.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "daemon/daemon_log.h"
#include "daemon/display_config.h"
#include "daemon/input_daemon_packet.h"
#include "daemon/touch_writer.h"

inline constexpr std::int32_t kWheelHiResPerNotch = 120;

using RotationDetector = std::function<bool(int& rotation, std::string& source)>;

// What the commands read and change. The display, the rotation and the range are touched only
// on the thread that dispatches.
struct CommandContext {
    DisplayConfig& display;
    std::int32_t& rotation;
    const AxisRange& range;
    TouchWriter& writer;
    RotationDetector detectRotation;
    DaemonLog log;
};

enum class DispatchResult { Continue, Stop };

DispatchResult dispatch_packet(CommandContext& context, const InputDaemonPacket& packet);

// Whether dispatch_packet acts on the packet: a known command whose parameters lie where it reads
// them (a slot 0..15, a key code 1..766, a wheel step other than 0). The header is not looked at.
bool command_acted_on(const InputDaemonPacket& packet);
// A packet as the desktop program writes it: the right magic and version, a command acted on,
// and 0 in every parameter that command does not read. Only such a first packet lets a new
// connection take over; later packets are run whatever their unread parameters hold.
bool command_well_formed(const InputDaemonPacket& packet);

// REL_WHEEL_HI_RES for a number of notches, saturated to int32.
std::int32_t wheel_hi_res_value(std::int32_t notches);

// Collects one client's bytes into packets and runs each as soon as its last byte arrives.
class PacketSession {
public:
    // stopRequested is examined before every packet; requestStop is called by ReleaseAllAndStop.
    PacketSession(CommandContext& context, std::function<bool()> stopRequested, std::function<void()> requestStop);

    // False when the client must end: a bad header, or a stop requested before the next packet.
    // Bytes behind the packet that ended it are not looked at.
    bool consume(const std::uint8_t* data, std::size_t size);

    // The client is gone: lift every PC touch and let go every key it held; a partial packet is
    // dropped.
    void end_client();

    std::size_t pending_bytes() const { return filled_; }

private:
    CommandContext& context_;
    std::function<bool()> stopRequested_;
    std::function<void()> requestStop_;
    InputDaemonPacketBytes buffer_{};
    std::size_t filled_ = 0;
};
