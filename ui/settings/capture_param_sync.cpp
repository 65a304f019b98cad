/*
 * Sends the text parameter lines and reports the outcome to the settings window. An apply action
 * reads the controls through the host, builds a line from the settings and passes it to the
 * channel, which sends it under the socket mutex. A failed send clears the shared socket handle,
 * which the automatic pass sees as a closed connection. That pass re-sends the screen and ROI
 * lines while resendPending_ is set, and only a complete send_apply_line clears the flag.
 */
#include "ui/settings/capture_param_sync.h"

#include <mutex>

#include "app/shared/tcp_socket.h"
#include "ui/settings/capture_params.h"
#include "ui/settings/settings_ids.h"

bool send_all_bytes(const SocketSendFn& send, SocketHandle socket, std::string_view text) {
    if (text.empty() || socket == kInvalidSocketHandle || !send) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const std::int64_t n = send(socket, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        // The count is capped at what was left, so a send function reporting 12 bytes when 10
        // remained cannot push done past the end.
        done += static_cast<std::size_t>(n) < text.size() - done ? static_cast<std::size_t>(n) : text.size() - done;
    }
    return true;
}

// Adapts an all-or-nothing send to the SocketSendFn contract: the result is n or -1, never a
// partial count.
std::int64_t send_capture_line_tcp(SocketHandle socket, const char* data, std::size_t n) {
    tcp_set_send_timeout(socket, kCaptureLineSendTimeoutMs);
    return tcp_send_all(socket, data, n) ? static_cast<std::int64_t>(n) : -1;
}

bool CaptureParamChannel::send_line_on(SocketHandle socket, std::string_view text) {
    if (socket == kInvalidSocketHandle) return false;
    if (send_all_bytes(send_, socket, text)) return true;
    if (shutdown_) shutdown_(socket);
    // Not closed here: the receiver that opened it closes it once its receive fails.
    for (SocketHandle* handle : {&shared_.controlSocket, &shared_.videoSocket}) {
        if (*handle == socket) *handle = kInvalidSocketHandle;
    }
    return false;
}

bool CaptureParamChannel::send_control_line(std::string_view text) {
    std::lock_guard<std::mutex> lock(shared_.socketMutex);
    return send_line_on(shared_.controlSocket, text);
}

CaptureLineChannels CaptureParamChannel::send_control_and_video_line(std::string_view text) {
    std::lock_guard<std::mutex> lock(shared_.socketMutex);
    // Copied before sending, since a failed control send clears the shared handles. With one
    // shared socket the copies still compare equal, so the dead socket is not tried again as
    // video.
    const SocketHandle control = shared_.controlSocket, video = shared_.videoSocket;
    CaptureLineChannels sent;
    sent.control = send_line_on(control, text);
    if (video != control) sent.video = send_line_on(video, text);
    return sent;
}

bool CaptureParamChannel::is_control_channel_open() {
    std::lock_guard<std::mutex> lock(shared_.socketMutex);
    return shared_.controlSocket != kInvalidSocketHandle;
}

// now_ is declared before lastSyncNs_ and so is ready when the start time is computed. Backdating
// by 2 s, more than the 0.5 s interval, keeps the first attempt from being held back.
CaptureParamSync::CaptureParamSync(AppSettings& settings, CaptureParamChannel& channel, CaptureParamHost& host,
                                   std::function<std::int64_t()> steadyNowNs)
    : settings_(settings),
      channel_(channel),
      host_(host),
      now_(std::move(steadyNowNs)),
      lastSyncNs_(now_() - kSlotLoadBackdateNs) {}

void CaptureParamSync::request_resend_now() {
    resendPending_ = true;
    lastSyncNs_ = now_() - kSlotLoadBackdateNs;
}

// The result covers only the first control send; the outcome of the second round, video included,
// is not reported.
bool CaptureParamSync::send_roi_line() {
    const std::string line = make_roi_line(settings_, host_.max_encoder_cores());
    const bool ok = channel_.send_control_line(line);
    // The video connection gets the strategy too; the control side thus sees it twice.
    channel_.send_control_and_video_line(line);
    return ok;
}

bool CaptureParamSync::send_apply_line() {
    const std::string line = make_apply_line(settings_, host_.max_encoder_cores());
    const bool applied = channel_.send_control_line(line);
    // Sent even when the apply line failed, because the video connection may still take it.
    const bool roi = send_roi_line();
    const bool ok = applied && roi;
    resendPending_ = !ok;
    return ok;
}

bool CaptureParamSync::apply_screen_params(bool userAction) {
    host_.read_screen_controls();
    // The ROI controls are read too, as send_apply_line also sends the ROI line.
    host_.read_roi_controls();
    const bool ok = send_apply_line();
    // Refreshed after the send, because building the lines may have clamped the stored values.
    host_.refresh_slider_labels();
    if (host_.settings_window_exists())
        host_.set_settings_status(sid::kScreenStatus, screen_params_status(settings_, host_.max_encoder_cores(), ok));
    if (userAction && !ok) host_.show_information(kSettingsWindowTitle, kScreenParamsNoConnection);
    return ok;
}

bool CaptureParamSync::apply_video_preset(bool userAction) {
    host_.read_region_type_radio();
    // With a JPEG region there is no video line to send, so this counts as success.
    if (!settings_.regionH264) {
        host_.refresh_video_panel();
        return true;
    }
    host_.read_video_fields();
    const std::string line = make_video_preset_line(settings_);
    const CaptureLineChannels sent = channel_.send_control_and_video_line(line);
    const bool ok = sent.any();
    host_.refresh_video_panel();
    host_.set_settings_status(sid::kVideoStatus, video_params_status(settings_, sent.control, sent.video));
    if (userAction && !ok) host_.show_information(kVideoParamsCaption, kVideoParamsNoConnection);
    return ok;
}

bool CaptureParamSync::apply_roi_strategy(bool userAction) {
    host_.read_roi_controls();
    const bool ok = send_roi_line();
    // The frame is cleared whether or not the line went out.
    if (!settings_.regionH264) host_.clear_roi_frame();
    host_.refresh_roi_panel();
    host_.set_settings_status(sid::kRoiStatus, roi_strategy_status(settings_, host_.max_encoder_cores(), ok));
    if (userAction && !ok) host_.show_information(kRoiStrategyCaption, kRoiStrategyNoConnection);
    return ok;
}

// Follows the control connection from pass to pass: losing it or gaining it marks the parameters
// for re-sending. On a connection already open, an attempt at 0 ms blocks a pass at 300 ms and
// lets one at 500 ms through.
void CaptureParamSync::auto_sync_screen_params() {
    if (!channel_.is_control_channel_open()) {
        if (controlSeen_) resendPending_ = true;
        controlSeen_ = false;
        return;
    }
    const bool wasSeen = controlSeen_;
    controlSeen_ = true;
    if (!wasSeen) resendPending_ = true;
    if (!resendPending_) return;
    const std::int64_t now = now_();
    // A connection that has just come up is served at once; a pending re-send on one that was
    // already open waits 0.5 s between attempts.
    if (wasSeen && now - lastSyncNs_ < kResendIntervalNs) return;
    // Stamped before the send, so failed attempts are paced as well.
    lastSyncNs_ = now;
    // What is stored goes out: slider moves the user has not applied stay in the window.
    const bool ok = send_apply_line();
    if (ok && host_.settings_window_exists()) {
        host_.refresh_slider_labels();
        host_.set_settings_status(sid::kScreenStatus, kScreenParamsAutoSynced);
    }
}
