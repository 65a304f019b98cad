// The Win32 file system of the bundle reader, extractor and locator (wide calls, UTF-8 paths).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "devicelink/bundle_file_system.h"
#include "devicelink/win32_text.h"

namespace {

// Upper bound for the buffer growth in executable_path: Windows paths reach 32767 characters, plus
// the terminator. Doubling from 260 passes 520, 1040 and so on up to 33280, the first size at or
// above the bound and the last one tried.
constexpr DWORD kLongestPath = 32768;

class Win32ReadFile final : public BundleReadFile {
public:
    explicit Win32ReadFile(HANDLE handle) : handle_(handle) {}
    ~Win32ReadFile() override { CloseHandle(handle_); }
    bool size(std::uint64_t& bytes) override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_, &size) || size.QuadPart < 0) return false;
        bytes = static_cast<std::uint64_t>(size.QuadPart);
        return true;
    }
    bool seek(std::uint64_t offset) override {
        // The Win32 offset is signed, so a larger value would turn negative in the cast below.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
        LARGE_INTEGER target{};
        target.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(handle_, target, nullptr, FILE_BEGIN) != 0;
    }
    std::size_t read(std::uint8_t* buffer, std::size_t count) override {
        std::size_t total = 0;
        while (total < count) {
            // ReadFile takes a 32-bit count while size_t may be 64 bits wide, so 2.5 GiB is asked
            // for as 1, 1 and 0.5 GiB.
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
            DWORD got = 0;
            // Success with zero bytes is how ReadFile reports the end of the file; without that
            // test the loop would never finish. An error in a later step still returns what the
            // earlier steps read.
            if (!ReadFile(handle_, buffer + total, ask, &got, nullptr) || got == 0) break;
            total += got;
        }
        return total;
    }

private:
    HANDLE handle_;
};

class Win32WriteFile final : public BundleWriteFile {
public:
    explicit Win32WriteFile(HANDLE handle) : handle_(handle) {}
    ~Win32WriteFile() override { close(); }
    std::size_t write(const std::uint8_t* buffer, std::size_t count) override {
        std::size_t total = 0;
        while (total < count) {
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
            DWORD put = 0;
            if (!WriteFile(handle_, buffer + total, ask, &put, nullptr) || put == 0) break;
            total += put;
        }
        return total;
    }
    bool close() override {
        // The destructor calls this as well, so the handle doubles as the closed flag: after an
        // explicit close, a handle value that Windows has since reused is not closed by mistake.
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const bool ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle_;
};

class Win32BundleFileSystem final : public BundleFileSystem {
public:
    std::string executable_path() override {
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) return {};
            // A path that does not fit is cut and the returned length equals the buffer size, so
            // only a smaller length proves it complete.
            if (length < buffer.size()) return narrow_utf8(std::wstring_view(buffer.data(), length));
            if (buffer.size() >= kLongestPath) return {};
            buffer.resize(buffer.size() * 2);
        }
    }
    std::string temp_directory() override {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        // A length above MAX_PATH is the size the call would have needed, not the length of a path
        // in the buffer.
        if (length == 0 || length > MAX_PATH) return {};
        return narrow_utf8(std::wstring_view(buffer, length));
    }
    PathKind path_kind(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(widen_utf8(path).c_str());
        // Every failure of the query ends here, so a path whose attributes cannot be read counts
        // as Missing too.
        if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
    }
    bool file_size(const std::string& path, std::uint64_t& bytes) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(widen_utf8(path).c_str(), GetFileExInfoStandard, &data)) return false;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High
        // 1 and low 5 give 4294967301.
        bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return true;
    }
    std::unique_ptr<BundleReadFile> open_read(const std::string& path) override {
        HANDLE handle = CreateFileW(widen_utf8(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32ReadFile>(handle);
    }
    std::unique_ptr<BundleWriteFile> create_new(const std::string& path) override {
        // CREATE_NEW checks and creates in one step, so two processes cannot both get the same
        // name. Share mode 0 keeps other opens out, so the file must be closed before replace_file
        // can move it.
        HANDLE handle = CreateFileW(widen_utf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32WriteFile>(handle);
    }
    bool create_directory(const std::string& path) override {
        // Also false when the directory already exists, and missing parent folders are not
        // created.
        return CreateDirectoryW(widen_utf8(path).c_str(), nullptr) != 0;
    }
    bool replace_file(const std::string& from, const std::string& to) override {
        // Without a flag that allows copying, a move to another volume fails, so both paths must
        // be on the same one.
        return MoveFileExW(widen_utf8(from).c_str(), widen_utf8(to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    void remove_file(const std::string& path) override { DeleteFileW(widen_utf8(path).c_str()); }
    std::uint32_t process_id() override { return GetCurrentProcessId(); }
};

}  // namespace

BundleFileSystem& platform_bundle_file_system() {
    static Win32BundleFileSystem fs;
    return fs;
}
