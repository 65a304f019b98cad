#pragma once
// Serves the screen stream on a TCP port, one connection at a time, at a chosen frame rate.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/jpeg_damage.h"

namespace phonesim {

struct ServerOptions {
    EncodeOptions encode;
    double fps = 30;
    int framesPerConnection = 0;   // close the connection after this many frames; 0: never
    int connections = 0;           // return from run after this many connections; 0: never
    std::string malformed;         // kind of malformed message to send (empty: none)
    int malformedAfter = 3;        // ... after this many good frames of a connection
    int malformedConnections = 1;  // ... on this many first connections (0: all)
    bool randomChunks = false;     // write each message in random pieces of 1..4096 bytes
    std::uint32_t seed = 1;
    PictureOverlay overlay;              // drawn into every picture (empty: none)
    bool logControlLines = false;        // print each parameter line received as "phonesim control: LINE"
    std::string saveFirstFrame;          // folder that receives the JPEG parts of the first frame sent
    bool logConnections = false;         // print "phonesim screen connection N" as each is accepted
    int stallAfter = 0;                  // after this many frames a connection goes silent but stays open
                                         // until the peer closes it (a half-open link); 0: never
    std::string damageJpeg;              // kind of damage done to one JPEG of the first connection (empty: none)
    int damageAfter = 3;                 // ... the first JPEG of the frame after this many good frames
    int damageScans = kManyScansDamage;  // ... the idle scans a "scans" damage adds
    int slowAfter = -1;                  // from the frame after this many of the first connection on,
                                         // every JPEG decodes cleanly but slowly (-1: never)
    int slowPartsSent = 0;               // ... of such a split frame only this many parts are sent, the
                                         // frame left unfinished for the next one (0: all)
    int pauseAfter = -1;                 // after this many frames in all the stream sends nothing for
    int pauseMs = 0;                     // pauseMs (a still phone screen), its connection left open;
                                         // connections accepted meanwhile wait too; -1: never, 0:
                                         // before the first frame
    std::string pauseUntil;              // when set, the pause lasts until this file exists instead
    int abandonFrame = 0;                // this frame of the first connection never sends its last
                                         // message (the sender moved on to the next); 0: none
    bool upsideDown = false;             // the pattern upside down: its changing rows at the bottom
};

class ScreenServer {
public:
    explicit ScreenServer(ServerOptions options);
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Binds and listens; port 0 picks a free port. False on failure.
    bool listen(const std::string& bindAddress, std::uint16_t port);
    std::uint16_t port() const { return port_; }

    // Accepts and serves connections until stop is set (checked every 50 ms) or the connection
    // count is reached. Prints "phonesim screen paused after N" and "phonesim screen resumed"
    // around a pause.
    void run(const std::atomic<bool>& stop);

    std::atomic<int> connectionsServed{0};
    std::atomic<int> framesSent{0};

private:
    bool serve(int fd, int connectionNumber, const std::atomic<bool>& stop);
    bool send_bytes(int fd, const std::vector<std::uint8_t>& bytes);
    void save_first_frame(const EncodedFrame& frame);
    bool damage_first_jpeg(EncodedFrame& frame) const;
    void make_slow(EncodedFrame& frame);

    ServerOptions options_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::uint64_t frameNumber_ = 0;
    std::uint32_t chunkSeed_;
    std::string controlLine_;  // a parameter line received only in part so far
    bool firstFrameSaved_ = false;
    // Whether a running pause has lasted its time, or its file has appeared.
    bool pause_ended() const;

    enum class Pause { Due, Running, Over } pause_ = Pause::Due;
    std::chrono::steady_clock::time_point pauseEnd_;
};

}  // namespace phonesim
