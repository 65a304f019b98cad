/*
 * Turns --audio-* arguments into AudioServerOptions and serves the planned stream to one loopback
 * client at a time. parse_audio_option fills the options flag by flag, listen opens the port, and
 * run, which needs that open listener, accepts clients and hands each to serve_audio_connection
 * through a send and a sleep callback. One frame counter lives for the whole of run, so a
 * connection picks up the sample sequence where the previous one left it. The stop flag is polled
 * while waiting for a client, for pacing and for a stalled player.
 */
#include "tests/tools/phonesim/audio_server.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "app/shared/tcp_socket.h"

namespace phonesim {

// The last two formats are the ones run prints, so change them together.
const char kAudioUsage[] =
    "  --audio-port N         serve the audio port on 127.0.0.1:N as well (0 picks a free one)\n"
    "  --audio-chunk-bytes A[,B...]  chunk sizes used in turn (default 1920 = 10 ms)\n"
    "  --audio-chunks N       chunks per connection (default 100)\n"
    "  --audio-burst          send as fast as the socket takes it (default: at 48 kHz)\n"
    "  --audio-hold-ms MS     keep the connection open after the last chunk\n"
    "  --audio-bad-length L --audio-bad-length-after K   send length L after K chunks\n"
    "  --audio-connections N  stop serving audio after N connections\n"
    "  --audio-record FILE    write the PCM of the good chunks sent to FILE\n"
    "  --audio-stall-after N  send N chunks, then stay silent until the player closes\n"
    "Prints \"phonesim audio listening on 127.0.0.1:PORT\", then per connection\n"
    "\"phonesim audio connection N\" and \"phonesim audio sent N CHUNKS BYTES\".\n";

namespace {

bool parse_number(std::string_view text, unsigned long long high, unsigned long long& out) {
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be decimal digits: "12x", "-1" and an empty string fail, as does a value
    // above high. out is written only on success.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v > high) return false;
    out = v;
    return true;
}

bool parse_sizes(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    while (true) {
        const std::size_t comma = text.find(',');
        unsigned long long v = 0;
        // Without a comma, substr(0, npos) takes the rest. "1920,960" gives two sizes, while
        // "1920," fails on the empty piece after the comma. Zero is accepted.
        if (!parse_number(text.substr(0, comma), 0xFFFFFFFFull, v)) return false;
        out.push_back(static_cast<std::uint32_t>(v));
        if (comma == std::string_view::npos) return true;
        text = text.substr(comma + 1);
    }
}

}  // namespace

AudioOptionParse parse_audio_option(std::string_view flag, const char* value, AudioServerOptions& options) {
    if (flag.substr(0, 8) != "--audio-") return AudioOptionParse::NotAudio;
    options.enabled = true;
    // The one flag without a value, so it must be handled before the null check below.
    if (flag == "--audio-burst") {
        options.plan.realTime = false;
        return AudioOptionParse::Flag;
    }
    if (!value) return AudioOptionParse::Bad;
    unsigned long long v = 0;
    bool ok = false;
    if (flag == "--audio-port") {
        ok = parse_number(value, 65535, v);
        options.port = static_cast<long long>(v);
    } else if (flag == "--audio-chunk-bytes") {
        ok = parse_sizes(value, options.plan.chunkBytes);
    } else if (flag == "--audio-chunks") {
        ok = parse_number(value, 1ull << 40, v);
        options.plan.totalChunks = v;
    } else if (flag == "--audio-hold-ms") {
        ok = parse_number(value, 600000, v);
        options.plan.holdAfterLast = std::chrono::milliseconds(v);
    } else if (flag == "--audio-bad-length") {
        ok = parse_number(value, 0xFFFFFFFFull, v);
        options.plan.badLength = static_cast<std::uint32_t>(v);
    } else if (flag == "--audio-bad-length-after") {
        ok = parse_number(value, 1ull << 40, v);
        // The 2^40 limit fits a signed 64-bit value, so the cast cannot yield a negative number,
        // which would mean never.
        options.plan.badLengthAfterChunks = static_cast<std::int64_t>(v);
    } else if (flag == "--audio-connections") {
        // Zero is refused here because in the options it means no limit.
        ok = parse_number(value, 1000000, v) && v >= 1;
        options.connections = static_cast<long long>(v);
    } else if (flag == "--audio-stall-after") {
        ok = parse_number(value, 1ull << 40, v) && v >= 1;
        // Shares totalChunks with --audio-chunks, so whichever flag comes later sets the count.
        options.plan.totalChunks = v;
        options.stallAfterLast = true;
    } else if (flag == "--audio-record") {
        ok = *value != '\0';
        options.record = value;
    }
    // An unknown --audio- name matches no branch, leaves ok false and is reported as Bad.
    return ok ? AudioOptionParse::FlagAndValue : AudioOptionParse::Bad;
}

AudioServer::AudioServer(AudioServerOptions options) : options_(std::move(options)) {}

AudioServer::~AudioServer() {
    if (listener_ != kInvalidSocketHandle) tcp_close(listener_);
}

bool AudioServer::listen() {
    // parse_audio_option caps the port at 65535, so the narrowing keeps its value.
    port_ = static_cast<std::uint16_t>(options_.port);
    listener_ = tcp_listen_loopback(port_);
    return listener_ != kInvalidSocketHandle;
}

void AudioServer::run(const std::atomic<bool>& stop, std::FILE* out) {
    // Opened once with "wb", so an older recording is replaced and all connections of this run
    // land in one file.
    std::FILE* record = options_.record.empty() ? nullptr : std::fopen(options_.record.c_str(), "wb");
    std::uint64_t nextFrame = 0;
    for (long long n = 1; options_.connections == 0 || n <= options_.connections; ++n) {
        // Short waits let a set stop flag be noticed even when no client ever connects.
        while (!stop && tcp_wait_readable(listener_, 50) == 0) {
        }
        if (stop) break;
        const SocketHandle client = tcp_accept(listener_);
        if (client == kInvalidSocketHandle) break;
        std::fprintf(out, "phonesim audio connection %lld\n", n);
        std::fflush(out);
        const auto send = [client](const void* data, std::size_t bytes) { return tcp_send_all(client, data, bytes); };
        const auto sleepUntil = [&stop](std::chrono::steady_clock::time_point t) {
            // Sleeps at most 20 ms at a time so that stop cuts a long hold short. A deadline
            // already past returns at once.
            while (!stop && std::chrono::steady_clock::now() < t) {
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    t - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
            }
        };
        const AudioSourceResult result = serve_audio_connection(options_.plan, send, sleepUntil, nextFrame);
        // The client socket stays open and silent here; closing it would show the player an end of
        // stream instead of a stall.
        if (options_.stallAfterLast) {
            // Readable means the player closed (it never sends anything).
            while (!stop && tcp_wait_readable(client, 50) == 0) {
            }
        }
        // The recording is complete before the player can see the connection end.
        if (record && !result.pcmSent.empty()) {
            std::fwrite(result.pcmSent.data(), 1, result.pcmSent.size(), record);
            std::fflush(record);
        }
        tcp_shutdown(client);
        tcp_close(client);
        std::fprintf(out, "phonesim audio sent %lld %llu %zu\n", n, static_cast<unsigned long long>(result.chunksSent),
                     result.pcmSent.size());
        std::fflush(out);
    }
    if (record) std::fclose(record);
}

}  // namespace phonesim
