// devicelink_probe.exe: runs the adb front end as the real program does, from its own executable,
// so the Wine tests can copy it anywhere, append a bundle to it and watch what it finds.
//
//   devicelink_probe locate            one locate_adb: "path=..." and "label=..."
//   devicelink_probe locate-run        locate_adb, then runs the found adb with "version"
//   devicelink_probe race              three threads locate and run adb at once
//   devicelink_probe race-extract      three threads extract into the cache at once, then run it
//   devicelink_probe screen-forward    prepare_screen_forward: "ok=..." and "message=..."
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/adb_front_end.h"
#include "devicelink/adb_text.h"
#include "devicelink/command_runner.h"
#include "tests/devicelink/win_test_support.h"

namespace {

std::string one_line(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += "\\n";
        else if (c != '\r') out.push_back(c);
    }
    return out;
}

std::string narrow(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string run_version(const std::string& adb) {
    const CommandResult result = wintest::run_until_started("\"" + adb + "\" version 2>&1");
    return std::to_string(result.exitCode) + "|" + one_line(result.output);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "locate";
    if (mode == "locate" || mode == "locate-run") {
        std::string label;
        const std::string path = locate_adb(&label);
        std::printf("path=%s\nlabel=%s\n", path.c_str(), label.c_str());
        if (mode == "locate-run") std::printf("run=%s\n", run_version(path).c_str());
        return 0;
    }
    if (mode == "race" || mode == "race-extract") {
        std::vector<std::string> lines(3);
        std::vector<std::thread> threads;
        const std::string cache = adb_bundle_cache_dir();
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&, i] {
                if (mode == "race") {
                    std::string label;
                    const std::string path = locate_adb(&label);
                    lines[i] = "label=" + label + " run=" + run_version(path);
                } else {
                    std::string error;
                    const bool ok = extract_adb_bundle(cache, &error);
                    lines[i] = "extract=" + std::string(ok ? "ok" : error) + " run=" + run_version(cache + "\\adb.exe");
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (int i = 0; i < 3; ++i) std::printf("thread%d %s\n", i, lines[i].c_str());
        return 0;
    }
    if (mode == "screen-forward") {
        const StreamForwardResult result = prepare_screen_forward();
        std::printf("ok=%d\nmessage=%s\n", result.ok ? 1 : 0, one_line(narrow(result.message)).c_str());
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
