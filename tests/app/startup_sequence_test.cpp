/*
 * Runs run_desktop_program against a fake platform whose parts append to one log, so a whole run
 * can be compared as a single ordered list. The program asks the platform for its streams, window,
 * event and status sink, starts them, runs the loop and then takes everything down. The fakes
 * write into storage owned by the platform object, which outlives the run and is read afterwards.
 * The chosen serial and split count are also checked through globals, which persist from one run
 * to the next.
 */
#include "app/startup_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The destructor still writes to the log, so the log must outlive the stream. Status text is set
// in both start and stop to show over which part of the run the status sink is connected.
class FakeStream : public StreamComponent {
public:
    FakeStream(Log& log, std::string name, SharedViewState& shared)
        : log_(log), name_(std::move(name)), shared_(shared) {}
    ~FakeStream() override { log_.push_back("destroy " + name_); }
    void start() override {
        log_.push_back("start " + name_);
        // Widening char by char is enough here because the names used are plain ASCII.
        shared_.set_status_text(u"started " + std::u16string(name_.begin(), name_.end()));
    }
    void stop() override {
        // Every receiver is stopped after the quit flag is set.
        log_.push_back(std::string("stop ") + name_ + (shared_.quit_requested() ? "" : " WITHOUT QUIT"));
        shared_.set_status_text(u"stopped " + std::u16string(name_.begin(), name_.end()));
    }

private:
    Log& log_;
    std::string name_;
    SharedViewState& shared_;
};

// The loop returns at once, so shutdown follows directly. The result of initialize is fixed at
// construction, which means a test must set initOk before the run.
class FakeWindow : public MainWindowComponent {
public:
    FakeWindow(Log& log, bool initOk) : log_(log), initOk_(initOk) {}
    ~FakeWindow() override { log_.push_back("destroy window"); }
    bool initialize() override {
        log_.push_back("initialize window");
        return initOk_;
    }
    int run_loop() override {
        log_.push_back("run loop");
        return 0;
    }

private:
    Log& log_;
    bool initOk_;
};

// Signals are ignored; what counts is the moment of destruction, logged as "close event".
class FakeEvent : public FrameReadyEvent {
public:
    explicit FakeEvent(Log& log) : log_(log) {}
    ~FakeEvent() override { log_.push_back("close event"); }
    void signal() override {}

private:
    Log& log_;
};

// The program owns the sink, so the lines are kept in the platform's vector, where a test can read
// them after the run.
class RecordedStatusLines : public StatusLineSink {
public:
    explicit RecordedStatusLines(std::vector<std::u16string>& lines) : lines_(lines) {}
    void write(const std::u16string& text) override { lines_.push_back(text); }

private:
    std::vector<std::u16string>& lines_;
};

// Tests set the flags, args and picked before the run and read log, failures, targetSerial and
// statusLines after it.
class FakePlatform : public StartupPlatform {
public:
    Log log;
    bool winsockOk = true, mfOk = true, initOk = true;
    // The first argument is the program name, as on a real command line, so the default means no
    // options.
    std::vector<std::u16string> args{u"zandrel.exe"};
    std::string picked = "R58M123";
    std::string targetSerial;
    std::vector<StartupFailure> failures;
    std::vector<std::u16string> statusLines;

    bool start_winsock() override {
        log.push_back("start winsock");
        return winsockOk;
    }
    void stop_winsock() override { log.push_back("stop winsock"); }
    void show_startup_notice() override { log.push_back("notice"); }
    bool start_media_foundation() override {
        log.push_back("start mf");
        return mfOk;
    }
    void stop_media_foundation() override { log.push_back("stop mf"); }
    void show_failure(StartupFailure f) override {
        // The kind of failure is kept apart from the log, which records only when the box
        // appeared.
        failures.push_back(f);
        log.push_back("error box");
    }
    std::vector<std::u16string> command_line_arguments() override { return args; }
    std::string auto_pick_adb_device() override {
        log.push_back("auto pick");
        return picked;
    }
    void set_adb_target_serial(const std::string& s) override {
        targetSerial = s;
        log.push_back("target " + s);
    }
    std::unique_ptr<FrameReadyEvent> create_frame_ready_event() override {
        log.push_back("create event");
        return std::make_unique<FakeEvent>(log);
    }
    std::unique_ptr<StatusLineSink> create_status_line_sink() override {
        // Creating the sink is not logged, so the expected lists do not fix its place.
        return std::make_unique<RecordedStatusLines>(statusLines);
    }
    std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState& s, const LaunchOptions&) override {
        // Making a stream leaves no log entry either; it first shows up when started.
        return std::make_unique<FakeStream>(log, "screen", s);
    }
    std::unique_ptr<StreamComponent> make_audio_player(SharedViewState& s) override {
        return std::make_unique<FakeStream>(log, "audio", s);
    }
    std::unique_ptr<MainWindowComponent> make_main_window(SharedViewState&) override {
        return std::make_unique<FakeWindow>(log, initOk);
    }
    std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState& s, MainWindowComponent&) override {
        return std::make_unique<FakeStream>(log, "centre", s);
    }
};

// Streams stop in the reverse of their start order, and the event closes only after the last stop,
// so no running stream is left with a closed event. Media Foundation and Winsock stop before the
// components are destroyed, so a component must finish its work with them in stop and not in its
// destructor. A stop before the quit flag would add " WITHOUT QUIT" to its entry and fail the
// comparison.
TEST(StartupSequence, RunsAndShutsDownInOrder) {
    FakePlatform p;
    EXPECT_EQ(run_desktop_program(p), 0);
    EXPECT_EQ(p.log, (Log{"start winsock", "notice",       "start mf",       "auto pick",         "target R58M123",
                          "create event",  "start screen", "start audio",    "initialize window", "start centre",
                          "run loop",      "stop centre",  "stop audio",     "stop screen",       "close event",
                          "stop mf",       "stop winsock", "destroy centre", "destroy window",    "destroy audio",
                          "destroy screen"}));
    EXPECT_TRUE(p.failures.empty());
    EXPECT_EQ(g_startupSerial, "R58M123");
}

// The sink must be attached before the first start and stay attached through the last stop. All
// six texts differ, so none is dropped as a repeat.
TEST(StartupSequence, WhatTheStreamsShowFromTheirStartToTheirStopReachesTheStatusLines) {
    FakePlatform p;
    EXPECT_EQ(run_desktop_program(p), 0);
    EXPECT_EQ(p.statusLines, (std::vector<std::u16string>{u"started screen", u"started audio", u"started centre",
                                                          u"stopped centre", u"stopped audio", u"stopped screen"}));
}

// The centre stream is never started and the loop is never entered, so only audio and screen are
// stopped. The error box comes after the platform has been shut down but before the components are
// destroyed. On this path the event closes last, after the streams are gone, unlike in a normal
// run.
TEST(StartupSequence, FailedInitializationStopsEverythingAndExitsWithOne) {
    FakePlatform p;
    p.initOk = false;
    EXPECT_EQ(run_desktop_program(p), 1);
    EXPECT_EQ(p.log,
              (Log{"start winsock", "notice", "start mf", "auto pick", "target R58M123", "create event", "start screen",
                   "start audio", "initialize window", "stop audio", "stop screen", "stop mf", "stop winsock",
                   "error box", "destroy window", "destroy audio", "destroy screen", "close event"}));
    ASSERT_EQ(p.failures.size(), 1u);
    EXPECT_EQ(p.failures[0], StartupFailure::Initialization);
}

// Only what was started is stopped. A Winsock failure leaves nothing to undo and comes before the
// notice; a Media Foundation failure undoes Winsock alone, and then shows its box.
TEST(StartupSequence, PlatformFailuresShowOneBoxEach) {
    FakePlatform ws;
    ws.winsockOk = false;
    EXPECT_EQ(run_desktop_program(ws), 1);
    EXPECT_EQ(ws.log, (Log{"start winsock", "error box"}));

    FakePlatform mf;
    mf.mfOk = false;
    EXPECT_EQ(run_desktop_program(mf), 1);
    EXPECT_EQ(mf.log, (Log{"start winsock", "notice", "start mf", "stop winsock", "error box"}));
    EXPECT_EQ(mf.failures, (std::vector<StartupFailure>{StartupFailure::MediaFoundation}));
}

// A given serial goes to the target as it stands, port included, and the device list is not
// consulted.
TEST(StartupSequence, SerialOnTheCommandLineSkipsTheAutomaticChoice) {
    FakePlatform p;
    p.args = {u"zandrel.exe", u"--serial", u"192.168.1.23:5555", u"--split", u"30"};
    EXPECT_EQ(run_desktop_program(p), 0);
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "auto pick"), 0);
    EXPECT_EQ(p.targetSerial, "192.168.1.23:5555");
    EXPECT_EQ(g_defaultSplitCount, 7);  // 30 is outside 2..24 and ignored
}

// Trimming has to happen before the value is handed out, otherwise the global and the target could
// name different devices. Both the blanks and the tab are removed.
TEST(StartupSequence, SerialOnTheCommandLineIsTrimmedOnceForEveryUser) {
    FakePlatform p;
    p.args = {u"zandrel.exe", u"--serial", u"  X9 \t"};
    EXPECT_EQ(run_desktop_program(p), 0);
    EXPECT_EQ(g_startupSerial, "X9");  // what the main window hands the daemon link
    EXPECT_EQ(p.targetSerial, "X9");   // what the streams address
}

// Three blanks trim to an empty string, which counts as no serial given, so the picked one is
// used.
TEST(StartupSequence, BlankSerialOnTheCommandLineMeansTheAutomaticChoice) {
    FakePlatform p;
    p.picked = "R58M123";
    p.args = {u"zandrel.exe", u"--serial", u"   "};
    EXPECT_EQ(run_desktop_program(p), 0);
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "auto pick"), 1);
    EXPECT_EQ(g_startupSerial, "R58M123");
}

// Having no device is not a failure: the program still runs and exits with 0, but the target
// setter must not be called with an empty serial. The global must also end up empty, even if an
// earlier run in the same process left a serial there.
TEST(StartupSequence, NoDeviceLeavesTheTargetUnset) {
    FakePlatform p;
    p.picked = "";
    p.args = {u"zandrel.exe", u"--split", u"12"};
    EXPECT_EQ(run_desktop_program(p), 0);
    // Searching backwards from position 0 can match only at the start, so this counts entries that
    // begin with "target", whatever serial follows.
    EXPECT_EQ(std::count_if(p.log.begin(), p.log.end(), [](const std::string& s) { return s.rfind("target", 0) == 0; }),
              0);
    // 12 lies within 2..24 and is accepted, so the option works without a serial beside it.
    EXPECT_EQ(g_defaultSplitCount, 12);
    EXPECT_EQ(g_startupSerial, "");
}

}  // namespace
