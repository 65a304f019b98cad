/*
 * Plays the phone's side of the screen stream over TCP and can misbehave on demand. After a
 * successful listen, run accepts one peer at a time and hands it to serve, which loops over
 * reading what the peer wrote, checking the scripted stops, waiting for the next frame time,
 * encoding, altering the frame and sending it. Frame counts local to serve drive the
 * per-connection faults, while the frame number, the pause state and the saved-first-frame flag
 * live in the object and carry over to the next connection. Waiting loops poll for 50 ms at a
 * time, so they notice both the stop flag and a closed peer.
 */
#include "tests/tools/phonesim/screen_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <random>
#include <thread>

#include "tests/tools/phonesim/jpeg_damage.h"

namespace phonesim {

namespace {

// Steady clock, so the stamps never run backwards when the system time is changed; only
// differences between them mean anything.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads whatever the desktop side wrote (parameter lines), optionally printing each complete line;
// false once it closed.
bool drain(int fd, bool log, std::string& partial) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            // Even without logging the bytes must be taken off the socket: this is how the end of
            // the stream is found, and unread input would in time block the peer's writes.
            if (!log) continue;
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\n') {
                    // Caps an unterminated line at 4096 characters so a peer that never sends a
                    // newline cannot grow the string; the rest of such a line is dropped.
                    if (partial.size() < 4096) partial += buffer[i];
                    continue;
                }
                // A line may arrive over several reads or calls; partial belongs to the caller and
                // keeps the beginning until its newline comes.
                std::printf("phonesim control: %s\n", partial.c_str());
                std::fflush(stdout);
                partial.clear();
            }
            continue;
        }
        // Zero bytes means the peer closed its side. Below, an empty socket or an interrupted read
        // counts as still open, and other errors count as closed.
        if (got == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

}  // namespace

ScreenServer::ScreenServer(ServerOptions options) : options_(std::move(options)), chunkSeed_(options_.seed) {}

ScreenServer::~ScreenServer() {
    if (listener_ >= 0) ::close(listener_);
}

bool ScreenServer::listen(const std::string& bindAddress, std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    const int one = 1;
    // Lets a restarted simulator bind the same port while old connections still linger in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) return false;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    // The address was read back from the socket, so after asking for port 0 this holds the port
    // the system picked.
    port_ = ntohs(address.sin_port);
    return true;
}

void ScreenServer::run(const std::atomic<bool>& stop) {
    int served = 0;
    while (!stop.load() && (options_.connections == 0 || served < options_.connections)) {
        pollfd entry{listener_, POLLIN, 0};
        // A timeout or an interrupted poll just goes round again, which is where stop is checked.
        if (::poll(&entry, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted on acceptance, so the first connection is number 1; serve compares that number
        // with the options meant for the first connections.
        ++served;
        if (options_.logConnections) {
            std::printf("phonesim screen connection %d\n", served);
            std::fflush(stdout);
        }
        const int one = 1;
        // Without this the kernel may hold back small writes to merge them, which would blur both
        // the frame timing and the random chunks.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Drops a line the previous peer left unfinished, which would otherwise be glued to the
        // front of this peer's first line.
        controlLine_.clear();
        serve(fd, served, stop);
        ::close(fd);
        connectionsServed.fetch_add(1);
    }
}

bool ScreenServer::send_bytes(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    // A new seed per call gives each message its own split, yet the same options and the same
    // sequence of sends repeat the same splits.
    std::mt19937 random(chunkSeed_++);
    std::uniform_int_distribution<std::size_t> piece(1, 4096);
    while (done < bytes.size()) {
        std::size_t n = bytes.size() - done;
        if (options_.randomChunks) n = std::min(n, piece(random));
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t sent = ::send(fd, bytes.data() + done, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// part-00.jpg, part-01.jpg, ... in sending order; skip parts carry no JPEG and are left out.
void ScreenServer::save_first_frame(const EncodedFrame& frame) {
    // Set before writing, so the save is tried once even when a file cannot be opened.
    firstFrameSaved_ = true;
    for (std::size_t i = 0; i < frame.parts.size(); ++i) {
        if (frame.parts[i].jpeg.empty()) continue;
        char name[32];
        // Numbered by position in the frame: if part 1 of three is a skip part, the files are
        // part-00.jpg and part-02.jpg. The leading slash joins the name to the folder.
        std::snprintf(name, sizeof name, "/part-%02zu.jpg", i);
        std::FILE* f = std::fopen((options_.saveFirstFrame + name).c_str(), "wb");
        if (!f) continue;
        std::fwrite(frame.parts[i].jpeg.data(), 1, frame.parts[i].jpeg.size(), f);
        std::fclose(f);
    }
}

// The first JPEG the frame sends (a skip part carries none) gets the damage asked for.
bool ScreenServer::damage_first_jpeg(EncodedFrame& frame) const {
    JpegDamage damage;
    // False here or below means the frame is unchanged, so the caller prints no damage line.
    if (!parse_jpeg_damage(options_.damageJpeg, damage)) return false;
    for (auto& message : frame.messages)
        if (damage_message_jpeg(message, damage, options_.damageScans)) return true;
    return false;
}

// The stream's limit on one message's payload, and on a split frame's payloads together.
constexpr std::size_t kMaxPayloadBytes = 20u * 1024u * 1024u;

// Every JPEG of the frame made slow, the frame's together within one whole frame's payload.
void ScreenServer::make_slow(EncodedFrame& frame) {
    std::size_t jpegs = 0;
    for (const auto& part : frame.parts) jpegs += part.jpeg.empty() ? 0 : 1;
    // Skip parts take no share: four JPEGs get 5 MiB each of the 20 MiB. The max keeps a frame
    // without any JPEG from dividing by zero.
    const std::size_t share = kMaxPayloadBytes / std::max<std::size_t>(jpegs, 1);
    for (auto& message : frame.messages) slow_message_jpeg(message, share);
}

bool ScreenServer::pause_ended() const {
    // A file name, when given, replaces the clock entirely; pauseEnd_ is then ignored.
    if (!options_.pauseUntil.empty()) return ::access(options_.pauseUntil.c_str(), F_OK) == 0;
    return std::chrono::steady_clock::now() >= pauseEnd_;
}

bool ScreenServer::serve(int fd, int connectionNumber, const std::atomic<bool>& stop) {
    // Every connection gets a fresh encoder, with a seed shifted by its number.
    FrameEncoder encoder(options_.encode, options_.seed + static_cast<std::uint32_t>(connectionNumber));
    if (options_.upsideDown) {
        // Flipped before the overlay, so what the overlay draws (touch dots) stays where it belongs.
        encoder.set_overlay([overlay = options_.overlay](Picture& p) {
            const std::size_t pitch = static_cast<std::size_t>(p.width) * 4;
            // Swaps whole rows from the outside in; with 5 rows, 0 and 4 then 1 and 3 change
            // places and row 2 stays.
            for (int top = 0, bottom = p.height - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(p.pixels.begin() + static_cast<std::ptrdiff_t>(top * pitch),
                                 p.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * pitch),
                                 p.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * pitch));
            if (overlay) overlay(p);
        });
    } else {
        encoder.set_overlay(options_.overlay);
    }
    const bool sendMalformed = !options_.malformed.empty() && (options_.malformedConnections == 0 ||
                                                               connectionNumber <= options_.malformedConnections);
    const double fps = options_.fps > 0 ? options_.fps : 30;
    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / fps));
    // Starting at the present time sends the first frame at once.
    auto next = std::chrono::steady_clock::now();
    // Frames of this connection only; frameNumber_ counts over all connections.
    int frames = 0;
    while (!stop.load()) {
        // Done before each frame so a closed peer ends the connection even when no send has failed
        // yet.
        if (!drain(fd, options_.logControlLines, controlLine_)) return true;
        if (options_.framesPerConnection > 0 && frames >= options_.framesPerConnection) return true;
        if (options_.stallAfter > 0 && frames >= options_.stallAfter) {
            // Nothing more is sent; what the peer writes is still read, until it closes.
            while (!stop.load()) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0 && !drain(fd, options_.logControlLines, controlLine_)) return true;
            }
            return true;
        }
        if (sendMalformed && frames == options_.malformedAfter) {
            std::vector<std::uint8_t> bad;
            if (malformed_message(options_.malformed, bad)) send_bytes(fd, bad);
            // The receiver must now drop the connection; wait for it.
            while (!stop.load()) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0 && !drain(fd, options_.logControlLines, controlLine_)) return true;
            }
            return true;
        }
        // Compared with the count over all connections. The state outlives the connection, so if
        // the peer leaves during a pause, the next one finds it Running and waits out the same end
        // time without a second "paused" line.
        if (options_.pauseAfter >= 0 && pause_ != Pause::Over &&
            frameNumber_ >= static_cast<std::uint64_t>(options_.pauseAfter)) {
            if (pause_ == Pause::Due) {
                pause_ = Pause::Running;
                pauseEnd_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.pauseMs);
                std::printf("phonesim screen paused after %d\n", options_.pauseAfter);
                std::fflush(stdout);
            }
            // Nothing is sent; what the peer writes is still read, and its close ends the connection.
            while (!stop.load() && !pause_ended()) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0 && !drain(fd, options_.logControlLines, controlLine_)) return true;
            }
            pause_ = Pause::Over;
            std::printf("phonesim screen resumed\n");
            std::fflush(stdout);
            // Restarts the schedule; otherwise the frames missed during the pause would all be due
            // and go out in a burst.
            next = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_until(next);
        // Advances from the planned time, not the actual one, so a late frame does not shift the
        // later ones. At 30 fps the step is 33,333,333 ns.
        next += interval;
        EncodedFrame frame;
        if (!encoder.encode(frameNumber_++, now_ns(), frame)) return false;
        // Before slowing and damage, so the files hold the JPEGs as encoded.
        if (!firstFrameSaved_ && !options_.saveFirstFrame.empty()) save_first_frame(frame);
        const bool slow = connectionNumber == 1 && options_.slowAfter >= 0 && frames >= options_.slowAfter;
        if (slow) make_slow(frame);
        // The call comes last in the condition because it alters the frame; it must run only for
        // the chosen one.
        const bool damaged = connectionNumber == 1 && frames == options_.damageAfter && damage_first_jpeg(frame);
        std::size_t sent = frame.messages.size();
        if (slow && options_.slowPartsSent > 0 && sent > 1)
            sent = std::min(sent, static_cast<std::size_t>(options_.slowPartsSent));
        // abandonFrame counts from 1. It removes one message from what is left after
        // slowPartsSent: of 4 messages with 2 allowed, 1 goes out. A frame with a single message
        // is sent whole.
        const bool abandoned = connectionNumber == 1 && frames + 1 == options_.abandonFrame && sent > 1;
        if (abandoned) sent -= 1;
        // A failed send means the peer is gone, an ordinary end of the connection, so serve still
        // returns true.
        for (std::size_t i = 0; i < sent; ++i)
            if (!send_bytes(fd, frame.messages[i])) return true;
        if (abandoned) {
            std::printf("phonesim screen abandoned frame %d\n", frames + 1);
            std::fflush(stdout);
        }
        if (damaged) {
            std::printf("phonesim screen damaged frame %d (%s)\n", frames + 1, options_.damageJpeg.c_str());
            std::fflush(stdout);
        }
        if (slow) {
            std::printf("phonesim screen slow frame %d\n", frames + 1);
            std::fflush(stdout);
        }
        ++frames;
        framesSent.fetch_add(1);
    }
    return true;
}

}  // namespace phonesim
