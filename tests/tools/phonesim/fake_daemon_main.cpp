// fake_daemon: the fake daemon endpoint as a program of its own, for the Wine tests and the demo
// while the screen simulator does not carry it.
//
//   fake_daemon [--port N] [--log FILE]
//
// Listens on 127.0.0.1:N (default 18889, the client's forward port; 0 picks one), prints
// "fake_daemon: listening on 127.0.0.1:N" and then one line per packet, e.g.
// "fake_daemon: TouchDown slot=0 x=500000 y=500000", to standard output (flushed per line) and,
// when given, appended to FILE. Runs until it is killed or its standard input ends.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "tests/tools/phonesim/fake_daemon.h"

namespace {

constexpr std::uint16_t kDefaultPort = 18889;

bool parse_port(const char* text, std::uint16_t& port) {
    unsigned long value = 0;
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 65535) return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = kDefaultPort;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc && parse_port(argv[i + 1], port)) {
            ++i;
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: fake_daemon [--port N] [--log FILE]\n");
            return 2;
        }
    }
    std::FILE* logFile = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
    if (!logPath.empty() && logFile == nullptr) {
        std::fprintf(stderr, "fake_daemon: cannot open %s\n", logPath.c_str());
        return 1;
    }
    std::mutex outputMutex;
    const auto emit = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::printf("fake_daemon: %s\n", line.c_str());
        std::fflush(stdout);
        if (logFile != nullptr) {
            std::fprintf(logFile, "%s\n", line.c_str());
            std::fflush(logFile);
        }
    };

    FakeDaemon daemon;
    daemon.set_log_sink(emit);
    if (!daemon.start(port)) {
        std::fprintf(stderr, "fake_daemon: cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(port));
        return 1;
    }
    emit("listening on 127.0.0.1:" + std::to_string(daemon.port()));
    // Standard input ending (the test that started it went away) ends the program.
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    }
    daemon.stop();
    if (logFile != nullptr) std::fclose(logFile);
    return 0;
}
