#pragma once
// The one place where the stream threads and the main thread meet: newest picture of each stream,
// status text, statistics, the quit flag, the stream generation, the frame-ready event and the
// handles of the three capture-service connections.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/shared/frame_record.h"

// Socket handles as plain integers: Winsock's INVALID_SOCKET and a POSIX -1 both read as all ones.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocketHandle = ~static_cast<SocketHandle>(0);

// The frame-ready event: auto-reset, so one wait consumes one signal and several publishes before a
// wait leave one. The Win32 edge wraps an event handle; tests use the portable one.
class FrameReadyEvent {
public:
    virtual ~FrameReadyEvent() = default;
    virtual void signal() = 0;
    // The platform handle the run loop waits on (an event HANDLE on Windows), or null.
    virtual void* native_handle() { return nullptr; }
};

// Where every status line the program shows also goes (the debugger output on Windows), so a log
// holds what the user was told.
class StatusLineSink {
public:
    virtual ~StatusLineSink() = default;
    virtual void write(const std::u16string& text) = 0;
};

// Whether a status line the same as the one shown is written to the sink again: a stream's state,
// set anew on every attempt, is written when it changes; the answer to a user's action every time.
enum class StatusRepeat { Quiet, Written };

inline constexpr int kMaxSplitEntries = 24;

struct ScreenStreamStats {
    double receivedFps = 0;
    double publishedFps = 0;
    double presentedFps = 0;
    double bitrateMbps = 0;
    double averageFrameKb = 0;
    double averageFirstHalfKb = 0;
    double averageSecondHalfKb = 0;
};

struct RoiStreamStats {
    double decodedFps = 0;
    double bitrateMbps = 0;
    double averagePacketKb = 0;
    double droppedPerSecond = 0;
    double decodeMs = 0;
    double preMs = 0;
    double uploadMs = 0;
    double swapMs = 0;
    double pipeMs = 0;
    double writeAMs = 0;
    double writeBMs = 0;
    double totalMs = 0;
    int samples = 0;
    int mode = 0;
    int fullWidth = 0;
    int fullHeight = 0;
    int roiX = 0;
    int roiY = 0;
    int roiWidth = 0;
    int roiHeight = 0;
    int codecWidth = 0;
    int codecHeight = 0;
};

struct SplitStats {
    std::array<double, kMaxSplitEntries> partKb{};
    std::array<double, kMaxSplitEntries> senderMs{};
    std::array<int, kMaxSplitEntries> senderCpu{};
    std::array<int, kMaxSplitEntries> partValueC{};
    std::array<int, kMaxSplitEntries> partX{};
    std::array<int, kMaxSplitEntries> partY{};
    std::array<int, kMaxSplitEntries> partWidth{};
    std::array<int, kMaxSplitEntries> partHeight{};
    std::array<int, kMaxSplitEntries> sharePermille{};

    // What a disconnect leaves: everything 0, sender CPUs unknown (-1).
    void clear_for_disconnect() {
        *this = SplitStats{};
        senderCpu.fill(-1);
    }
};

enum class FrameSlot { Main, Roi };

class SharedViewState {
public:
    SharedViewState() = default;
    SharedViewState(const SharedViewState&) = delete;
    SharedViewState& operator=(const SharedViewState&) = delete;

    std::mutex frameMutex;
    FrameRecord mainFrame;
    bool mainFresh = false;
    FrameRecord roiFrame;
    bool roiFresh = false;
    std::atomic<bool> mustSyncActive{false};
    std::u16string statusText = u"connecting to android";
    std::atomic<bool> quit{false};
    ScreenStreamStats screenStats;
    RoiStreamStats roiStats;
    int partsPerFrame = 1;
    int splitEntryCount = 0;
    SplitStats split;
    int senderPartCount = 0;
    std::uint64_t generation = 0;
    // Raised by the centre-region receiver whenever its stream ends or stays quiet for a second:
    // the presenter then stops drawing the region's last picture over the live main picture.
    std::uint64_t roiGeneration = 0;
    FrameReadyEvent* frameReady = nullptr;  // set by start-up before any receiver runs
    StatusLineSink* statusLines = nullptr;  // the same
    // Picture buffers the screen receiver allocated so far (a steady stream reuses its buffers).
    std::atomic<std::uint64_t> frameBufferAllocations{0};
    // Monotonic time of the newest main-slot publish: how soon the main thread takes a picture.
    std::atomic<std::int64_t> mainPublishedNs{0};

    std::mutex socketMutex;
    SocketHandle controlSocket = kInvalidSocketHandle;
    SocketHandle videoSocket = kInvalidSocketHandle;
    // Nothing is sent on the sound's connection; it is here so that a change of adb target ends it
    // with the other two.
    SocketHandle audioSocket = kInvalidSocketHandle;

    // Sets the quit flag once; true when this call was the one that set it.
    bool request_quit() { return !quit.exchange(true); }
    bool quit_requested() const { return quit.load(); }

    // Producers: replace the slot with the newest record, mark it fresh, then signal the event.
    void publish(FrameSlot slot, FrameRecord&& record);

    // Presenter: move the record out when the slot is fresh and its sequence is not the one taken
    // last; lastTakenSequence is updated. Returns false (and leaves the slot) otherwise.
    bool take(FrameSlot slot, std::uint64_t& lastTakenSequence, FrameRecord& out);

    // Receivers on disconnect or size change, presenter on a centre-region reset.
    void clear(FrameSlot slot);

    // Every status line goes through here (never straight into statusText): kept for the presenter
    // and written to statusLines.
    void set_status_text(std::u16string text, StatusRepeat repeat = StatusRepeat::Quiet);
    std::u16string status_text();

    // Called with frameMutex held by the caller: the slot's record and fresh flag.
    FrameRecord& slot_record_locked(FrameSlot slot) { return slot == FrameSlot::Main ? mainFrame : roiFrame; }
    bool& slot_fresh_locked(FrameSlot slot) { return slot == FrameSlot::Main ? mainFresh : roiFresh; }

    void signal_frame_ready() {
        if (frameReady) frameReady->signal();
    }

private:
    // Held from the store to the sink's write, so lines reach the log in the order they were shown.
    // frameMutex is not held while the sink writes.
    std::mutex statusLineMutex_;
};
