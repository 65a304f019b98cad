// phonesim: stands in for the phone-side capture service on a loopback port.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/tools/phonesim/audio_server.h"
#include "tests/tools/phonesim/fake_daemon.h"
#include "tests/tools/phonesim/jpeg_damage.h"
#include "tests/tools/phonesim/roi_server.h"
#include "tests/tools/phonesim/screen_server.h"

namespace {

// The defaults and ranges here are plain text, repeated by hand from the option values and the
// parse_int calls in main, so a change on either side has to be made on the other too.
const char kUsage[] =
    "usage: phonesim [options]\n"
    "  --port N               screen stream port (default 27183; 0 picks a free one)\n"
    "  --bind ADDR            IPv4 address to listen on (default 127.0.0.1)\n"
    "  --mode whole|bands|tiles   how frames are sent (default whole)\n"
    "  --parts N              parts per split frame, 2..24 (default 4)\n"
    "  --type T               part message type 3..9 (default 7; tiles need 7..9)\n"
    "  --skip                 send unchanged parts as skip parts (types 6..9)\n"
    "  --scale K              types 8/9: encode parts K times smaller (default 1)\n"
    "  --shuffle              send the parts of a frame in random order\n"
    "  --fps R                frames per second (default 30)\n"
    "  --width W --height H   picture size (default 720x1280)\n"
    "  --quality Q            JPEG quality 1..100 (default 80)\n"
    "  --frames N             close each connection after N frames (default: never)\n"
    "  --connections N        exit after serving N connections (default: never)\n"
    "  --malformed KIND       send one malformed message: bad-magic bad-type zero-width\n"
    "                         payload-too-long empty-whole part-count part-index part-outside\n"
    "                         size-mismatch huge-frame\n"
    "  --malformed-after N    ... after N good frames (default 3)\n"
    "  --malformed-connections N  ... on the first N connections (default 1; 0 all)\n"
    "  --damage-jpeg KIND     damage one JPEG of the first connection, the message around it intact:\n"
    "                         huffman (one Huffman-table byte changed) cut30 cut60 (cut to 30 or 60%)\n"
    "                         scans (made progressive, with many more scans that change nothing);\n"
    "                         prints \"phonesim screen damaged frame N (KIND)\" once it is sent\n"
    "  --damage-after N       ... the first JPEG of the frame after N good frames (default 3)\n"
    "  --damage-scans N       ... the scans \"scans\" adds (default 30000)\n"
    "  --abandon-frame N      frame N of the first connection never sends its last message, as a\n"
    "                         sender that moved on to the next frame; prints \"phonesim screen\n"
    "                         abandoned frame N\" once the rest of it is sent\n"
    "  --upside-down          draw the pattern upside down: its changing top rows at the bottom, so\n"
    "                         the upper half stays still (skip parts with --skip)\n"
    "  --chunks random        write messages in random pieces of 1..4096 bytes\n"
    "  --seed S               random seed (default 1)\n"
    "  --slow-jpegs-after N   from the frame after N of the first connection on, send every JPEG as\n"
    "                         one that decodes cleanly but slowly (arithmetic coding, 500 DC scans\n"
    "                         restarting after every block; a frame's JPEGs within the payload\n"
    "                         limit together); prints \"phonesim screen slow frame N\" for each\n"
    "  --slow-parts-sent K    ... of each such split frame send only the first K parts: the frame is\n"
    "                         left unfinished for the next one\n"
    "  --daemon-port N        also act as the input daemon on 127.0.0.1:N: log each packet as\n"
    "                         \"fake_daemon: ...\" and draw the touches that are down as dots\n"
    "                         (prints \"phonesim daemon connection N\" for each client it takes and\n"
    "                         \"phonesim daemon held keys=A,B slots=C\" when what it holds changes)\n"
    "  --daemon-drop-after MS  the fake daemon closes each connection MS ms after taking it, as a\n"
    "                         phone whose daemon or link goes away; prints \"phonesim daemon dropped\n"
    "                         connection N\"\n"
    "  --daemon-drop-count N  ... only the first N connections (default: every one)\n"
    "  --daemon-touchscreen WxH  the fake daemon lays each touch onto a touchscreen of W x H pixels\n"
    "                         (the phone upright) as tessild maps it with the rotation and size its\n"
    "                         Config packets told it, and ends each touch line with \" px=X py=Y\"\n"
    "  --daemon-detected-rotation R  ... the phone turned to R (0..3) at the daemon's start, which it\n"
    "                         maps with until a Config tells it another (default 0)\n"
    "  --daemon-keep-held     the fake daemon keeps the keys and touches a client pressed after that\n"
    "                         client ends, until a key-up, touch-up or ReleasePcTouches from a later\n"
    "                         one lets them go (tessild lets go of them at once): what is let go is\n"
    "                         then the desktop program's own doing\n"
    "  --log-connections      print \"phonesim screen connection N\" as each screen connection is accepted\n"
    "  --log-control-lines    print each parameter line received on the screen connection as\n"
    "                         \"phonesim control: LINE\"\n"
    "  --save-first-frame DIR  write the JPEG parts of the first frame sent to DIR/part-NN.jpg\n"
    "  --stall-after N        after N frames a connection stops sending but stays open until the\n"
    "                         desktop side closes it; prints \"phonesim screen connection N\" for each\n"
    "  --pause-after N        after N frames in all (0: before the first) the screen stream sends\n"
    "                         nothing for a while\n"
    "  --pause-ms MS          ... this long (default 8000), its connection left open; prints\n"
    "                         \"phonesim screen paused after N\", \"phonesim screen resumed\" and\n"
    "                         \"phonesim screen connection N\" for each connection\n"
    "  --pause-until FILE     ... until FILE exists, instead of a time\n"
    "Prints \"phonesim listening on ADDR:PORT\" once it accepts connections.\n";

// One stop flag for the whole process: the signal handler and main set it, and it is handed to the
// run call of the screen, audio and centre-region servers. It goes from false to true and is not
// cleared again.
std::atomic<bool> g_stop{false};

// Little is allowed inside a signal handler, so this only raises the flag; joining threads and
// printing the totals stay with main.
void on_signal(int) { g_stop = true; }

// Whole decimal numbers within [low, high]; anything else is rejected.
bool parse_int(const char* text, long long low, long long high, long long& out) {
    // Without this test an empty text would leave the value at 0 and pass wherever 0 is in range,
    // as it is for --port.
    if (!text || !*text) return false;
    long long value = 0;
    for (const char* c = text; *c; ++c) {
        // Signs, spaces and decimal points are refused here too, so neither "-1" nor "+5" gets
        // through.
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Testing after each digit keeps the value close to the limit, so a very long text cannot
        // overflow it. With a limit of 65535, "655360" is refused at its fifth digit, when the
        // value is 65536.
        if (value > high) return false;
    }
    if (value < low) return false;
    // Written only on success, so a refused text leaves the caller's value as it was.
    out = value;
    return true;
}

bool parse_fps(const char* text, double& out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text must be used up, so "29.97" passes and "30fps" does not. The range is written
    // as a negated condition because NaN fails both comparisons and is then refused; an empty text
    // converts to 0 and is refused as well.
    if (!end || *end || !(value > 0 && value <= 1000)) return false;
    out = value;
    return true;
}

}  // namespace

// Reads the options, opens the listeners one after another, then serves the screen stream on this
// thread while audio and centre-region video run on their own. Returns 0 after help or a normal
// end, 1 when a port cannot be opened and 2 for a bad command line.
int main(int argc, char** argv) {
    phonesim::ServerOptions options;
    phonesim::AudioServerOptions audioOptions;
    phonesim::RoiServerOptions roiOptions;
    std::string bind = "127.0.0.1";
    long long port = 27183;
    // Minus one means that no fake daemon is wanted. The command line cannot produce it, while 0
    // stays usable as a request for a free port.
    long long daemonPort = -1;
    long long daemonDropAfterMs = 0;
    long long daemonDropCount = 0;
    // Zero stands for "not given", since the parser accepts sizes from 2 up.
    long long touchscreenWidth = 0;
    long long touchscreenHeight = 0;
    long long detectedRotation = 0;
    bool keepHeld = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Null when the flag is the last argument. The value is only peeked at here; the index
        // moves past it at the end of the loop body.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        bool ok = true;
        bool takesValue = true;
        // The audio and centre-region parsers see each flag before the chain below does, so a name
        // either of them claims never reaches the screen options. They may be given a null value.
        const phonesim::AudioOptionParse audio = phonesim::parse_audio_option(flag, value, audioOptions);
        const phonesim::RoiOptionParse roi = phonesim::parse_roi_option(flag, value, roiOptions);
        if (roi != phonesim::RoiOptionParse::NotRoi) {
            ok = roi != phonesim::RoiOptionParse::Bad;
            // The parser's answer also says whether it used the value, which decides if the next
            // argument is skipped or read as a flag.
            takesValue = roi == phonesim::RoiOptionParse::FlagAndValue;
        } else if (audio != phonesim::AudioOptionParse::NotAudio) {
            ok = audio != phonesim::AudioOptionParse::Bad;
            takesValue = audio == phonesim::AudioOptionParse::FlagAndValue;
        } else if (flag == "--help" || flag == "-h") {
            // Help ends the program as soon as it is reached: bad options after it go unnoticed,
            // while one before it has already led to exit code 2.
            std::fputs(kUsage, stdout);
            std::fputs(phonesim::kAudioUsage, stdout);
            std::fputs(phonesim::kRoiUsage, stdout);
            return 0;
        } else if (flag == "--skip") {
            // Flags without a value are matched ahead of the missing-value test, so they also work
            // as the last argument.
            options.encode.skipUnchanged = true;
            takesValue = false;
        } else if (flag == "--shuffle") {
            options.encode.shuffle = true;
            takesValue = false;
        } else if (flag == "--log-control-lines") {
            options.logControlLines = true;
            takesValue = false;
        } else if (flag == "--daemon-keep-held") {
            keepHeld = true;
            takesValue = false;
        } else if (flag == "--upside-down") {
            options.upsideDown = true;
            takesValue = false;
        } else if (flag == "--log-connections") {
            options.logConnections = true;
            takesValue = false;
        } else if (!value) {
            // A flag that lacks its value and an unknown flag in last place both end up here. The
            // branches below can therefore use the value without a null test.
            ok = false;
        } else if (flag == "--port") {
            ok = parse_int(value, 0, 65535, port);
        } else if (flag == "--daemon-port") {
            ok = parse_int(value, 0, 65535, daemonPort);
        } else if (flag == "--daemon-drop-after") {
            ok = parse_int(value, 1, 86400000, daemonDropAfterMs);
        } else if (flag == "--daemon-drop-count") {
            ok = parse_int(value, 1, 1000000, daemonDropCount);
        } else if (flag == "--daemon-touchscreen") {
            const std::string text = value;
            const std::size_t x = text.find('x');
            // Splits at the first x: "1080x2400" gives 1080 and 2400. A second x lands in the
            // height text, where parse_int refuses it.
            ok = x != std::string::npos && parse_int(text.substr(0, x).c_str(), 2, 100000, touchscreenWidth) &&
                 parse_int(text.substr(x + 1).c_str(), 2, 100000, touchscreenHeight);
        } else if (flag == "--daemon-detected-rotation") {
            ok = parse_int(value, 0, 3, detectedRotation);
        } else if (flag == "--stall-after") {
            // Counts are parsed as long long and then narrowed; the upper limit of 1000000000
            // keeps the cast to int within range.
            ok = parse_int(value, 1, 1000000000, n);
            options.stallAfter = static_cast<int>(n);
            // The usage text promises a line for each connection with this option, so it switches
            // that logging on by itself.
            options.logConnections = true;
        } else if (flag == "--pause-after") {
            // Zero is allowed here, unlike for --stall-after, and asks for the pause before the
            // first frame.
            ok = parse_int(value, 0, 1000000000, n);
            options.pauseAfter = static_cast<int>(n);
            options.logConnections = true;
        } else if (flag == "--pause-ms") {
            ok = parse_int(value, 1, 3600000, n);
            options.pauseMs = static_cast<int>(n);
        } else if (flag == "--pause-until") {
            options.pauseUntil = value;
        } else if (flag == "--save-first-frame") {
            options.saveFirstFrame = value;
        } else if (flag == "--bind") {
            bind = value;
        } else if (flag == "--mode") {
            const std::string mode = value;
            ok = mode == "whole" || mode == "bands" || mode == "tiles";
            // An unknown name falls through to Whole, but ok is already false and the program
            // exits before the mode is used.
            options.encode.mode = mode == "bands"   ? phonesim::SplitMode::Bands
                                  : mode == "tiles" ? phonesim::SplitMode::Tiles
                                                    : phonesim::SplitMode::Whole;
        } else if (flag == "--parts") {
            ok = parse_int(value, 2, 24, n);
            options.encode.parts = static_cast<int>(n);
        } else if (flag == "--type") {
            ok = parse_int(value, 3, 9, n);
            options.encode.partType = static_cast<int>(n);
        } else if (flag == "--scale") {
            ok = parse_int(value, 1, 16, n);
            options.encode.scaleDivisor = static_cast<int>(n);
        } else if (flag == "--fps") {
            ok = parse_fps(value, options.fps);
        } else if (flag == "--width") {
            ok = parse_int(value, 16, 8192, n);
            options.encode.width = static_cast<int>(n);
        } else if (flag == "--height") {
            ok = parse_int(value, 16, 8192, n);
            options.encode.height = static_cast<int>(n);
        } else if (flag == "--quality") {
            ok = parse_int(value, 1, 100, n);
            options.encode.quality = static_cast<int>(n);
        } else if (flag == "--frames") {
            ok = parse_int(value, 1, 1000000000, n);
            options.framesPerConnection = static_cast<int>(n);
        } else if (flag == "--connections") {
            ok = parse_int(value, 1, 1000000, n);
            options.connections = static_cast<int>(n);
        } else if (flag == "--malformed") {
            options.malformed = value;
            std::vector<std::uint8_t> probe;
            // The message is built only to learn whether the kind is known, so a misspelt name
            // fails at startup and not in the middle of a stream. The bytes are thrown away and
            // the name is kept.
            ok = phonesim::malformed_message(options.malformed, probe);
        } else if (flag == "--malformed-after") {
            ok = parse_int(value, 0, 1000000000, n);
            options.malformedAfter = static_cast<int>(n);
        } else if (flag == "--malformed-connections") {
            ok = parse_int(value, 0, 1000000, n);
            options.malformedConnections = static_cast<int>(n);
        } else if (flag == "--damage-jpeg") {
            phonesim::JpegDamage damage;
            // Only the check matters here; the option keeps the name, not the parsed value.
            ok = phonesim::parse_jpeg_damage(value, damage);
            options.damageJpeg = value;
        } else if (flag == "--damage-after") {
            ok = parse_int(value, 0, 1000000000, n);
            options.damageAfter = static_cast<int>(n);
        } else if (flag == "--abandon-frame") {
            // Frames are numbered from 1 here, while the options that count good frames beforehand
            // accept 0.
            ok = parse_int(value, 1, 1000000000, n);
            options.abandonFrame = static_cast<int>(n);
        } else if (flag == "--damage-scans") {
            ok = parse_int(value, 1, 10000000, n);
            options.damageScans = static_cast<int>(n);
        } else if (flag == "--slow-jpegs-after") {
            ok = parse_int(value, 0, 1000000000, n);
            options.slowAfter = static_cast<int>(n);
        } else if (flag == "--slow-parts-sent") {
            // The limit of 24 matches the largest number of parts --parts allows.
            ok = parse_int(value, 1, 24, n);
            options.slowPartsSent = static_cast<int>(n);
        } else if (flag == "--chunks") {
            ok = std::string(value) == "random";
            options.randomChunks = ok;
        } else if (flag == "--seed") {
            // The limit is the largest 32-bit unsigned number, so the cast below loses nothing.
            ok = parse_int(value, 0, 4294967295ll, n);
            options.seed = static_cast<std::uint32_t>(n);
        } else {
            ok = false;
        }
        if (!ok) {
            // The first bad option ends the run before any port is opened.
            std::fprintf(stderr, "phonesim: bad option %s\n%s%s", flag.c_str(), kUsage, phonesim::kAudioUsage);
            return 2;
        }
        // Steps over the value just used; without it, the value would be read as the next flag.
        if (takesValue) ++i;
    }
    // Settled after the loop because the two pause options may come in either order. The command
    // line cannot give a length of 0, so 0 here means that none was chosen.
    if (options.pauseAfter >= 0 && options.pauseMs == 0) options.pauseMs = 8000;
    // This also has to wait for the whole command line, since --type may follow --mode.
    if (options.encode.mode == phonesim::SplitMode::Tiles && options.encode.partType < 7) {
        std::fprintf(stderr, "phonesim: tiles need --type 7, 8 or 9\n");
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // Declared before the screen server and so destroyed after it: the overlay set below reaches
    // this object through a registered pointer while pictures are drawn.
    FakeDaemon daemon;
    if (daemonPort >= 0) {
        // Each line is flushed at once, because output to a pipe is normally buffered in blocks
        // and a program waiting for a line would see it late.
        daemon.set_log_sink([](const std::string& line) {
            std::printf("fake_daemon: %s\n", line.c_str());
            std::fflush(stdout);
        });
        daemon.set_notice_sink([](const std::string& line) {
            std::printf("phonesim daemon %s\n", line.c_str());
            std::fflush(stdout);
        });
        // The sinks and settings are all in place before start, so they already apply to the first
        // client.
        daemon.set_drop_after_ms(static_cast<int>(daemonDropAfterMs));
        daemon.set_drop_count(static_cast<int>(daemonDropCount));
        daemon.set_keep_held_across_connections(keepHeld);
        // The detected rotation is passed on only together with a touchscreen size; given alone,
        // it has no effect.
        if (touchscreenWidth > 0)
            daemon.set_touchscreen(static_cast<std::int32_t>(touchscreenWidth),
                                   static_cast<std::int32_t>(touchscreenHeight),
                                   static_cast<std::int32_t>(detectedRotation));
        if (!daemon.start(static_cast<std::uint16_t>(daemonPort))) {
            std::fprintf(stderr, "phonesim: cannot listen for the daemon on 127.0.0.1:%lld\n", daemonPort);
            return 1;
        }
        // Prints the port the daemon reports, not the one asked for, because a request for 0
        // leaves the choice to the system.
        std::printf("fake_daemon: listening on 127.0.0.1:%u\n", static_cast<unsigned>(daemon.port()));
        std::fflush(stdout);
        set_fake_daemon_for_touch_dots(&daemon);
        // The overlay has to be in the options before the server is built from them. It fetches
        // the touches again for each picture it draws on, so the dots follow what is down at that
        // moment.
        options.overlay = [](phonesim::Picture& picture) {
            draw_touch_dots(picture.pixels.data(), picture.width, picture.height, fake_daemon_touches_for_dots());
        };
    }
    phonesim::ScreenServer server(options);
    if (!server.listen(bind, static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "phonesim: cannot listen on %s:%lld\n", bind.c_str(), port);
        return 1;
    }
    phonesim::AudioServer audio(audioOptions);
    // The audio object exists even when audio is off; it opens a port only if enabled.
    if (audioOptions.enabled && !audio.listen()) {
        std::fprintf(stderr, "phonesim: cannot listen for audio on 127.0.0.1:%lld\n", audioOptions.port);
        return 1;
    }
    // By now the screen port, the daemon port if wanted and the audio port if wanted are open, so
    // a script that waits for this line can connect to them. The centre-region port is opened
    // later and has its own line.
    std::printf("phonesim listening on %s:%u\n", bind.c_str(), static_cast<unsigned>(server.port()));
    if (audioOptions.enabled)
        std::printf("phonesim audio listening on 127.0.0.1:%u\n", static_cast<unsigned>(audio.port()));
    std::fflush(stdout);
    std::thread audioThread;
    if (audioOptions.enabled) audioThread = std::thread([&audio] { audio.run(g_stop, stdout); });
    phonesim::RoiServer roi(roiOptions);
    if (roiOptions.enabled && !roi.listen()) {
        std::fprintf(stderr, "phonesim: cannot listen for the centre-region video on 127.0.0.1:%lld\n",
                     roiOptions.port);
        // The audio thread may already be running, and destroying a std::thread that is still
        // joinable terminates the program. The flag is therefore raised and the thread joined
        // before returning.
        g_stop = true;
        if (audioThread.joinable()) audioThread.join();
        return 1;
    }
    std::thread roiThread;
    if (roiOptions.enabled) {
        std::printf("phonesim roi listening on 127.0.0.1:%u\n", static_cast<unsigned>(roi.port()));
        std::fflush(stdout);
        // The thread holds a reference to a local object, which is sound because every path out of
        // main from here joins it first.
        roiThread = std::thread([&roi] { roi.run(g_stop, stdout); });
    }
    server.run(g_stop);
    // The screen server can finish without a signal, for example after the number of connections
    // given by --connections. The other threads were handed this same flag, so it is raised before
    // waiting for them.
    g_stop = true;
    // A thread that was never started is not joinable, so servers that are switched off are passed
    // over.
    if (audioThread.joinable()) audioThread.join();
    if (roiThread.joinable()) roiThread.join();
    // Printed after the joins, so whatever the audio and centre-region threads write to stdout
    // comes before the totals.
    std::printf("phonesim served %d connections, %d frames\n", server.connectionsServed.load(),
                server.framesSent.load());
    return 0;
}
