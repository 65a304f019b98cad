/*
 * Serves one loopback client at a time on its own thread: received bytes are gathered into whole
 * packets, and each is checked, decoded, applied to the held touches and keys, and logged as a
 * text line. That state sits behind mutex_, so other threads get copies and the wait calls poll.
 * Sinks run on the serving thread after the lock is released. Stopping sets a flag, wakes the
 * blocked socket calls, joins the thread and only then closes the listener. The last functions
 * turn held touches into dots on a picture.
 */
#include "tests/tools/phonesim/fake_daemon.h"

#include <algorithm>
#include <chrono>

#include "app/shared/tcp_socket.h"

namespace {

constexpr std::size_t kReadChunk = kInputDaemonPacketSize * 16;
constexpr int kPollMs = 5;
constexpr int kDropPollMs = 50;
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;
constexpr int kWakeConnectTimeoutMs = 1000;

// Borrowed, not owned: being atomic guards the pointer alone, so the daemon has to outlive its use
// here or be replaced by null first.
std::atomic<const FakeDaemon*> dotSource{nullptr};

bool poll_until(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

}  // namespace

void wake_loopback_accept(std::uint16_t port) {
    const SocketHandle socket = tcp_create();
    if (socket == kInvalidSocketHandle) return;
    tcp_connect(socket, kLoopbackAddress, port, kWakeConnectTimeoutMs);
    tcp_close(socket);
}

std::string describe_daemon_packet(const InputDaemonPacket& packet) {
    const auto p = [&](int i) { return std::to_string(packet.params[static_cast<std::size_t>(i)]); };
    switch (static_cast<InputDaemonCommand>(packet.command)) {
        case InputDaemonCommand::Config:
            return "Config rotation=" + p(0) + " ui=" + p(1) + "x" + p(2) + " phys=" + p(3) + "x" + p(4);
        case InputDaemonCommand::TouchDown: return "TouchDown slot=" + p(0) + " x=" + p(1) + " y=" + p(2);
        case InputDaemonCommand::TouchMove: return "TouchMove slot=" + p(0) + " x=" + p(1) + " y=" + p(2);
        case InputDaemonCommand::TouchUp: return "TouchUp slot=" + p(0);
        case InputDaemonCommand::Key: return "Key code=" + p(0) + " down=" + p(1);
        case InputDaemonCommand::Wheel: return "Wheel notches=" + p(0);
        case InputDaemonCommand::ReleasePcTouches: return "ReleasePcTouches";
        case InputDaemonCommand::ReleaseAllAndStop: return "ReleaseAllAndStop";
    }
    return "Ignored command=" + std::to_string(packet.command);
}

FakeDaemon::~FakeDaemon() { stop(); }

bool FakeDaemon::start(std::uint16_t port) {
    // Ends an earlier run first, so start can be called again; the connection count, packets and
    // log carry on from that run.
    stop();
    std::uint16_t chosen = port;
    listener_ = tcp_listen_loopback(chosen);
    if (listener_ == kInvalidSocketHandle) return false;
    port_ = chosen;
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

// A joinable thread is the sign of a running server, so a second call, or the destructor after a
// stop, does nothing. It must not be called from a sink: sinks run on the serving thread, which
// cannot join itself.
void FakeDaemon::stop() {
    if (!thread_.joinable()) return;
    // Set before anything is woken, so the serving thread finds it whichever call returns first.
    // It also covers a client accepted but not yet stored in client_, which drop_client cannot
    // see.
    stopping_ = true;
    tcp_shutdown(listener_);
    drop_client();
    // Under Wine a shut-down listener does not end a blocked accept; a connection does.
    wake_loopback_accept(port_);
    thread_.join();
    // Closed only after the join, because serve may use the handle until then.
    tcp_close(listener_);
    listener_ = kInvalidSocketHandle;
}

void FakeDaemon::drop_client() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ == kInvalidSocketHandle) return;
    dropRequested_ = true;
    // Shut down, not closed: serve owns the handle and closes it after clearing client_ under this
    // same lock, so it is still open here.
    tcp_shutdown(client_);
}

void FakeDaemon::set_log_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void FakeDaemon::set_notice_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    noticeSink_ = std::move(sink);
}

// Copies the sink under the lock and calls it outside, so a sink may use the locking readers
// without deadlock. An empty line is dropped, which lets callers pass on the result of
// held_change_locked unchecked.
void FakeDaemon::notice(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink = noticeSink_;
    }
    if (sink && !line.empty()) sink(line);
}

// The caller holds mutex_. Keys come sorted from the set and slots are scanned upwards, so equal
// states give equal text: keys 42 and 30 with slot 3 down read "held keys=30,42 slots=3". A finger
// that only moves gives no line.
std::string FakeDaemon::held_change_locked() {
    const auto list = [](const std::vector<int>& values) {
        std::string text;
        for (const int v : values) {
            if (!text.empty()) text += ',';
            text += std::to_string(v);
        }
        return text.empty() ? std::string("-") : text;
    };
    std::vector<int> slots;
    for (int i = 0; i < kFakeDaemonSlots; ++i) {
        if (slots_[i].down) slots.push_back(i);
    }
    std::string held = "keys=";
    held += list(std::vector<int>(keys_.begin(), keys_.end()));
    held += " slots=";
    held += list(slots);
    if (held == lastHeld_) return {};
    lastHeld_ = held;
    return "held " + held;
}

void FakeDaemon::serve() {
    while (!stopping_) {
        const SocketHandle client = tcp_accept(listener_);
        if (client == kInvalidSocketHandle) break;
        if (stopping_) {
            tcp_close(client);
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client_ = client;
        }
        const int number = ++connections_;
        notice("connection " + std::to_string(number));
        const bool drops = dropCount_ <= 0 || number <= dropCount_;
        // Only a close for elapsed time is announced as dropped; a client that left, sent a bad
        // header or was ended by drop_client returns false.
        if (!stopping_ && serve_client(client, drops)) notice("dropped connection " + std::to_string(number));
        std::string held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Withdrawn before the close below, so drop_client cannot shut down a closed handle;
            // the drop request goes with it, or it could end the next client.
            client_ = kInvalidSocketHandle;
            dropRequested_ = false;
            // As tessild does (unless told to keep them): a client that goes lifts every touch and
            // lets go of every key it held.
            if (!keepHeld_) release_all_locked();
            held = held_change_locked();
        }
        notice(held);
        tcp_close(client);
    }
}

bool FakeDaemon::serve_client(SocketHandle client, bool drops) {
    std::uint8_t chunk[kReadChunk];
    // packet and filled outlast a single receive, since TCP may split or join packets: with
    // 36-byte packets, 50 bytes give one packet and leave filled at 14.
    InputDaemonPacketBytes packet{};
    std::size_t filled = 0;
    const auto taken = std::chrono::steady_clock::now();
    const auto dropDue = [&] {
        return drops && dropAfterMs_ > 0 &&
               std::chrono::steady_clock::now() - taken >= std::chrono::milliseconds(dropAfterMs_);
    };
    // Under Wine a shut-down socket does not end a blocked receive, so the receive wakes up now
    // and then to look for a drop.
    tcp_set_receive_timeout(client, kDropPollMs);
    for (;;) {
        if (dropDue()) return true;
        const std::int64_t got = tcp_recv(client, chunk, sizeof chunk);
        if (got == kTcpRecvTimedOut) {
            if (dropRequested_ || stopping_) return false;
            continue;
        }
        if (got <= 0) return false;
        for (std::int64_t i = 0; i < got; ++i) {
            packet[filled++] = chunk[i];
            if (filled < kInputDaemonPacketSize) continue;
            filled = 0;
            // Packets before the bad header in the same chunk have already been applied; the bytes
            // after it are thrown away.
            if (!input_daemon_header_valid(packet.data())) return false;
            apply(decode_input_daemon_packet(packet.data()));
        }
    }
}

void FakeDaemon::release_all_locked() {
    for (Slot& slot : slots_) slot.down = false;
    keys_.clear();
}

void FakeDaemon::set_touchscreen(std::int32_t width, std::int32_t height) {
    touchscreen_ = std::make_unique<DispatchTouchscreen>(std::max(width, 2), std::max(height, 2));
}

void FakeDaemon::apply(const InputDaemonPacket& packet) {
    std::string line = describe_daemon_packet(packet);
    std::function<void(const std::string&)> sink;
    std::string held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (touchscreen_) {
            touchscreen_->apply(packet);
            const auto command = static_cast<InputDaemonCommand>(packet.command);
            if ((command == InputDaemonCommand::TouchDown || command == InputDaemonCommand::TouchMove) &&
                touchscreen_->holds(packet.params[0])) {
                const TouchSlot& at = touchscreen_->slot(packet.params[0]);
                line += " px=" + std::to_string(at.x) + " py=" + std::to_string(at.y);
            }
        }
        packets_.push_back(packet);
        log_.push_back(line);
        sink = sink_;
        const std::int32_t slot = packet.params[0];
        const bool pcSlot = slot >= 0 && slot < kFakeDaemonSlots;
        switch (static_cast<InputDaemonCommand>(packet.command)) {
            case InputDaemonCommand::TouchDown:
            case InputDaemonCommand::TouchMove:
                // A move on a slot that is up puts it down as well.
                if (pcSlot) slots_[slot] = Slot{true, packet.params[1], packet.params[2]};
                break;
            case InputDaemonCommand::TouchUp:
                if (pcSlot) slots_[slot].down = false;
                break;
            case InputDaemonCommand::Key:
                if (packet.params[0] >= 1 && packet.params[0] <= kFakeDaemonMaxKeyCode) {
                    if (packet.params[1] != 0) {
                        keys_.insert(packet.params[0]);
                    } else {
                        keys_.erase(packet.params[0]);
                    }
                }
                break;
            // tessild lets go of the keys on both too, not only of the touches.
            case InputDaemonCommand::ReleasePcTouches:
            case InputDaemonCommand::ReleaseAllAndStop: release_all_locked(); break;
            case InputDaemonCommand::Config:
                rotation_ = packet.params[0];
                // A size with a side below 1 leaves the last good one standing, while the rotation
                // is taken regardless: rotation=1 ui=0x0 changes only the rotation.
                if (packet.params[1] >= 1 && packet.params[2] >= 1) {
                    uiWidth_ = packet.params[1];
                    uiHeight_ = packet.params[2];
                }
                break;
            default: break;
        }
        held = held_change_locked();
    }
    // Called outside the lock, as in notice. The packet is already in packets_, so a waiting test
    // may go on before this line reaches the sink.
    if (sink) sink(line);
    notice(held);
}

std::vector<FakeDaemonTouch> FakeDaemon::touches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FakeDaemonTouch> out;
    for (int i = 0; i < kFakeDaemonSlots; ++i) {
        if (slots_[i].down) out.push_back({i, slots_[i].x, slots_[i].y});
    }
    return out;
}

std::vector<int> FakeDaemon::keys_down() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<int>(keys_.begin(), keys_.end());
}

std::vector<InputDaemonPacket> FakeDaemon::packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<std::string> FakeDaemon::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void FakeDaemon::last_config(std::int32_t& rotation, std::int32_t& width, std::int32_t& height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    rotation = rotation_;
    width = uiWidth_;
    height = uiHeight_;
}

bool FakeDaemon::wait_for_packets(std::size_t count, int timeoutMs) const {
    // count is a total since the daemon was created, not since this call.
    return poll_until([&] { return packets().size() >= count; }, timeoutMs);
}

bool FakeDaemon::wait_for_connections(int count, int timeoutMs) const {
    return poll_until([&] { return connections_.load() >= count; }, timeoutMs);
}

void set_fake_daemon_for_touch_dots(const FakeDaemon* daemon) { dotSource = daemon; }

std::vector<FakeDaemonTouch> fake_daemon_touches_for_dots() {
    const FakeDaemon* daemon = dotSource.load();
    return daemon == nullptr ? std::vector<FakeDaemonTouch>{} : daemon->touches();
}

// A fortieth of the shorter side, but at least 6: 1080x2400 gives 27, 200x100 gives 6.
int touch_dot_radius(int width, int height) { return std::max(6, std::min(width, height) / 40); }

void draw_touch_dots(std::uint8_t* bgrx, int width, int height, const std::vector<FakeDaemonTouch>& touches) {
    if (bgrx == nullptr || width <= 0 || height <= 0) return;
    const int radius = touch_dot_radius(width, height);
    for (const FakeDaemonTouch& touch : touches) {
        // Maps 0 to the first pixel and 1000000 to the last: 500000 on a width of 1080 is 500000 *
        // 1079 / 1000000 = 539. The product needs 64 bits, as 1000000 * 2399 already overflows a
        // signed 32-bit value.
        const int cx =
            static_cast<int>(static_cast<std::int64_t>(std::clamp(touch.x, 0, 1000000)) * (width - 1) / 1000000);
        const int cy =
            static_cast<int>(static_cast<std::int64_t>(std::clamp(touch.y, 0, 1000000)) * (height - 1) / 1000000);
        // The square around the centre is cut to the picture, so a dot at an edge is drawn in part
        // and stays inside the buffer.
        for (int y = std::max(0, cy - radius); y <= std::min(height - 1, cy + radius); ++y) {
            for (int x = std::max(0, cx - radius); x <= std::min(width - 1, cx + radius); ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
                std::uint8_t* px =
                    bgrx +
                    (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
                px[0] = kTouchDotBlue;
                px[1] = kTouchDotGreen;
                px[2] = kTouchDotRed;
            }
        }
    }
}
