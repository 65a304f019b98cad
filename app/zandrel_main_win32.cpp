// wWinMain: the platform services and components of start-up, handed to the portable sequence.
#include <winsock2.h>
#include <windows.h>
#include <mfapi.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/shared/utf_text.h"
#include "app/startup_sequence.h"
#include "app/win32_startup_services.h"

namespace {

constexpr wchar_t kFailureCaption[] = L"Zandrel";
constexpr ULONG kMediaFoundationVersion = 0x20070;

// An auto-reset event lets one waiter through per signal, and signals raised before anyone waits
// merge into one. A waiter therefore has to take all the work it finds, not one item per wake-up.
// If creation fails, the handle stays null: signal() then does nothing and native_handle() returns
// null.
class Win32FrameReadyEvent : public FrameReadyEvent {
public:
    Win32FrameReadyEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Win32FrameReadyEvent() override {
        if (handle_) CloseHandle(handle_);
    }
    void signal() override {
        if (handle_) SetEvent(handle_);
    }
    // The handle is lent, not given: the destructor closes it, so this object must outlive every
    // wait on it.
    void* native_handle() override { return handle_; }

private:
    HANDLE handle_;
};

// Each status line in UTF-8 on the debugger output, where a log (or a whole-program test) reads it.
class DebugOutputStatusLines : public StatusLineSink {
public:
    void write(const std::u16string& text) override {
        const std::string line = "[zandrel] status " + utf16_to_utf8(text) + "\n";
        OutputDebugStringA(line.c_str());
    }
};

// Holds nothing but the instance handle; the start and stop calls act on process-wide state, so
// their pairing is left to the caller.
class Win32StartupPlatform : public StartupPlatform {
public:
    explicit Win32StartupPlatform(HINSTANCE instance) : instance_(instance) {}

    bool start_winsock() override {
        WSADATA data;
        // WSAStartup returns zero on success and an error code otherwise. Only a successful start
        // may be balanced by stop_winsock().
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    void stop_winsock() override { WSACleanup(); }
    void show_startup_notice() override { startup_services::show_startup_notice(instance_); }
    bool start_media_foundation() override { return SUCCEEDED(MFStartup(kMediaFoundationVersion, MFSTARTUP_FULL)); }
    void stop_media_foundation() override { MFShutdown(); }

    void show_failure(StartupFailure failure) override {
        // The window and Direct3D text is the default, so a failure value that neither test below
        // matches also shows it.
        const wchar_t* text = L"窗口或 Direct3D 11 初始化失败。";
        if (failure == StartupFailure::Winsock) text = L"Winsock 2.2 启动失败。";
        if (failure == StartupFailure::MediaFoundation) text = L"Media Foundation 启动失败。";
        MessageBoxW(nullptr, text, kFailureCaption, MB_OK | MB_ICONERROR);
    }

    std::vector<std::u16string> command_line_arguments() override {
        std::vector<std::u16string> args;
        int count = 0;
        // The result is one block holding the pointers and their strings, hence the single
        // LocalFree after the loop has copied them. On failure the caller gets an empty list,
        // without even the program name.
        LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
        if (!argv) return args;
        // The cast relies on wchar_t being 16 bits wide on Windows, so both types hold the same
        // UTF-16 units.
        for (int i = 0; i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        LocalFree(argv);
        return args;
    }

    std::string auto_pick_adb_device() override { return startup_services::auto_pick_adb_device(); }
    void set_adb_target_serial(const std::string& serial) override { startup_services::set_target_serial(serial); }
    std::unique_ptr<FrameReadyEvent> create_frame_ready_event() override {
        return std::make_unique<Win32FrameReadyEvent>();
    }
    std::unique_ptr<StatusLineSink> create_status_line_sink() override {
        return std::make_unique<DebugOutputStatusLines>();
    }

    std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState& shared,
                                                          const LaunchOptions& options) override {
        return startup_services::make_screen_receiver(shared, options);
    }
    std::unique_ptr<StreamComponent> make_audio_player(SharedViewState& shared) override {
        return startup_services::make_audio_player(shared);
    }
    std::unique_ptr<MainWindowComponent> make_main_window(SharedViewState& shared) override {
        return std::make_unique<PcMainWindow>(instance_, &shared);
    }
    std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState& shared,
                                                                 MainWindowComponent& window) override {
        // The downcast is unchecked. It holds because make_main_window() above creates a
        // PcMainWindow; another window type there would make this undefined behaviour.
        return startup_services::make_centre_region_receiver(shared, static_cast<PcMainWindow&>(window));
    }

private:
    HINSTANCE instance_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Lives on the stack for the whole run, so the sequence can use it until it returns the
    // process's exit code.
    Win32StartupPlatform platform(instance);
    return run_desktop_program(platform);
}
