// fake_adb.exe: an adb stand-in for the Wine tests. Copy it beside the program under test as
// adb.exe. Every call is logged, then answered from a scenario file or by the built-in phone.
//
// Environment:
//   ZANDREL_FAKE_ADB_LOG       file to append one line per call to (no log when unset)
//   ZANDREL_FAKE_ADB_SCENARIO  scenario file (built-in answers only when unset)
//   ZANDREL_FAKE_ADB_SERIAL    serial of the built-in phone (default R58M123)
//   ZANDREL_FAKE_ADB_PHONE_DIR folder standing in for the phone: the built-in push copies the
//                              local file there under the remote path's last component
//
// Log line (UTF-8): tab-separated fields, the first the raw command line as the process got it
// (GetCommandLineW), then each argument after the program name as CommandLineToArgvW splits it.
// In fields, backslash, tab, CR and LF are written \\ \t \r \n, other control bytes \xHH.
//
// Scenario file (UTF-8, one directive a line, blank lines and lines starting with # ignored):
//   match GLOB    starts a rule. GLOB is matched against the arguments after the program name
//                 joined by single spaces, whole text; '*' is any run of characters, '?' one.
//   times N       the rule answers only its first N matching calls (counted across processes
//                 in the file "<scenario>.counts"); later calls go on to the next rules
//   out TEXT      appends TEXT to standard output   (escapes \n \r \t \\ \xHH; no newline added)
//   err TEXT      appends TEXT to standard error    (same escapes); out and err keep their order
//   exit N        exit code (default 0)
//   sleep MS      waits before answering
//   wait-for FILE waits until FILE exists (ten minutes at most) before answering
//   spawn ARGS    starts another fake adb with ARGS (split at spaces) that inherits this one's
//                 standard handles, and does not wait for it: a process tree that holds the pipe
//   pid-to FILE   writes this process's id in decimal to FILE
//   report-stdin  writes "stdin=eof", "stdin=data", "stdin=none" or "stdin=error" and a newline
//   report-console writes "console=none" or "console=window" and a newline
//   report-self   writes "self=" and the full path of the running fake adb and a newline
//   flood N TEXT  after everything else, writes TEXT (same escapes) to standard output N times, or
//                 for N 0 again and again until a write fails: a child that keeps its pipe full
// The first rule that matches (and has calls left) answers; a call no rule answers gets the
// built-in answer.
//
// Built-in phone: one USB phone in state "device", plus every address "connect ADDR" reached (the
// same phone over Wi-Fi), listed by "devices" after it until "disconnect" or kill-server. "-s
// SERIAL" naming neither gives "error: device 'SERIAL' not found" (exit 1) for device commands.
// version, start-server, kill-server, devices [-l], get-state, get-serialno, forward (add,
// --remove, --list), push (prints "<src>: 1 file pushed."), shell (empty output; "wm size" prints
// "Physical size: 1080x2400"), tcpip N, connect ADDR, disconnect [ADDR] succeed; anything else
// prints "adb: unknown command" and exits 1. Forwards are remembered across calls in the file
// fake_adb.forwards beside the fake adb ("SERIAL tcp:PORT REMOTE" lines, as "forward --list"
// prints them, under the serial the forward was made for), the connected addresses in
// fake_adb.connected; kill-server forgets both, as adb's server does.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string to_utf8(const wchar_t* text) {
    if (text == nullptr || *text == 0) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string env(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
    if (length == 0 || length >= 4096) return {};
    return to_utf8(buffer);
}

std::string escape_field(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
            out += hex;
        } else out.push_back(c);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        if (next == 'n') out.push_back('\n');
        else if (next == 'r') out.push_back('\r');
        else if (next == 't') out.push_back('\t');
        else if (next == '\\') out.push_back('\\');
        else if (next == 'x' && i + 2 < text.size() + 0 && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

bool glob_match(const char* pattern, const char* text) {
    // Iterative match with one backtrack point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

// Several fake adb processes may run at once: one at a time appends to the log or updates the
// counts of limited rules.
class SharedLock {
public:
    SharedLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\zandrel-fake-adb")) {
        if (mutex_ != nullptr) WaitForSingleObject(mutex_, 10000);
    }
    ~SharedLock() {
        if (mutex_ == nullptr) return;
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    HANDLE mutex_;
};

void append_log(const std::string& line) {
    const std::string path = env(L"ZANDREL_FAKE_ADB_LOG");
    if (path.empty()) return;
    SharedLock lock;
    HANDLE file = CreateFileW(to_wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
}

void write_to(DWORD which, const std::string& text) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string stdin_state() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return "none";
    char byte = 0;
    DWORD got = 0;
    if (GetFileType(input) == FILE_TYPE_CHAR) {
        // The NUL device is a character device that reads as empty.
        if (!ReadFile(input, &byte, 1, &got, nullptr)) return "error";
        return got == 0 ? "eof" : "data";
    }
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return "eof";  // writer gone
        return available > 0 ? "data" : "error";  // an open pipe with nothing in it would block
    }
    if (!ReadFile(input, &byte, 1, &got, nullptr)) return "error";
    return got == 0 ? "eof" : "data";
}

struct Answer {
    struct Piece {
        DWORD stream;
        std::string text;
    };
    std::vector<Piece> pieces;
    int exitCode = 0;
    DWORD sleepMs = 0;
    std::string waitFor;
    std::string flood;
    unsigned long floodTimes = 0;  // 0: until a write fails
};

constexpr DWORD kWaitForPollMs = 50;
constexpr ULONGLONG kWaitForMaxMs = 600000;

void wait_for_file(const std::string& path) {
    const ULONGLONG deadline = GetTickCount64() + kWaitForMaxMs;
    while (GetFileAttributesW(to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) {
        Sleep(kWaitForPollMs);
    }
}

void write_pid(const std::string& path) {
    const std::string text = std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void spawn_self(const std::string& args) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + to_wide(args);
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

bool read_text_file(const std::string& path, std::string& text) {
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return true;
}

struct Rule {
    std::string glob;
    std::vector<std::pair<std::string, std::string>> directives;  // word, rest
    long times = -1;                                              // -1: every call
};

std::vector<Rule> parse_scenario(const std::string& text) {
    std::vector<Rule> rules;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "match") {
            rules.push_back(Rule{rest, {}, -1});
        } else if (!rules.empty() && word == "times") {
            rules.back().times = std::strtol(rest.c_str(), nullptr, 10);
        } else if (!rules.empty()) {
            rules.back().directives.emplace_back(word, rest);
        }
    }
    return rules;
}

// Counts of the rules limited by "times", kept beside the scenario as "<index> <count>" lines so
// they carry over from one fake adb process to the next. Called under the shared mutex.
bool take_limited_call(const std::string& scenarioPath, std::size_t index, long times) {
    const std::string countsPath = scenarioPath + ".counts";
    std::string text;
    read_text_file(countsPath, text);
    std::vector<long> counts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        char* after = nullptr;
        const unsigned long at = std::strtoul(line.c_str(), &after, 10);
        const long count = std::strtol(after, nullptr, 10);
        if (at < 4096) {
            if (counts.size() <= at) counts.resize(at + 1, 0);
            counts[at] = count;
        }
    }
    if (counts.size() <= index) counts.resize(index + 1, 0);
    if (counts[index] >= times) return false;
    ++counts[index];
    std::string out;
    for (std::size_t i = 0; i < counts.size(); ++i) out += std::to_string(i) + " " + std::to_string(counts[i]) + "\n";
    HANDLE file = CreateFileW(to_wide(countsPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
        CloseHandle(file);
    }
    return true;
}

void apply_directive(const std::string& word, const std::string& rest, Answer& answer) {
    if (word == "out") answer.pieces.push_back({STD_OUTPUT_HANDLE, unescape(rest)});
    else if (word == "err") answer.pieces.push_back({STD_ERROR_HANDLE, unescape(rest)});
    else if (word == "exit") answer.exitCode = std::atoi(rest.c_str());
    else if (word == "sleep") answer.sleepMs = static_cast<DWORD>(std::strtoul(rest.c_str(), nullptr, 10));
    else if (word == "wait-for") answer.waitFor = rest;
    else if (word == "flood") {
        char* text = nullptr;
        answer.floodTimes = std::strtoul(rest.c_str(), &text, 10);
        if (*text == ' ') answer.flood = unescape(text + 1);
    } else if (word == "spawn") spawn_self(rest);
    else if (word == "pid-to") write_pid(rest);
    else if (word == "report-stdin") answer.pieces.push_back({STD_OUTPUT_HANDLE, "stdin=" + stdin_state() + "\n"});
    else if (word == "report-self") {
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        answer.pieces.push_back({STD_OUTPUT_HANDLE, "self=" + to_utf8(length ? self : L"") + "\n"});
    } else if (word == "report-console") {
        answer.pieces.push_back({STD_OUTPUT_HANDLE,
                                 std::string("console=") + (GetConsoleWindow() ? "window" : "none") + "\n"});
    }
}

bool scenario_answer(const std::string& joined, Answer& answer) {
    const std::string path = env(L"ZANDREL_FAKE_ADB_SCENARIO");
    std::string text;
    if (path.empty() || !read_text_file(path, text)) return false;
    const std::vector<Rule> rules = parse_scenario(text);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules[i];
        if (!glob_match(rule.glob.c_str(), joined.c_str())) continue;
        if (rule.times >= 0) {
            SharedLock lock;
            if (!take_limited_call(path, i, rule.times)) continue;
        }
        for (const auto& [word, rest] : rule.directives) apply_directive(word, rest, answer);
        return true;
    }
    return false;
}

// A file beside the fake adb that carries state from one call to the next.
std::string beside_self(const char* name) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string path = to_utf8(length ? self : L"");
    path = path.substr(0, path.find_last_of("\\/") + 1);
    return path + name;
}

std::string forwards_path() { return beside_self("fake_adb.forwards"); }
std::string connected_path() { return beside_self("fake_adb.connected"); }

void write_text_file(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The remembered forwards without the one of this local port (all of them for an empty port),
// plus the added line when one is given. Called under the shared mutex.
void update_forwards(const std::string& localPort, const std::string& added) {
    std::string text;
    read_text_file(forwards_path(), text);
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t space = line.find(' ');
        const bool same = space != std::string::npos &&
                          line.compare(space + 1, localPort.size() + 1, localPort + " ") == 0;
        if (!line.empty() && !localPort.empty() && !same) out += line + "\n";
    }
    if (!added.empty()) out += added + "\n";
    write_text_file(forwards_path(), out);
}

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// The addresses "connect" reached, in the order connected. Called under the shared mutex.
std::vector<std::string> connected_addresses() {
    std::string text;
    read_text_file(connected_path(), text);
    return text_lines(text);
}

void write_connected(const std::vector<std::string>& addresses) {
    std::string text;
    for (const std::string& address : addresses) text += address + "\n";
    write_text_file(connected_path(), text);
}

void builtin_answer(std::vector<std::string> args, Answer& answer) {
    std::string phone = env(L"ZANDREL_FAKE_ADB_SERIAL");
    if (phone.empty()) phone = "R58M123";
    std::string serial;
    if (args.size() >= 2 && args[0] == "-s") {
        serial = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    const auto out = [&](const std::string& text) { answer.pieces.push_back({STD_OUTPUT_HANDLE, text}); };
    const auto fail = [&](const std::string& text) {
        answer.pieces.push_back({STD_ERROR_HANDLE, text});
        answer.exitCode = 1;
    };
    if (args.empty()) return fail("adb: no command\n");
    const std::string& command = args[0];
    if (command == "version") {
        out("Android Debug Bridge version 1.0.41\nVersion 34.0.5-fake\nInstalled as fake_adb\n");
        return;
    }
    if (command == "start-server") return;
    if (command == "kill-server") {
        SharedLock lock;
        update_forwards("", "");
        write_connected({});
        return;
    }
    SharedLock lock;
    const std::vector<std::string> connected = connected_addresses();
    if (command == "devices") {
        std::string list = "List of devices attached\n" + phone + "\tdevice\n";
        for (const std::string& address : connected) list += address + "\tdevice\n";
        out(list + "\n");
        return;
    }
    if (command == "connect" && args.size() >= 2) {
        for (const std::string& address : connected) {
            if (address == args[1]) return out("already connected to " + args[1] + "\n");
        }
        std::vector<std::string> more = connected;
        more.push_back(args[1]);
        write_connected(more);
        return out("connected to " + args[1] + "\n");
    }
    if (command == "disconnect") {
        std::vector<std::string> left;
        for (const std::string& address : connected) {
            if (args.size() >= 2 && address != args[1]) left.push_back(address);
        }
        write_connected(left);
        return out(args.size() >= 2 ? "disconnected " + args[1] + "\n" : "disconnected everything\n");
    }
    if (command == "forward" && args.size() >= 2 && args[1] == "--list") {
        std::string text;
        read_text_file(forwards_path(), text);
        return out(text);
    }
    const bool deviceCommand = command == "get-state" || command == "get-serialno" || command == "forward" ||
                               command == "push" || command == "shell" || command == "tcpip";
    if (!deviceCommand) return fail("adb: unknown command " + command + "\n");
    bool known = serial.empty() || serial == phone;
    for (const std::string& address : connected) known = known || serial == address;
    if (!known) return fail("error: device '" + serial + "' not found\n");
    const std::string device = serial.empty() ? phone : serial;
    if (command == "get-state") return out("device\n");
    if (command == "get-serialno") return out(device + "\n");
    if (command == "forward" && args.size() >= 3 && args[1] == "--remove") {
        update_forwards(args[2], "");
        return;
    }
    if (command == "forward" && args.size() >= 3) {
        update_forwards(args[1], device + " " + args[1] + " " + args[2]);
        return;
    }
    if (command == "push" && args.size() >= 3) {
        const std::string phoneDir = env(L"ZANDREL_FAKE_ADB_PHONE_DIR");
        if (!phoneDir.empty()) {
            const std::string& remote = args[2];
            const std::string name = remote.substr(remote.find_last_of('/') + 1);
            if (!CopyFileW(to_wide(args[1]).c_str(), to_wide(phoneDir + "\\" + name).c_str(), FALSE)) {
                return fail("adb: error: cannot stat '" + args[1] + "': No such file or directory\n");
            }
        }
        return out(args[1] + ": 1 file pushed, 0 skipped.\n");
    }
    if (command == "tcpip" && args.size() >= 2) return out("restarting in TCP mode port: " + args[1] + "\n");
    if (command == "shell" && args.size() >= 3 && args[1] == "wm" && args[2] == "size") {
        return out("Physical size: 1080x2400\n");
    }
    if (command == "shell" && args.size() == 2 && args[1] == "wm size") return out("Physical size: 1080x2400\n");
}

}  // namespace

int main() {
    const wchar_t* raw = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(raw, &argc);
    std::vector<std::string> args;
    for (int i = 1; argv != nullptr && i < argc; ++i) args.push_back(to_utf8(argv[i]));
    if (argv != nullptr) LocalFree(argv);

    std::string line = escape_field(to_utf8(raw));
    std::string joined;
    for (const std::string& arg : args) {
        line += "\t" + escape_field(arg);
        joined += (joined.empty() ? "" : " ") + arg;
    }
    append_log(line + "\n");

    Answer answer;
    if (!scenario_answer(joined, answer)) {
        answer = Answer{};
        builtin_answer(args, answer);
    }
    if (answer.sleepMs > 0) Sleep(answer.sleepMs);
    if (!answer.waitFor.empty()) wait_for_file(answer.waitFor);
    for (const Answer::Piece& piece : answer.pieces) write_to(piece.stream, piece.text);
    if (!answer.flood.empty()) {
        HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD written = 0;
        for (unsigned long i = 0; answer.floodTimes == 0 || i < answer.floodTimes; ++i) {
            if (!WriteFile(output, answer.flood.data(), static_cast<DWORD>(answer.flood.size()), &written, nullptr))
                break;
        }
    }
    return answer.exitCode;
}
