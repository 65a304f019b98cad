#pragma once
// phonesim's audio port: serves the audio source on 127.0.0.1, one connection after another, with
// the sample sequence continuing across connections.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/shared/shared_view_state.h"
#include "tests/tools/phonesim/audio_source.h"

namespace phonesim {

struct AudioServerOptions {
    bool enabled = false;    // any --audio-* option turns the audio port on
    long long port = 27184;  // 0 picks a free port
    AudioSourcePlan plan;
    long long connections = 0;    // stop accepting after this many (0: never)
    std::string record;           // file that receives the PCM of every good chunk sent
    bool stallAfterLast = false;  // after the last chunk, stay open without a word until the
                                  // player closes (a half-open link)
};

extern const char kAudioUsage[];

enum class AudioOptionParse { NotAudio, Flag, FlagAndValue, Bad };

// One command-line option; value is the next argument or null.
AudioOptionParse parse_audio_option(std::string_view flag, const char* value, AudioServerOptions& options);

class AudioServer {
public:
    explicit AudioServer(AudioServerOptions options);
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    bool listen();
    std::uint16_t port() const { return port_; }
    // Serves until stop is set or the connection count is reached; prints one line per
    // connection to out.
    void run(const std::atomic<bool>& stop, std::FILE* out);

private:
    AudioServerOptions options_;
    SocketHandle listener_ = kInvalidSocketHandle;
    std::uint16_t port_ = 0;
};

}  // namespace phonesim
