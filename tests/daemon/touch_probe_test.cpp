/*
 * Device descriptions are built by hand and passed through the three stages of the touch probe, so
 * no real input node is needed. evaluate_touch_device turns one description into a scored
 * candidate with a coordinate range, or into nothing when the device is unsuitable.
 * choose_touch_candidate ranks the candidates, and detect_touch_range runs the whole scan over an
 * EvdevQuery, here a map from node index to description. When no device qualifies, the scan logs
 * one line and returns a fixed range with an empty path and name.
 */
#include "daemon/touch_probe.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The single-touch axes are left unset, which makes this the baseline device: other tests add axes
// to it or take one property away.
EvdevDeviceInfo goodix_mt_only() {
    EvdevDeviceInfo d;
    d.name = "Goodix Capacitive TouchScreen";
    d.direct = true;
    d.hasMtX = d.hasMtY = d.hasMtSlot = d.hasTrackingId = d.hasBtnTouch = true;
    d.mtX = {0, 1079};
    d.mtY = {0, 2399};
    return d;
}

// Both axis kinds get the same range here, so a test that asks which one wins must overwrite one
// of them afterwards.
EvdevDeviceInfo full(const std::string& name, int xmax, int ymax) {
    EvdevDeviceInfo d = goodix_mt_only();
    d.name = name;
    d.hasAbsX = d.hasAbsY = true;
    d.absX = {0, xmax};
    d.absY = {0, ymax};
    d.mtX = {0, xmax};
    d.mtY = {0, ymax};
    return d;
}

class FakeEvdev : public EvdevQuery {
public:
    bool read_device(int index, EvdevDeviceInfo& info) override {
        // Counted before the lookup, so a missing node counts as a query too.
        ++queries;
        auto it = devices.find(index);
        if (it == devices.end()) return false;
        info = it->second;
        return true;
    }
    std::map<int, EvdevDeviceInfo> devices;
    int queries = 0;
};

struct Logged {
    std::string text;
    // The returned function points back to this object, which must outlive it. Lines are joined
    // without a separator, so an expected text has to contain its own newline.
    DaemonLog log() {
        return [this](const std::string& line) { text += line; };
    }
};

}  // namespace

TEST(TouchProbe, MultiTouchOnlyScreenScores162WithItsMtRange) {
    const auto c = evaluate_touch_device("/dev/input/event3", goodix_mt_only());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->score, 162);
    EXPECT_EQ(c->range.xmax, 1079);
    EXPECT_EQ(c->range.ymax, 2399);
    EXPECT_EQ(c->name, "Goodix Capacitive TouchScreen");
}

TEST(TouchProbe, SingleTouchAxesAddTwelveAndGiveTheRange) {
    EvdevDeviceInfo d = full("Goodix Capacitive TouchScreen", 1079, 2399);
    // The multi-touch range is made different so that the result shows its source: 1079 and 2399
    // can only come from the single-touch axes. Having those axes lifts the score from 162 to 174.
    d.mtX = {0, 5000};
    d.mtY = {0, 5000};
    const auto c = evaluate_touch_device("/dev/input/event3", d);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->score, 174);
    EXPECT_EQ(c->range.xmax, 1079);
    EXPECT_EQ(c->range.ymax, 2399);
}

TEST(TouchProbe, EmptySingleTouchRangeFallsBackToMultiTouch) {
    // A range of 0..0 counts as empty although the axes are present, so the multi-touch range has
    // to be used.
    EvdevDeviceInfo d = full("ts", 0, 0);
    d.mtX = {0, 1079};
    d.mtY = {0, 2399};
    const auto c = evaluate_touch_device("/dev/input/event3", d);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->range.xmax, 1079);
    EXPECT_EQ(c->range.ymax, 2399);
}

// Most rows spoil a device that would otherwise pass in one respect, often just its name, so a row
// that fails points to its own rule. The names mix upper and lower case, as the match must not
// depend on it.
TEST(TouchProbe, RejectionTable) {
    struct Case {
        const char* why;
        EvdevDeviceInfo info;
    };
    EvdevDeviceInfo touchpad = full("ELAN Touch Panel", 4095, 4095);
    touchpad.direct = false;
    EvdevDeviceInfo noPair = goodix_mt_only();
    noPair.hasMtY = false;
    EvdevDeviceInfo emptyRange = goodix_mt_only();
    // This device has no single-touch axes to fall back on, so one bad multi-touch axis is enough
    // to reject it.
    emptyRange.mtX = {0, -1};  // a failed range query
    EvdevDeviceInfo single = full("ts", 100, 100);
    single.hasMtX = single.hasMtY = false;
    // Only x is emptied and y keeps 0..100: a range needs both axes.
    single.absX = {0, 0};
    const Case cases[] = {
        {"not direct", touchpad},
        {"virtual", full("Virtual Touch", 4095, 4095)},
        {"our own old device", full("tessil-touch", 4095, 4095)},
        {"uinput", full("UInput Touch", 4095, 4095)},
        {"power key", full("gpio-keys pwrkey", 4095, 4095)},
        {"touchpad name", full("Synaptics TouchPad", 4095, 4095)},
        {"keyboard", full("USB Keyboard", 4095, 4095)},
        {"fingerprint", full("uinput-fpc FingerPrint", 4095, 4095)},
        {"headset jack", full("mtk-headset Jack", 4095, 4095)},
        {"no position pair", noPair},
        {"empty range", emptyRange},
        {"single-touch range empty, no MT", single},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(evaluate_touch_device("/dev/input/event1", c.info)) << c.why;
    }
}

TEST(TouchProbe, RankingByScoreThenAreaThenPath) {
    Logged log;
    std::vector<TouchCandidate> list;
    list.push_back(*evaluate_touch_device("/dev/input/event1", full("a", 1079, 2399)));
    // This one beats event1 by area, about 16.8 million against 2.6 million, although event1 sorts
    // first by path. The multi-touch-only device at event0 loses despite having the first path of
    // all.
    list.push_back(*evaluate_touch_device("/dev/input/event2", full("b", 4095, 4095)));
    list.push_back(*evaluate_touch_device("/dev/input/event0", goodix_mt_only()));
    EXPECT_EQ(choose_touch_candidate(list, log.log()).path, "/dev/input/event2");

    list.clear();
    list.push_back(*evaluate_touch_device("/dev/input/event2", full("same", 1079, 2399)));
    list.push_back(*evaluate_touch_device("/dev/input/event10", full("same", 1079, 2399)));
    const TouchProbeResult r = choose_touch_candidate(list, log.log());
    EXPECT_EQ(r.path, "/dev/input/event10");  // bytewise: "1" sorts before "2"
    EXPECT_EQ(r.name, "same");
    EXPECT_TRUE(log.text.empty());
}

TEST(TouchProbe, ScansAll128NodesAndSkipsMissingOnes) {
    FakeEvdev evdev;
    evdev.devices[5] = full("Virtual Touch", 4095, 4095);
    // The last index, 127, holds the only usable device, as the one at 5 is rejected by its name.
    // A scan that stopped early or one node short would end in the fallback.
    evdev.devices[127] = goodix_mt_only();
    Logged log;
    const TouchProbeResult r = detect_touch_range(evdev, log.log());
    EXPECT_EQ(evdev.queries, 128);
    EXPECT_EQ(r.path, "/dev/input/event127");
    EXPECT_EQ(r.range.xmax, 1079);
    EXPECT_TRUE(log.text.empty());
}

TEST(TouchProbe, NoCandidateGivesTheFallbackRangeAndItsLine) {
    FakeEvdev evdev;
    Logged log;
    const TouchProbeResult r = detect_touch_range(evdev, log.log());
    EXPECT_EQ(log.text, "tessild: touch probe failed, fallback raw old-default 0..19040,0..30400\n");
    EXPECT_EQ(r.range.xmin, 0);
    EXPECT_EQ(r.range.xmax, 19040);
    EXPECT_EQ(r.range.ymax, 30400);
    // The empty path is what tells a fallback from a detected device, since the range looks like
    // any other.
    EXPECT_TRUE(r.path.empty());
    EXPECT_TRUE(r.name.empty());
}

TEST(TouchProbe, ContainsAnyAndLowerCase) {
    EXPECT_TRUE(contains_any("oai-virtual pad", {"x", "virtual"}));
    EXPECT_FALSE(contains_any("goodix", {"virtual"}));
    // An empty needle is found in every text, so a stray empty entry in a list would match every
    // name.
    EXPECT_TRUE(contains_any("anything", {""}));
    // Only the letters A to Z change: the bytes of the umlaut pass through untouched while the B
    // after it is lowered.
    EXPECT_EQ(lower_ascii("Goodix ÄB"), "goodix Äb");
}
