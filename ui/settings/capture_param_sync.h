#pragma once
// Sending the capture-service parameter lines on the connections the receivers hold, the three
// apply actions of the settings window, and the automatic re-send after a connection comes up.
// Everything runs on the main thread; the socket handles are used under socketMutex for the whole
// line, so a receiver cannot replace a handle in the middle of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/shared/shared_view_state.h"
#include "mapping/profile/app_settings.h"

// One socket send call: bytes sent, 0 or less on failure.
using SocketSendFn = std::function<std::int64_t(SocketHandle socket, const char* data, std::size_t n)>;
// Ends both directions of a connection (the receiver that owns it sees its receive fail).
using SocketShutdownFn = std::function<void(SocketHandle socket)>;

// The program's send: all bytes, each line given at most this long, so a phone that stopped reading
// cannot hold the main thread, nor socketMutex that the receivers wait for.
inline constexpr int kCaptureLineSendTimeoutMs = 1000;
std::int64_t send_capture_line_tcp(SocketHandle socket, const char* data, std::size_t n);

// False at once for an empty text or an invalid socket; otherwise sends until every byte went,
// false as soon as one call returns 0 or less. The socket is left as it is.
bool send_all_bytes(const SocketSendFn& send, SocketHandle socket, std::string_view text);

// Which connections took the whole of a line.
struct CaptureLineChannels {
    bool control = false;
    bool video = false;  // the video connection, when it is another socket than the control one
    bool any() const { return control || video; }
};

// A line that does not go out whole (a failed or partial send, a time-out) would leave its start
// on the stream for the next line to be glued to: that connection is shut down and its shared
// handle cleared, so its receiver opens a fresh one (and the parameters go out again on it).
class CaptureParamChannel {
public:
    CaptureParamChannel(SharedViewState& shared, SocketSendFn send, SocketShutdownFn shutdown)
        : shared_(shared), send_(std::move(send)), shutdown_(std::move(shutdown)) {}

    bool send_control_line(std::string_view text);
    // On the control connection, then on the video connection when it is valid and another socket.
    CaptureLineChannels send_control_and_video_line(std::string_view text);
    bool is_control_channel_open();

private:
    // Under socketMutex.
    bool send_line_on(SocketHandle socket, std::string_view text);

    SharedViewState& shared_;
    SocketSendFn send_;
    SocketShutdownFn shutdown_;
};

// What the parameter actions need from the settings window and the main window. Every window
// operation does nothing while the window does not exist.
class CaptureParamHost {
public:
    virtual ~CaptureParamHost() = default;
    virtual bool settings_window_exists() = 0;
    virtual void read_screen_controls() = 0;
    virtual void read_roi_controls() = 0;
    virtual void read_region_type_radio() = 0;  // regionH264 from the "H.264视频" radio
    virtual void read_video_fields() = 0;       // videoMbps, videoFps, iframeMode
    virtual void refresh_slider_labels() = 0;
    virtual void refresh_video_panel() = 0;
    virtual void refresh_roi_panel() = 0;
    virtual void set_settings_status(int controlId, const std::u16string& text) = 0;
    virtual void show_information(const std::u16string& caption, const std::u16string& text) = 0;
    virtual void clear_roi_frame() = 0;
    virtual int max_encoder_cores() = 0;
};

class CaptureParamSync {
public:
    static constexpr std::int64_t kResendIntervalNs = 500'000'000;
    static constexpr std::int64_t kSlotLoadBackdateNs = 2'000'000'000;

    CaptureParamSync(AppSettings& settings, CaptureParamChannel& channel, CaptureParamHost& host,
                     std::function<std::int64_t()> steadyNowNs);

    bool send_roi_line();
    bool send_apply_line();
    bool apply_screen_params(bool userAction);
    bool apply_video_preset(bool userAction);
    bool apply_roi_strategy(bool userAction);
    // Once per run-loop pass, after the frame intake.
    void auto_sync_screen_params();

    // The parameters must go out again (switch of the adb target, lowered core count).
    void request_resend() { resendPending_ = true; }
    // After a slot load: at the very next pass, whatever the 0.5 s pacing says.
    void request_resend_now();

    bool resend_pending() const { return resendPending_; }
    bool control_seen() const { return controlSeen_; }
    std::int64_t last_sync_ns() const { return lastSyncNs_; }

private:
    AppSettings& settings_;
    CaptureParamChannel& channel_;
    CaptureParamHost& host_;
    std::function<std::int64_t()> now_;
    bool controlSeen_ = false;
    bool resendPending_ = true;
    std::int64_t lastSyncNs_;
};
