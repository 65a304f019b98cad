#pragma once
// Direct work on the phone over the mirror window: a left-button drag on the picture is a touch,
// keys no mapping takes go to the phone, the wheel becomes notches. It also holds the geometry
// that turns a point of the picture into millionths of the phone's content (the picture may carry
// bars around it), and tells the daemon the picture's size and rotation when they change.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/shared/touch_slot_range.h"
#include "mapping/daemonlink/held_touch_frames.h"
#include "mapping/daemonlink/input_daemon_client.h"

// What the direct touch input asks of the mirror window and the process. The Win32 edge is the
// real one; tests hand in a fake. Window handles travel as plain pointers (an HWND converts).
class DirectTouchWindow {
public:
    virtual ~DirectTouchWindow() = default;
    virtual bool is_window(void* window) = 0;
    virtual bool client_size(void* window, std::int32_t& width, std::int32_t& height) = 0;
    virtual void set_focus(void* window) = 0;
    virtual void set_capture(void* window) = 0;
    // Releases the mouse capture only when this window holds it.
    virtual void release_capture(void* window) = 0;
    // An environment variable's value; false when it is not set. The process's own environment
    // unless a test hands in another.
    virtual bool read_environment(const char* name, std::string& value);
    // Wakes the thread that owns the window from another thread (a deployment that has ended), so
    // its loop takes the outcome over without polling for it. Called on the deployment's thread.
    virtual void wake(void*) {}
};

inline constexpr const char* kAndroidScreenVariable = "ZANDREL_ANDROID_SCREEN";
// The status line while the link is up but the phone's screen size is not known: touches are then
// mapped onto the picture as a whole.
inline constexpr std::u16string_view kPhoneSizeUnknownStatus =
    u"tessil：已连接，手机屏幕尺寸未知，触点暂按整个画面映射";
// A link that came up without the phone's screen size asks for it again (two adb runs) a second
// after it came up, then on an interval doubling to 16 s: a phone that never answers costs four
// asks a minute at most once the interval is at its longest.
inline constexpr std::int64_t kPhoneSizeFirstRetryNs = 1'000'000'000;
inline constexpr std::int64_t kPhoneSizeLongestRetryNs = 16'000'000'000;
// How long a stop lets the daemon forward's removal run before ending it: a working adb needs a
// fraction of it, and the window is gone within a second or two of Esc whatever adb does.
inline constexpr int kStopAdbBudgetMs = 1000;

// The first position holding a digit at which two positive numbers "WxH" can be read (scanf's
// "%dx%d" rules: blanks and a sign allowed before each number); false when there is none.
bool parse_android_screen_variable(std::string_view value, std::int32_t& width, std::int32_t& height);

// Where the phone's content lies inside a picture.
struct ContentRect {
    double left = 0;
    double top = 0;
    double width = 1;
    double height = 1;
};

// The phone's aspect turned like the picture, fitted into a picture of fw x fh (both above 1).
ContentRect content_rect_for(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t phoneWidth,
                             std::int32_t phoneHeight);

// Nearest integer, halves away from zero.
std::int64_t round_half_away(double value);

class PcDirectTouchInput {
public:
    // The platform's window calls and a client over the platform's runner, sockets and host.
    PcDirectTouchInput();
    PcDirectTouchInput(DirectTouchWindow& window, CommandRunner& runner, InputDaemonTransport& transport,
                       InputDaemonHost& host, DevicePresence* presence = nullptr);
    ~PcDirectTouchInput();
    PcDirectTouchInput(const PcDirectTouchInput&) = delete;
    PcDirectTouchInput& operator=(const PcDirectTouchInput&) = delete;

    // Deploys and connects the daemon (blocks the calling thread for the whole deployment).
    bool start(void* window, const InputDaemonConfig& config);
    // The same deployment on a thread of its own: lifts what this input holds, then returns at
    // once; false (nothing started) when the window is not valid. Until finish_start has taken
    // the outcome over, the link counts as down and nothing is sent.
    bool begin_start(void* window, const InputDaemonConfig& config);
    bool start_in_progress() const { return starting_; }
    // While the link is up without the phone's screen size, asks for it again on a thread of its
    // own (kPhoneSizeFirstRetryNs after the link came up or the last ask ended, the interval
    // doubling up to kPhoneSizeLongestRetryNs). Called on the window's thread on every pass with
    // its clock; true when a size learned there has just been taken over (the status line
    // changes). A start or stop ends an ask under way, its adb run included.
    bool refresh_phone_size(std::int64_t nowNs);
    bool phone_size_query_running() const { return sizeQuerying_; }
    bool phone_size_known() const { return phoneSizeKnown_; }
    // Once the deployment's thread has ended: takes its outcome over on the calling thread and
    // returns true, with connected telling whether the link is up. False while it still runs
    // (or when none was begun).
    bool finish_start(bool& connected);
    // The running deployment gives up: the adb step under way is ended (with everything it
    // started) and no further step runs; finish_start still reports its end.
    void cancel_start() { client_.cancel_connect(); }
    // Lifts the mouse touch and closes the daemon link (a running deployment is given up, its adb
    // step under way ended, and its thread waited for first). The forward's removal gets
    // kStopAdbBudgetMs at most; until the next start, nothing here runs adb again.
    void stop();

    // A window message at the end of the window procedure's chain; true when handled (the window
    // procedure then returns result). Message codes are Windows' own numbers.
    bool on_window_message(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::intptr_t& result);

    // Senders for the rest of the program; false without sending while the link is down. A finger
    // keeps the daemon's rotation and screen size of its press until it is lifted: the points of
    // its moves are carried into the ones the daemon was told since (F8, the picture turning).
    bool send_touch_down(std::int32_t slot, std::int32_t x, std::int32_t y);
    bool send_touch_move(std::int32_t slot, std::int32_t x, std::int32_t y);
    bool send_touch_up(std::int32_t slot);
    bool send_key(std::int32_t linuxKeyCode, bool down);
    bool send_wheel(std::int32_t notches);

    // Where the presenter drew the picture (client pixels) and its pixel size.
    void set_view_transform(float x, float y, float width, float height, std::int32_t frameWidth,
                            std::int32_t frameHeight);
    // The size of each picture taken; a change of size or rotation is announced to the daemon.
    void on_frame_size(std::int32_t width, std::int32_t height);

    // Positions in millionths of the phone's content; false off the content.
    bool map_client_point(void* window, std::int32_t clientX, std::int32_t clientY, std::int32_t& x, std::int32_t& y);
    bool map_frame_pixel(double px, double py, std::int32_t frameWidth, std::int32_t frameHeight, bool strict,
                         std::int32_t& x, std::int32_t& y);
    // A point in millionths of the picture (the mapping controllers' view) onto the content.
    bool map_normalized_point(std::int32_t x, std::int32_t y, std::int32_t& outX, std::int32_t& outY);
    // The same for a finger of the mapping controllers on `slot`, in the geometry it went down in:
    // its press takes the phone's size and the picture's size of this moment (so does a move of a
    // finger not down here, as the daemon presses a slot on a move), and a size learned or a
    // picture turned while it is held counts only for the fingers pressed after. Its TouchUp, a
    // release of every touch and a start let it go.
    bool map_finger_point(std::int32_t slot, bool press, std::int32_t x, std::int32_t y, std::int32_t& outX,
                          std::int32_t& outY);
    // A length in phone pixels as millionths of the content's height.
    std::int32_t pixels_to_content_ppm(std::int32_t pixels);
    // The content's size in picture pixels for the view transform's picture (each at least 1).
    void oriented_phone_size(std::int32_t& width, std::int32_t& height);
    // The same in the geometry the finger held on `slot` went down in (this moment's when none is
    // held there), so what is counted in the content's pixels for a held finger keeps its scale
    // while the phone's size comes; false before any picture was drawn.
    bool finger_content_size(std::int32_t slot, std::int32_t& width, std::int32_t& height) const;

    bool is_connected() const { return !starting_ && client_.is_connected(); }
    // The client's status, or kPhoneSizeUnknownStatus while the link is up without the phone's size.
    std::u16string status_text() const;
    InputDaemonClient& client() { return client_; }
    const InputDaemonConfig& config() const { return config_; }
    bool mouse_touch_down() const { return mouseTouchDown_; }

private:
    // The phone's size a point is mapped with; none known counts the picture as a whole.
    struct PhoneGeometry {
        bool known = false;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    // What a controller's finger is mapped with from its press to its lift.
    struct FingerGeometry {
        PhoneGeometry phone;
        std::int32_t pictureWidth = 1;
        std::int32_t pictureHeight = 1;
    };
    // Where the picture is drawn on the window and its pixel size.
    struct PictureView {
        double x = 0;
        double y = 0;
        double width = 1;
        double height = 1;
        std::int32_t frameWidth = 1;
        std::int32_t frameHeight = 1;
    };
    // The phone's size of this moment (the environment read first when none is known yet).
    PhoneGeometry current_geometry(std::int32_t frameWidth, std::int32_t frameHeight);
    static ContentRect content_rect_in(const PhoneGeometry& geometry, std::int32_t frameWidth,
                                       std::int32_t frameHeight);
    // The content's size in picture pixels of a picture of frameWidth x frameHeight in `geometry`.
    static void content_size_in(const PhoneGeometry& geometry, std::int32_t frameWidth, std::int32_t frameHeight,
                                std::int32_t& width, std::int32_t& height);
    // Where the picture is on the window of this moment; false when the window is gone.
    bool current_view(void* window, PictureView& view);
    // The picture pixel under a client point in `view`; false off the picture.
    static bool view_to_frame(const PictureView& view, std::int32_t clientX, std::int32_t clientY, double& px,
                              double& py);
    // The picture pixel under a client point and the picture's size; false off the picture.
    bool client_to_frame(void* window, std::int32_t clientX, std::int32_t clientY, double& px, double& py,
                         std::int32_t& frameWidth, std::int32_t& frameHeight);
    static bool map_frame_pixel_in(const PhoneGeometry& geometry, double px, double py, std::int32_t frameWidth,
                                   std::int32_t frameHeight, bool strict, std::int32_t& x, std::int32_t& y);
    // map_normalized_point in `geometry` (null: this moment's), which `used` is told.
    bool map_normalized_in(const FingerGeometry* geometry, std::int32_t x, std::int32_t y, std::int32_t& outX,
                           std::int32_t& outY, FingerGeometry* used);
    // The rotation and screen size the daemon on this link was told last.
    DaemonTouchFrame daemon_frame() const;
    // The sends of every finger, which keep the frame each went down in.
    bool press_finger(std::int32_t slot, std::int32_t x, std::int32_t y);
    bool move_finger(std::int32_t slot, std::int32_t x, std::int32_t y);
    bool lift_finger(std::int32_t slot);
    void forget_finger_geometries();
    void lift_mouse_touch();
    // Key-ups for the keys this input pressed on the phone: a key whose release goes to another
    // window, or comes after the link closed, would stay down on the phone and repeat there.
    void release_held_keys();
    void move_mouse_touch(void* window, std::int32_t clientX, std::int32_t clientY);
    void switch_landscape_rotation();
    bool read_environment_phone_size(std::int32_t& width, std::int32_t& height);
    // The environment, else adb (the deployment's thread only).
    bool read_phone_size(const InputDaemonConfig& config, std::int32_t& width, std::int32_t& height);
    void join_start();
    void resolve_phone_size_lazily(std::int32_t frameWidth, std::int32_t frameHeight);
    void picture_size(std::int32_t& width, std::int32_t& height) const;
    std::int32_t rotation_for(std::int32_t width, std::int32_t height) const;
    // Tells a new link the picture on the window (it keeps its size and place across links).
    void announce_picture_to_new_link();
    // The next ask is due the current wait after nowNs; the wait after it is twice as long, up to
    // kPhoneSizeLongestRetryNs.
    void arm_phone_size_retry(std::int64_t nowNs);
    void begin_phone_size_query();
    // Ends an ask under way (its adb run too) and forgets when the next one was due.
    void end_phone_size_query();

    DirectTouchWindow& window_;
    InputDaemonClient client_;
    InputDaemonConfig config_;
    void* windowHandle_ = nullptr;
    // The window a lost link wakes (read on the link's watch thread).
    std::atomic<void*> wakeWindow_{nullptr};
    // The F8 choice of landscape rotation, kept across reconnects (-1: none made).
    std::int32_t chosenLandscapeRotation_ = -1;

    bool mouseTouchDown_ = false;
    std::array<bool, 256> keysDown_{};
    std::int32_t lastX_ = -1;
    std::int32_t lastY_ = -1;
    std::int32_t announcedWidth_ = 0;
    std::int32_t announcedHeight_ = 0;
    std::int32_t announcedRotation_ = -1;
    bool viewValid_ = false;
    // Where the presenter drew the picture last (the single-precision values it handed).
    PictureView view_{0, 0, 1, 1, 1920, 1080};
    // What the window shows outlives a deployment; the phone's size is the one its deployment
    // learned (from the environment or adb), or one a later ask learned, or the environment read
    // at the first use of the geometry. Never the picture's own size: while it is not known the
    // picture as a whole counts as the content.
    bool phoneSizeKnown_ = false;
    std::int32_t phoneWidth_ = 0;
    std::int32_t phoneHeight_ = 0;
    // The geometry each finger held went down in: a size learned or a picture turned meanwhile
    // would move it by the bars' width or across the screen (a joystick walking the wrong way, a
    // look drag flicking).
    std::array<std::optional<FingerGeometry>, kPcTouchSlotCount> fingerGeometry_{};
    PhoneGeometry mouseGeometry_;
    PictureView mouseView_;
    // The daemon's frame each finger on the link went down in.
    HeldTouchFrames touchFrames_;

    // The deployment's thread. starting_ belongs to the calling thread; the outcome is written by
    // the deployment's thread before it sets startDone_ and read only after that.
    struct StartOutcome {
        bool connected = false;
        bool phoneSizeKnown = false;
        std::int32_t phoneWidth = 0;
        std::int32_t phoneHeight = 0;
    };
    std::thread startThread_;
    std::atomic<bool> startDone_{false};
    bool starting_ = false;
    StartOutcome outcome_;

    // The asks for the size after the link came up without it. sizeQuerying_ belongs to the
    // calling thread; sizeWidth_ and sizeHeight_ are written by the ask's thread before it sets
    // sizeDone_ and read only after that.
    std::thread sizeThread_;
    std::atomic<bool> sizeDone_{false};
    std::atomic<bool> sizeCancel_{false};
    bool sizeQuerying_ = false;
    std::int32_t sizeWidth_ = 0;
    std::int32_t sizeHeight_ = 0;
    bool sizeRetryArmed_ = false;
    std::int64_t sizeRetryDueNs_ = 0;
    std::int64_t sizeRetryWaitNs_ = kPhoneSizeFirstRetryNs;
};

// The Win32 window calls (IsWindow, GetClientRect, SetFocus, SetCapture, GetCapture, ...); on other
// builds one where no window exists.
DirectTouchWindow& platform_direct_touch_window();
