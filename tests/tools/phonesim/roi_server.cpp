/*
 * Serves H.264 pictures as framed packets on a loopback port, to one client at a time.
 * parse_roi_option fills the options a RoiServer is built from; listen() has to succeed before
 * run(), which accepts clients and hands each to serve(). There the request line is awaited if
 * wanted, then pictures are encoded, wrapped by roi_packet_bytes and sent until a limit, a closed
 * connection or the stop flag ends the loop. Request and packet totals live in the server and run
 * on across connections, while the encoder and the unread request text belong to one connection.
 */
#include "tests/tools/phonesim/roi_server.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/shared/tcp_socket.h"
#include "tests/tools/phonesim/h264_source.h"

namespace phonesim {

const char kRoiUsage[] =
    "  --roi-port N           serve the centre-region video on 127.0.0.1:N as well (0 picks a free one)\n"
    "  --roi-codec WxH        coded size of the H.264 video (default 320x240)\n"
    "  --roi-full WxH         whole-picture size in the headers (default 720x1280)\n"
    "  --roi-version 1|2      header version (default 2, with stage times)\n"
    "  --roi-fps R            packets per second (default 60)\n"
    "  --roi-burst            send packets back to back\n"
    "  --roi-packets N        close each connection after N packets (default: never)\n"
    "  --roi-key-interval N   pictures from one key frame to the next (default 30)\n"
    "  --roi-no-wait          send without waiting for the request line\n"
    "  --roi-malformed KIND   bad-magic bad-version payload-zero payload-huge codec-zero,\n"
    "  --roi-malformed-after N  ... after N good packets (default 3)\n"
    "  --roi-connections N    stop serving the video after N connections\n"
    "  --roi-silent-after N   after N packets in all, send nothing more; connections stay open\n"
    "Prints \"phonesim roi listening on 127.0.0.1:PORT\", then \"phonesim roi connection N\",\n"
    "\"phonesim roi request N\" for every request line read, \"phonesim roi silent after N\" and\n"
    "\"phonesim roi sent N PACKETS\".\n";

namespace {

// Most significant byte first: 0x5A445631 goes out as 5A 44 56 31, which reads "ZDV1".
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// High half first, to match put32. The cast to unsigned makes the shift fill with zeros and keeps
// the bit pattern of a negative value.
void put64(std::vector<std::uint8_t>& out, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    put32(out, static_cast<std::uint32_t>(u >> 32));
    put32(out, static_cast<std::uint32_t>(u));
}

// Both bounds are inclusive, and out is written only on success, so a caller's starting value
// survives a refusal.
bool parse_number(std::string_view text, long long low, long long high, long long& out) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < low || v > high) return false;
    out = v;
    return true;
}

// Takes "320x240" with a small x; both sides must be even and between 16 and 8192, so "321x240" is
// refused. w and h change only when both are good.
bool parse_size(std::string_view text, int& w, int& h) {
    const std::size_t x = text.find('x');
    long long a = 0, b = 0;
    if (x == std::string_view::npos || !parse_number(text.substr(0, x), 16, 8192, a) ||
        !parse_number(text.substr(x + 1), 16, 8192, b) || a % 2 || b % 2)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// These names must match the comparisons in serve(); a kind accepted here but not handled there
// would send an ordinary packet.
bool known_malformed(const std::string& kind) {
    return kind == "bad-magic" || kind == "bad-version" || kind == "payload-zero" || kind == "payload-huge" ||
           kind == "codec-zero";
}

}  // namespace

// Twelve 32-bit words and the 64-bit timestamp make 56 bytes; version 2 adds seven 64-bit stage
// times for 112. The length field comes from fields and not from the payload's size, which lets
// serve() send a length that does not match.
std::vector<std::uint8_t> roi_packet_bytes(const RoiPacketFields& fields, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out;
    out.reserve(112 + payload.size());
    put32(out, fields.magic);
    put32(out, fields.version);
    for (std::int32_t v : {fields.flags, fields.fullWidth, fields.fullHeight, fields.roiX, fields.roiY, fields.roiWidth,
                           fields.roiHeight, fields.codecWidth, fields.codecHeight})
        put32(out, static_cast<std::uint32_t>(v));
    put32(out, fields.payloadLength);
    put64(out, fields.timestamp);
    // Tests for exactly 2, so the deliberately wrong version 3 goes out with the short 56-byte
    // header.
    if (fields.version == 2)
        for (std::int64_t t : fields.stageTime) put64(out, t);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The result tells the caller how many arguments were used: one for Flag, two for FlagAndValue,
// none for NotRoi. An unknown --roi- name matches no branch, leaves ok false and comes back as
// Bad.
RoiOptionParse parse_roi_option(std::string_view flag, const char* value, RoiServerOptions& options) {
    if (flag.substr(0, 6) != "--roi-") return RoiOptionParse::NotRoi;
    options.enabled = true;
    if (flag == "--roi-burst") {
        options.burst = true;
        return RoiOptionParse::Flag;
    }
    if (flag == "--roi-no-wait") {
        options.waitForRequest = false;
        return RoiOptionParse::Flag;
    }
    // All options below take a value, so a null one ends here before it is used.
    if (!value) return RoiOptionParse::Bad;
    long long v = 0;
    bool ok = false;
    if (flag == "--roi-port") {
        // A refused number leaves v at 0, and that 0 is still stored. After Bad the caller must
        // therefore not serve with these options.
        ok = parse_number(value, 0, 65535, v);
        options.port = v;
    } else if (flag == "--roi-codec") {
        ok = parse_size(value, options.codecWidth, options.codecHeight);
    } else if (flag == "--roi-full") {
        ok = parse_size(value, options.fullWidth, options.fullHeight);
    } else if (flag == "--roi-version") {
        ok = parse_number(value, 1, 2, v);
        options.version = static_cast<int>(v);
    } else if (flag == "--roi-fps") {
        ok = parse_number(value, 1, 1000, v);
        options.fps = static_cast<double>(v);
    } else if (flag == "--roi-packets") {
        ok = parse_number(value, 1, 1ll << 40, v);
        options.packets = v;
    } else if (flag == "--roi-key-interval") {
        ok = parse_number(value, 1, 100000, v);
        options.keyInterval = static_cast<int>(v);
    } else if (flag == "--roi-malformed") {
        options.malformed = value;
        ok = known_malformed(options.malformed);
    } else if (flag == "--roi-malformed-after") {
        ok = parse_number(value, 0, 1ll << 40, v);
        options.malformedAfter = v;
    } else if (flag == "--roi-connections") {
        ok = parse_number(value, 1, 1000000, v);
        options.connections = v;
    } else if (flag == "--roi-silent-after") {
        ok = parse_number(value, 1, 1ll << 40, v);
        options.silentAfter = v;
    }
    return ok ? RoiOptionParse::FlagAndValue : RoiOptionParse::Bad;
}

RoiServer::RoiServer(RoiServerOptions options) : options_(std::move(options)) {}

RoiServer::~RoiServer() {
    if (listener_ != kInvalidSocketHandle) tcp_close(listener_);
}

// port_ goes in as the wanted port and is what port() reports afterwards, so read port() only
// after this succeeds.
bool RoiServer::listen() {
    port_ = static_cast<std::uint16_t>(options_.port);
    listener_ = tcp_listen_loopback(port_);
    return listener_ != kInvalidSocketHandle;
}

// Blocks its thread until done; a connection is served to its end before the next is accepted. A
// connection limit of 0 means no limit.
void RoiServer::run(const std::atomic<bool>& stop, std::FILE* out) {
    for (long long n = 1; options_.connections == 0 || n <= options_.connections; ++n) {
        // Waits in 50 ms slices, because a blocking accept would not notice stop.
        while (!stop && tcp_wait_readable(listener_, 50) == 0) {
        }
        if (stop) break;
        const SocketHandle client = tcp_accept(listener_);
        if (client == kInvalidSocketHandle) break;
        if (out) {
            std::fprintf(out, "phonesim roi connection %lld\n", n);
            std::fflush(out);
        }
        ++connectionsServed;
        serve(client, static_cast<int>(n), stop, out);
        tcp_shutdown(client);
        tcp_close(client);
    }
}

// First drains what has already arrived without blocking, then looks for request lines. pending
// keeps an unfinished line between calls: "ZDVI" now and "DEO\n" later count as one request.
void RoiServer::count_requests(SocketHandle client, std::string& pending) {
    while (tcp_bytes_available(client) > 0) {
        char buffer[256];
        const std::int64_t got = tcp_recv_once(client, buffer, sizeof buffer);
        if (got <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t at = 0;
    while ((at = pending.find("ZDVIDEO\n")) != std::string::npos) {
        ++requestsReceived;
        // 8 is the length of "ZDVIDEO\n"; text ahead of the match goes with it, so each request is
        // counted once.
        pending.erase(0, at + 8);
    }
    // Other lines (parameter lines) are read and ignored.
    const std::size_t newline = pending.rfind('\n');
    // Drops finished lines only; the part after the last newline may be the start of a request.
    if (newline != std::string::npos) pending.erase(0, newline + 1);
}

void RoiServer::serve(SocketHandle client, int connection, const std::atomic<bool>& stop, std::FILE* out) {
    std::string pending;
    if (options_.waitForRequest) {
        // The counter covers all connections, so a new request shows as a change from this value,
        // not as a value above zero.
        const int seen = requestsReceived.load();
        while (!stop && requestsReceived.load() == seen) {
            const int ready = tcp_wait_readable(client, 50);
            if (ready < 0) return;
            if (ready == 0) continue;
            if (tcp_bytes_available(client) <= 0) return;  // closed by the receiver
            count_requests(client, pending);
        }
        if (out) {
            std::fprintf(out, "phonesim roi request %d\n", requestsReceived.load());
            std::fflush(out);
        }
    }
    // Each connection opens its own encoder, so nothing carries over from the pictures sent to an
    // earlier client.
    H264Source source;
    if (!source.open(options_.codecWidth, options_.codecHeight, options_.keyInterval)) {
        if (out) std::fprintf(out, "phonesim roi encoder failed: %s\n", source.error().c_str());
        return;
    }
    const auto interval = std::chrono::duration<double>(1.0 / options_.fps);
    auto due = std::chrono::steady_clock::now();
    long long sent = 0;
    // Only the first connection gets the malformed packet, so a receiver that reconnects finds a
    // good stream.
    const bool malformedHere = !options_.malformed.empty() && connection == 1;
    while (!stop && (options_.packets == 0 || sent < options_.packets)) {
        const int before = requestsReceived.load();
        // Requests are read before each packet, but only counted and reported; they do not change
        // what is sent next.
        count_requests(client, pending);
        if (out && requestsReceived.load() != before) {
            std::fprintf(out, "phonesim roi request %d\n", requestsReceived.load());
            std::fflush(out);
        }
        // Compares the total over all connections. With a limit of 100 and 60 packets sent to the
        // first client, the second gets 40 and then silence, and a third gets nothing. Checked
        // before encoding, so no picture is made and thrown away.
        if (options_.silentAfter > 0 && packetsInAll_ >= options_.silentAfter) {
            if (out && !silentReported_) {
                std::fprintf(out, "phonesim roi silent after %lld\n", packetsInAll_);
                std::fflush(out);
            }
            silentReported_ = true;
            // Silent: the connection stays open, request lines are still read.
            if (tcp_wait_readable(client, 50) > 0 && tcp_bytes_available(client) <= 0) break;  // closed
            // Skips encoding and pacing; the wait above keeps this loop from spinning, and the
            // next turn reads any request that woke it.
            continue;
        }
        AccessUnit unit;
        if (!source.next(unit)) break;
        RoiPacketFields fields;
        fields.version = static_cast<std::uint32_t>(options_.version);
        fields.flags = unit.keyFrame ? 1 : 0;
        fields.fullWidth = options_.fullWidth;
        fields.fullHeight = options_.fullHeight;
        fields.roiWidth = options_.codecWidth;
        fields.roiHeight = options_.codecHeight;
        // Centres the region: with 720x1280 and 320x240 this gives x = 200 and y = 520.
        fields.roiX = (options_.fullWidth - options_.codecWidth) / 2;
        fields.roiY = (options_.fullHeight - options_.codecHeight) / 2;
        fields.codecWidth = options_.codecWidth;
        fields.codecHeight = options_.codecHeight;
        // Capture time in microseconds on the clock of the screen stream's frame ids.
        fields.timestamp =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        // Stage stamps 0.5 ms apart in pipeline order.
        for (std::size_t i = 0; i < fields.stageTime.size(); ++i)
            fields.stageTime[i] = fields.timestamp * 1000 + static_cast<std::int64_t>(i) * 500'000;
        // Must be read before the move on the next line, which takes the bytes out of unit.
        fields.payloadLength = static_cast<std::uint32_t>(unit.bytes.size());
        std::vector<std::uint8_t> payload = std::move(unit.bytes);
        // sent counts the good packets so far: with malformedAfter 3, packets one to three are
        // good and the fourth is altered. With 0 the very first one is.
        if (malformedHere && sent == options_.malformedAfter) {
            const std::string& kind = options_.malformed;
            // Differs from the real magic in the last byte only, "ZDV2" in place of "ZDV1".
            if (kind == "bad-magic") fields.magic = 0x5A445632u;
            if (kind == "bad-version") fields.version = 3;
            if (kind == "payload-zero") {
                fields.payloadLength = 0;
                payload.clear();
            }
            // One byte more than 4 MiB, 4194305, in the length field alone; the payload keeps its
            // true size.
            if (kind == "payload-huge") fields.payloadLength = 4u * 1024u * 1024u + 1u;
            if (kind == "codec-zero") fields.codecWidth = 0;
        }
        const std::vector<std::uint8_t> bytes = roi_packet_bytes(fields, payload);
        if (!tcp_send_all(client, bytes.data(), bytes.size())) break;
        ++sent;
        ++packetsSent;
        ++packetsInAll_;
        // sent has just been raised, so this holds right after the malformed packet; nothing
        // follows it on this connection.
        if (malformedHere && sent == options_.malformedAfter + 1) break;
        if (!options_.burst) {
            // Steps from the previous due time and not from now, so a late packet does not shift
            // the later ones. At 60 per second the steps are about 16.7 ms.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
            while (!stop && std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (out) {
        std::fprintf(out, "phonesim roi sent %d %lld\n", connection, sent);
        std::fflush(out);
    }
    // Let the receiver read what it was sent before the close (it also sees the malformed one).
    for (int i = 0; i < 10 && !stop; ++i) {
        // Keeps reading for up to about 100 ms, since closing a TCP socket with unread input can
        // reset the connection and lose data still on its way to the receiver.
        count_requests(client, pending);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace phonesim
