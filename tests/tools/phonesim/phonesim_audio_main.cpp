// phonesim_audio: the capture service's audio port on 127.0.0.1 for tests.
//   phonesim_audio [--port N] [--chunk-bytes A[,B...]] [--chunks N] [--burst] [--hold-ms MS]
//                  [--bad-length-after K] [--bad-length L] [--connections C] [--record FILE]
// Prints "listening PORT" once ready, "connection N" when a player connects and
// "sent N CHUNKS BYTES" when a connection is done; serves C connections one after another
// (frames continue across connections); --record appends the PCM of the good chunks to FILE.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/tcp_socket.h"
#include "tests/tools/phonesim/audio_source.h"

namespace {

// Succeeds only when the whole text is one unsigned decimal number. from_chars stops at the first
// other character, so "12x" leaves end short of the text's end and fails; empty text, a sign or a
// value beyond 64 bits fails through ec.
bool parse_number(std::string_view text, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits a comma list into sizes, so "480,960" gives 480 then 960. The list is cleared first,
// which makes a repeated --chunk-bytes replace the earlier one, and an empty list is refused.
bool parse_sizes(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::uint64_t v = 0;
        // Without a comma, npos makes substr take all the remaining text, so the last size needs
        // no special case. The range check comes before the cast, which would otherwise cut off
        // high bits.
        if (!parse_number(text.substr(0, comma), v) || v > 0xFFFFFFFFu) return false;
        out.push_back(static_cast<std::uint32_t>(v));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return !out.empty();
}

int usage() {
    std::fprintf(stderr, "usage: phonesim_audio [--port N] [--chunk-bytes A[,B...]] [--chunks N] [--burst] "
                         "[--hold-ms MS] [--bad-length-after K] [--bad-length L] [--connections C] [--record FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    AudioSourcePlan plan;
    std::uint64_t port = 0;
    std::uint64_t connections = 1;
    std::string record;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        std::uint64_t v = 0;
        // The one option without a value, so it is tested before the check that another argument
        // follows.
        if (arg == "--burst") {
            plan.realTime = false;
        } else if (!hasValue) {
            return usage();
        } else if (arg == "--port" && parse_number(argv[i + 1], v) && v <= 65535) {
            port = v, ++i;
        } else if (arg == "--chunk-bytes" && parse_sizes(argv[i + 1], plan.chunkBytes)) {
            ++i;
        } else if (arg == "--chunks" && parse_number(argv[i + 1], v)) {
            plan.totalChunks = v, ++i;
        } else if (arg == "--hold-ms" && parse_number(argv[i + 1], v) && v <= 600000) {
            plan.holdAfterLast = std::chrono::milliseconds(v), ++i;
        } else if (arg == "--bad-length-after" && parse_number(argv[i + 1], v) && v < (1ull << 62)) {
            // The bound in the condition keeps v within the signed range, so the cast cannot turn
            // it negative. A value that fails its check matches no branch and ends in usage().
            plan.badLengthAfterChunks = static_cast<std::int64_t>(v), ++i;
        } else if (arg == "--bad-length" && parse_number(argv[i + 1], v) && v <= 0xFFFFFFFFu) {
            plan.badLength = static_cast<std::uint32_t>(v), ++i;
        } else if (arg == "--connections" && parse_number(argv[i + 1], v) && v >= 1) {
            connections = v, ++i;
        } else if (arg == "--record") {
            record = argv[++i];
        } else {
            return usage();
        }
    }

    std::uint16_t listenPort = static_cast<std::uint16_t>(port);
    const SocketHandle listener = tcp_listen_loopback(listenPort);
    if (listener == kInvalidSocketHandle) {
        std::fprintf(stderr, "phonesim_audio: cannot listen on port %u\n", static_cast<unsigned>(port));
        return 1;
    }
    // Prints listenPort rather than the requested port, since the listen call works on that
    // variable. The flush matters when stdout is a pipe: a waiting test would otherwise not see
    // the line while accept blocks.
    std::printf("listening %u\n", static_cast<unsigned>(listenPort));
    std::fflush(stdout);

    std::FILE* recordFile = record.empty() ? nullptr : std::fopen(record.c_str(), "wb");
    // Declared outside the loop so that the next connection goes on from the frame where the last
    // one stopped.
    std::uint64_t nextFrame = 0;
    for (std::uint64_t n = 1; n <= connections; ++n) {
        const SocketHandle client = tcp_accept(listener);
        if (client == kInvalidSocketHandle) break;
        std::printf("connection %llu\n", static_cast<unsigned long long>(n));
        std::fflush(stdout);
        // The audio source gets its output and its waiting as callables, so all socket and thread
        // calls stay here.
        const auto send = [client](const void* data, std::size_t bytes) { return tcp_send_all(client, data, bytes); };
        const auto sleepUntil = [](std::chrono::steady_clock::time_point t) { std::this_thread::sleep_until(t); };
        const AudioSourceResult result = serve_audio_connection(plan, send, sleepUntil, nextFrame);
        if (recordFile && !result.pcmSent.empty()) {
            std::fwrite(result.pcmSent.data(), 1, result.pcmSent.size(), recordFile);
            // Flushed after each connection, so the recording can be read while the tool waits for
            // the next player.
            std::fflush(recordFile);
        }
        tcp_shutdown(client);
        tcp_close(client);
        std::printf("sent %llu %llu %zu\n", static_cast<unsigned long long>(n),
                    static_cast<unsigned long long>(result.chunksSent), result.pcmSent.size());
        std::fflush(stdout);
    }
    if (recordFile) std::fclose(recordFile);
    tcp_close(listener);
    return 0;
}
