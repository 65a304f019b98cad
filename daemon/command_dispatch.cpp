/*
 * Cuts a client's byte stream into fixed-size packets and turns each into writes on the shared
 * input writer. PacketSession::consume gathers the bytes and checks the header, then
 * dispatch_packet drops packets that would have no effect and runs the rest. A Config packet
 * changes the display sizes and rotation in the context, and later touches are mapped with them,
 * so packet order matters. Writes hold the writer's mutex until their report is complete. When a
 * client goes, end_client has to run so that nothing it pressed stays down.
 */
#include "daemon/command_dispatch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "daemon/coord_mapping.h"
#include "daemon/input_codes.h"

using namespace input_codes;

namespace {

// The cast turns a negative slot into a huge value (-1 becomes 4294967295), so one comparison
// rejects both ends of the range.
bool pc_slot(std::int32_t slot) { return static_cast<std::uint32_t>(slot) < kPcSlotCount; }

// How many leading parameters a command reads; the rest are written as 0.
int parameters_read(InputDaemonCommand command) {
    switch (command) {
        case InputDaemonCommand::Config: return 5;
        case InputDaemonCommand::TouchDown:
        case InputDaemonCommand::TouchMove: return 3;
        case InputDaemonCommand::Key: return 2;
        case InputDaemonCommand::TouchUp:
        case InputDaemonCommand::Wheel: return 1;
        case InputDaemonCommand::ReleasePcTouches:
        case InputDaemonCommand::ReleaseAllAndStop: return 0;
    }
    // An unknown code counts as reading everything, so none of its parameters would have to be 0.
    return kInputDaemonParamCount;
}

// The point is mapped before the lock is taken, which keeps the locked part short. The lock then
// covers both the slot change and the flush, as the _nolock calls rely on the caller holding the
// mutex.
void touch_command(CommandContext& c, const InputDaemonPacket& p, bool down) {
    std::int32_t x = 0, y = 0;
    norm_to_raw_pair(p.params[1], p.params[2], c.display, c.rotation, c.range, x, y);
    std::lock_guard<std::mutex> lock(c.writer.mutex());
    if (down) {
        c.writer.touch_down_nolock(p.params[0], x, y);
    } else {
        c.writer.touch_move_nolock(p.params[0], x, y);
    }
    c.writer.flush_touch();
}

void touch_up(CommandContext& c, std::int32_t slot) {
    std::lock_guard<std::mutex> lock(c.writer.mutex());
    // An up for a slot that is not down writes no lift. The slot number was already checked by
    // command_acted_on, so it can be used directly here.
    if (c.writer.slot(slot).active) c.writer.lift_slot_nolock(slot);
    c.writer.flush_touch();
}

// Each size pair is taken only when both values are at least 1: a width of 1080 with a height of 0
// leaves the old pair in place. The log line is built last, so it shows the state after the
// update.
void config_command(CommandContext& c, const InputDaemonPacket& p) {
    if (p.params[1] >= 1 && p.params[2] >= 1) {
        c.display.uiWidth = p.params[1];
        c.display.uiHeight = p.params[2];
    }
    if (p.params[3] >= 1 && p.params[4] >= 1) {
        c.display.physWidth = p.params[3];
        c.display.physHeight = p.params[4];
    }
    // 0 to 3 forces that rotation. Any other value, such as -1, asks for detection instead.
    if (static_cast<std::uint32_t>(p.params[0]) <= 3) {
        c.rotation = p.params[0];
        c.display.detectedRotation = p.params[0];
        c.display.rotationSource = "pc-forced";
    } else if (c.detectRotation) {
        // Detection fills locals first, so a failed attempt leaves the previous rotation and its
        // source as they were.
        int detected = 0;
        std::string source;
        if (c.detectRotation(detected, source)) {
            c.rotation = detected;
            c.display.detectedRotation = detected;
            c.display.rotationSource = source;
        }
    }
    if (c.log) c.log(config_line(c.display, c.range, effective_rotation(c.rotation, c.display)));
}

}  // namespace

std::int32_t wheel_hi_res_value(std::int32_t notches) {
    // The product is formed in 64 bits because it can exceed the 32-bit range. A result above
    // 2147483647 is sent as 2147483647 instead of wrapping to a negative value, which would scroll
    // the other way.
    const std::int64_t v = static_cast<std::int64_t>(notches) * kWheelHiResPerNotch;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Only the first parameter decides: the slot must exist, the key code must lie in 1 to
// kMaxKeyCode, and a wheel move of 0 is no move.
bool command_acted_on(const InputDaemonPacket& p) {
    switch (static_cast<InputDaemonCommand>(p.command)) {
        case InputDaemonCommand::TouchDown:
        case InputDaemonCommand::TouchMove:
        case InputDaemonCommand::TouchUp: return pc_slot(p.params[0]);
        case InputDaemonCommand::Key: return p.params[0] >= 1 && p.params[0] <= kMaxKeyCode;
        case InputDaemonCommand::Wheel: return p.params[0] != 0;
        case InputDaemonCommand::Config:
        case InputDaemonCommand::ReleasePcTouches:
        case InputDaemonCommand::ReleaseAllAndStop: return true;
    }
    return false;  // unknown codes are ignored, the connection stays
}

// Stricter than dispatch_packet, which ignores stray values. A TouchUp reads one parameter, so a
// nonzero second one makes it malformed here, yet it would still be carried out.
bool command_well_formed(const InputDaemonPacket& p) {
    if (p.magic != kInputDaemonMagic || p.version != kInputDaemonVersion || !command_acted_on(p)) return false;
    const auto unread = p.params.begin() + parameters_read(static_cast<InputDaemonCommand>(p.command));
    return std::all_of(unread, p.params.end(), [](std::int32_t v) { return v == 0; });
}

DispatchResult dispatch_packet(CommandContext& c, const InputDaemonPacket& p) {
    if (!command_acted_on(p)) return DispatchResult::Continue;
    switch (static_cast<InputDaemonCommand>(p.command)) {
        case InputDaemonCommand::Config: config_command(c, p); break;
        case InputDaemonCommand::TouchDown: touch_command(c, p, true); break;
        case InputDaemonCommand::TouchMove: touch_command(c, p, false); break;
        case InputDaemonCommand::TouchUp: touch_up(c, p.params[0]); break;
        case InputDaemonCommand::Key: {
            std::lock_guard<std::mutex> lock(c.writer.mutex());
            c.writer.key_nolock(p.params[0], p.params[1] != 0);
            break;
        }
        case InputDaemonCommand::Wheel: {
            std::lock_guard<std::mutex> lock(c.writer.mutex());
            // Both wheel events belong to one report, closed by syn_report. The lock keeps another
            // thread's events from landing between them.
            c.writer.sink().write_event(ev_rel, rel_wheel, p.params[0]);
            c.writer.sink().write_event(ev_rel, rel_wheel_hi_res, wheel_hi_res_value(p.params[0]));
            c.writer.sink().write_event(ev_syn, syn_report, 0);
            break;
        }
        case InputDaemonCommand::ReleasePcTouches:
            // The keys too: the desktop program sends it on every (re)connect and focus loss, after
            // which nothing of what it pressed may stay down.
            c.writer.reset_pc_input_safe();
            break;
        // Everything is released before Stop is returned, so the input is already up when the
        // caller asks for the shutdown.
        case InputDaemonCommand::ReleaseAllAndStop: c.writer.reset_all_input_safe(); return DispatchResult::Stop;
    }
    return DispatchResult::Continue;
}

PacketSession::PacketSession(CommandContext& context, std::function<bool()> stopRequested,
                             std::function<void()> requestStop)
    : context_(context), stopRequested_(std::move(stopRequested)), requestStop_(std::move(requestStop)) {}

// Packets may arrive in pieces or several at once: with one and a half packets in data, the first
// is dispatched and the half waits in buffer_ for the next call. False tells the caller to end the
// client.
bool PacketSession::consume(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // Asked only between packets, so one that has begun is still completed.
        if (filled_ == 0 && stopRequested_ && stopRequested_()) return false;
        const std::size_t take = std::min(size, kInputDaemonPacketSize - filled_);
        std::memcpy(buffer_.data() + filled_, data, take);
        filled_ += take;
        data += take;
        size -= take;
        if (filled_ < kInputDaemonPacketSize) break;
        filled_ = 0;
        // Packets carry no resync point that is searched for, so after a bad header the client is
        // given up.
        if (!input_daemon_header_valid(buffer_.data())) return false;
        if (dispatch_packet(context_, decode_input_daemon_packet(buffer_.data())) == DispatchResult::Stop) {
            if (requestStop_) requestStop_();
        }
        buffer_.fill(0);
    }
    // A stop requested by the last packet ends the client before the next one is read.
    return !(filled_ == 0 && stopRequested_ && stopRequested_());
}

// A half-received packet is dropped first, otherwise the next client's bytes would be appended to
// it and every later packet would be cut at the wrong place.
void PacketSession::end_client() {
    filled_ = 0;
    buffer_.fill(0);
    context_.writer.reset_pc_input_safe();
}
