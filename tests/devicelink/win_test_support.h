/*
 * Wraps the Win32 calls the tests need so that they can work with UTF-8 strings; paths and names
 * are widened before a call and narrowed after it. Most failures come back as false or an empty
 * value instead of an exception, so the test itself has to assert on them. A typical test makes a
 * work folder, sets the environment, runs a command line and then turns the log of the fake adb
 * back into argument lists.
 */
#pragma once
// Helpers of the Wine tests: a fresh work folder, files, environment, the fake adb's log, and
// running a program until Wine has started it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/command_runner.h"
#include "devicelink/win32_text.h"

namespace wintest {

// Wine now and then loses a new process before its start has completed (more often on a loaded
// machine); CreateProcess then fails with ERROR_INTERNAL_ERROR although the program and its
// command line are fine, and the program never ran. A test that runs a program to see what it
// does starts it again then, a few times; any other result is returned as it came.
inline constexpr unsigned long kWineLostStartError = 1359;  // ERROR_INTERNAL_ERROR
inline constexpr int kStartAttempts = 4;

inline CommandResult run_until_started(const std::string& commandLine) {
    // The result is compared with the text for this one error, so both the exit code of -1 and the
    // exact output must match before a retry. A program that ran and failed is therefore returned
    // at once and is not run twice.
    const std::string lostStart = create_process_failure_text(kWineLostStartError);
    CommandResult result;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        result = run_captured_command(commandLine);
        if (result.exitCode != -1 || result.output != lostStart) break;
        // The pause follows each lost start, the last one included, so four lost starts add about
        // 400 ms before the final result is returned.
        Sleep(100);
    }
    return result;
}

// Cuts the path of the running executable at its last backslash; the result has no trailing
// separator, so callers add their own.
inline std::string module_folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::string path = narrow_utf8(std::wstring_view(buffer, length));
    return path.substr(0, path.rfind('\\'));
}

// fake_adb.exe is copied beside the test program by the build.
inline std::string fake_adb_path() { return module_folder() + "\\fake_adb.exe"; }
inline std::string probe_path() { return module_folder() + "\\devicelink_probe.exe"; }

inline bool make_folder(const std::string& path) { return CreateDirectoryW(widen_utf8(path).c_str(), nullptr) != 0; }

// FALSE turns off the fail-if-exists option, so an existing target is overwritten.
inline bool copy_file(const std::string& from, const std::string& to) {
    return CopyFileW(widen_utf8(from).c_str(), widen_utf8(to).c_str(), FALSE) != 0;
}

// True for folders as well as files, since it only asks whether the path has attributes.
inline bool exists(const std::string& path) {
    return GetFileAttributesW(widen_utf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that can't be opened gives the same empty vector as an empty file; use exists() where the
// difference matters.
inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    // Sharing for write lets a file be read while another process still holds it open for writing,
    // provided that process shares reading.
    HANDLE file = CreateFileW(widen_utf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    std::uint8_t buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

inline std::string read_text(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// With append, the file is created if missing and data goes to its end; without it, old content is
// discarded. A sharing mode of 0 makes the open fail while anyone else has the file open.
inline bool write_bytes(const std::string& path, const void* data, std::size_t size, bool append = false) {
    HANDLE file = CreateFileW(widen_utf8(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

inline bool write_text(const std::string& path, const std::string& text) {
    return write_bytes(path, text.data(), text.size());
}

// An empty value removes the variable, because a null pointer tells Windows to delete it.
inline void set_env(const char* name, const std::string& value) {
    SetEnvironmentVariableW(widen_utf8(name).c_str(), value.empty() ? nullptr : widen_utf8(value).c_str());
}

inline std::string get_env(const char* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(widen_utf8(name).c_str(), buffer, 32768);
    // A length of 0 covers both an unset and an empty variable. When the buffer is too small, the
    // call returns the size it needs instead of filling it, so such a length must not be used to
    // read the buffer.
    if (length == 0 || length >= 32768) return {};
    return narrow_utf8(std::wstring_view(buffer, length));
}

// A folder of its own under the system temporary folder, removed with everything in it at the end.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& tag) {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        std::string base = narrow_utf8(std::wstring_view(temp, length));
        static int counter = 0;
        // The temporary path already ends in a backslash. The process id keeps test programs
        // running side by side apart, and the counter separates several folders with the same tag
        // in one process.
        path_ = base + "zandrel-test-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter);
        make_folder(path_);
    }
    ~WorkFolder() { remove_tree(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

    // Works from the leaves upwards, because RemoveDirectoryW only removes an empty folder.
    static void remove_tree(const std::string& folder) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(widen_utf8(folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = narrow_utf8(found.cFileName);
                // Without this skip the recursion would enter the same folder again, or its
                // parent. The continue still runs the loop condition, so the search moves on.
                if (name == "." || name == "..") continue;
                const std::string child = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    remove_tree(child);
                } else {
                    // DeleteFileW refuses read-only files, so the attributes are reset first.
                    SetFileAttributesW(widen_utf8(child).c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(widen_utf8(child).c_str());
                }
            } while (FindNextFileW(search, &found));
            // The search has to be closed before the folder is removed, since an open handle would
            // keep it in use.
            FindClose(search);
        }
        RemoveDirectoryW(widen_utf8(folder).c_str());
    }

private:
    std::string path_;
};

// Names come in the order the file system reports them, so sort them before comparing with a fixed
// list. Subfolders are included, and a missing folder gives an empty list.
inline std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(widen_utf8(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = narrow_utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// One call of the fake adb as its log line tells it.
struct FakeAdbCall {
    std::string raw;
    std::vector<std::string> args;
};

// Turns the log's backslash escapes back into characters. A backslash at the very end stays as it
// is, and an unknown escape yields the character after it, which is also how a doubled backslash
// becomes one.
inline std::string unescape_field(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 >= field.size()) {
            out.push_back(field[i]);
            continue;
        }
        const char next = field[++i];
        if (next == 't') out.push_back('\t');
        else if (next == 'r') out.push_back('\r');
        else if (next == 'n') out.push_back('\n');
        else if (next == 'x' && i + 2 < field.size()) {
            // Setting bit 0x20 folds upper case to lower, so \x1B gives 1 * 16 + 11 = 27. The
            // digits are not validated.
            const auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
            out.push_back(static_cast<char>(hex(field[i + 1]) * 16 + hex(field[i + 2])));
            i += 2;
        } else out.push_back(next);
    }
    return out;
}

// Each line is one call, with fields separated by tabs: the first becomes raw and the rest become
// args. Lines are split before unescaping, so a tab inside an argument, logged as \t, does not
// break it in two. Two tabs in a row give an empty argument, and a last line without a newline
// still counts.
inline std::vector<FakeAdbCall> read_fake_adb_log(const std::string& path) {
    std::vector<FakeAdbCall> calls;
    const std::string text = read_text(path);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        FakeAdbCall call;
        std::size_t fieldStart = 0;
        bool first = true;
        while (true) {
            const std::size_t tab = line.find('\t', fieldStart);
            const std::string field =
                unescape_field(line.substr(fieldStart,
                                           tab == std::string::npos ? std::string::npos : tab - fieldStart));
            if (first) call.raw = field;
            else call.args.push_back(field);
            first = false;
            if (tab == std::string::npos) break;
            fieldStart = tab + 1;
        }
        calls.push_back(call);
    }
    return calls;
}

inline std::vector<std::string> words(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace wintest
