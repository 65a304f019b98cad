#include "daemon/uinput_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "daemon/input_codes.h"

using namespace input_codes;

namespace {

// Records every call as text; a call whose text matches failOn returns failErrno.
class RecordingControl : public UinputControl {
public:
    int open_device() override { return call("open"); }
    int set_evbit(std::uint16_t t) override { return call("evbit " + std::to_string(t)); }
    int set_keybit(std::uint16_t c) override {
        // The code is stored before the result is known, so a key whose bit call fails is still in
        // the list.
        keys.push_back(c);
        return call("keybit " + std::to_string(c));
    }
    int set_relbit(std::uint16_t c) override { return call("relbit " + std::to_string(c)); }
    int set_propbit(int p) override { return call("propbit " + std::to_string(p)); }
    int set_absbit(std::uint16_t c) override { return call("absbit " + std::to_string(c)); }
    int dev_setup(const UinputIdentity& id) override {
        identity = id;
        return call("setup");
    }
    int abs_setup(const UinputAxis& a) override {
        return call("abs " + std::to_string(a.code) + " " + std::to_string(a.minimum) + ".." +
                    std::to_string(a.maximum));
    }
    int dev_create() override { return call("create"); }
    int dev_destroy() override { return call("destroy"); }
    // Closing and sleeping return nothing, so they bypass call() and cannot be made to fail
    // through failOn.
    void close_device() override { calls.push_back("close"); }
    void sleep_ms(int ms) override { calls.push_back("sleep " + std::to_string(ms)); }

    // The text is recorded before the failure is decided, so a failing call also appears in calls.
    // The whole text is compared: "evbit 3" fails only that call, and the axis calls need their
    // range too, as in "abs 57 0..65535". A failure is a positive errno and success is 0. The
    // default empty failOn matches no recorded text.
    int call(const std::string& what) {
        calls.push_back(what);
        return what == failOn ? failErrno : 0;
    }
    std::vector<std::string> calls;
    std::vector<std::uint16_t> keys;
    UinputIdentity identity{};
    std::string failOn;
    int failErrno = EINVAL;
};

// rfind with start position 0 can only match at the beginning, so this is a prefix test. The order
// of the remaining calls is kept.
std::vector<std::string> without_keybits(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.rfind("keybit", 0) != 0) out.push_back(c);
    }
    return out;
}

struct Logged {
    std::string text;
    // The returned function holds a pointer to this object, so the Logged must outlive it and stay
    // where it is. Lines are joined without a separator, so the newlines expected in the table
    // come from create_device.
    DaemonLog log() {
        return [this](const std::string& line) { text += line; };
    }
};

}  // namespace

TEST(UinputDevice, DeclaresTheSixtySixKeysInListOrder) {
    const auto& keys = device_key_codes();
    ASSERT_EQ(keys.size(), 66u);
    // A set drops repeats, so it can only reach 66 elements when no code occurs twice.
    EXPECT_EQ(std::set<std::uint16_t>(keys.begin(), keys.end()).size(), 66u) << "duplicates";
    const std::vector<std::uint16_t> head{btn_touch,
                                          btn_tool_finger,
                                          btn_tool_doubletap,
                                          btn_tool_tripletap,
                                          btn_tool_quadtap,
                                          btn_tool_quinttap,
                                          btn_left,
                                          btn_right,
                                          btn_middle,
                                          btn_side,
                                          btn_extra,
                                          key_esc,
                                          key_tab,
                                          key_backspace,
                                          key_enter,
                                          key_space,
                                          key_leftshift,
                                          key_rightshift,
                                          key_leftctrl,
                                          key_rightctrl,
                                          key_leftalt,
                                          key_rightalt,
                                          key_up,
                                          key_down,
                                          key_left,
                                          key_right,
                                          key_home,
                                          key_end,
                                          key_pageup,
                                          key_pagedown};
    // The list is checked in three stretches: indices 0 to 29 here, the digits at 30 to 39 and the
    // letters at 40 to 65, which together make 66.
    EXPECT_EQ(std::vector<std::uint16_t>(keys.begin(), keys.begin() + 30), head);
    EXPECT_EQ(keys[30], key_0);
    // The codes for 1 to 9 are consecutive, so i = 9 expects key_1 + 8 at index 39. Zero does not
    // precede 1 in the Linux key codes and therefore has its own check.
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(keys[30 + i], key_1 + i - 1) << "KEY_" << i;
    // Letter codes follow the keyboard rows, not the alphabet, so they cannot be computed from
    // key_a. The qualified key_t avoids a clash with the POSIX type of that name.
    const std::uint16_t letters[] = {key_a, key_b, key_c, key_d, key_e, key_f, key_g, key_h, key_i, key_j,
                                     key_k, key_l, key_m, key_n, key_o, key_p, key_q, key_r, key_s, input_codes::key_t,
                                     key_u, key_v, key_w, key_x, key_y, key_z};
    for (int i = 0; i < 26; ++i) EXPECT_EQ(keys[40 + i], letters[i]) << char('A' + i);
}

TEST(UinputDevice, CreationSequenceIdentityAndAxes) {
    RecordingControl control;
    Logged log;
    ASSERT_TRUE(create_device(control, AxisRange{0, 0, 1079, 2399}, log.log()));
    // The comparison is exact, so an additional, missing or moved call fails it. Capability bits
    // come before setup, the axis ranges after it, and the pause follows creation. The maxima 1079
    // and 2399 appear twice, on axes 0 and 1 and again on 53 and 54.
    const std::vector<std::string> expected{"open",           "evbit 0",       "evbit 1",         "evbit 3",
                                            "evbit 2",        "relbit 8",      "relbit 11",       "propbit 1",
                                            "absbit 0",       "absbit 1",      "absbit 47",       "absbit 57",
                                            "absbit 53",      "absbit 54",     "absbit 48",       "absbit 58",
                                            "setup",          "abs 0 0..1079", "abs 1 0..2399",   "abs 53 0..1079",
                                            "abs 54 0..2399", "abs 47 0..31",  "abs 57 0..65535", "abs 48 0..255",
                                            "abs 58 0..1",    "create",        "sleep 250"};
    EXPECT_EQ(without_keybits(control.calls), expected);
    EXPECT_EQ(std::vector<std::uint16_t>(control.keys.begin(), control.keys.end()),
              std::vector<std::uint16_t>(device_key_codes().begin(), device_key_codes().end()));
    EXPECT_EQ(control.identity.bustype, 0x06);
    EXPECT_EQ(control.identity.vendor, 0x5A44);
    EXPECT_EQ(control.identity.product, 2);
    EXPECT_EQ(control.identity.version, 1);
    EXPECT_STREQ(control.identity.name, "tessil-touch");
    EXPECT_TRUE(log.text.empty());
}

TEST(UinputDevice, FallbackRangeGoesOntoTheAxes) {
    RecordingControl control;
    Logged log;
    ASSERT_TRUE(create_device(control, kFallbackAxisRange, log.log()));
    const auto calls = without_keybits(control.calls);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "abs 0 0..19040"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "abs 54 0..30400"), calls.end());
}

// Rows differ in whether the failure is fatal and how it is logged. A failed property bit is
// logged but the device is still created, while a failed key bit or relbit 8 is passed over
// silently. ENOENT is 2 on Linux, hence "errno=2" in the lines that print the number.
TEST(UinputDevice, FailuresTable) {
    struct Case {
        const char* failOn;
        bool created;
        std::string line;
    } cases[] = {
        {"open", false, "open /dev/uinput: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"evbit 3", false, "tessild: ioctl EV_ABS failed errno=2\n"},
        {"evbit 2", false, "tessild: ioctl EV_REL failed errno=2\n"},
        {"propbit 1", true, "tessild: INPUT_PROP_DIRECT failed errno=2\n"},
        {"absbit 47", false, "tessild: UI_SET_ABSBIT 47 failed errno=2\n"},
        {"setup", false, "UI_DEV_SETUP: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"abs 57 0..65535", false, "UI_ABS_SETUP: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"create", false, "UI_DEV_CREATE: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"keybit 30", true, ""},
        {"relbit 8", true, ""},
    };
    for (const Case& c : cases) {
        RecordingControl control;
        control.failOn = c.failOn;
        control.failErrno = ENOENT;
        Logged log;
        EXPECT_EQ(create_device(control, kFallbackAxisRange, log.log()), c.created) << c.failOn;
        EXPECT_EQ(log.text, c.line) << c.failOn;
        const bool closed = control.calls.back() == "close";
        // The close must come last exactly when creation failed after a successful open. For
        // "absbit 47" it is expected. For "open" there is nothing to close, and for "propbit 1"
        // the device exists and its descriptor has to stay open.
        EXPECT_EQ(closed, !c.created && std::string(c.failOn) != "open") << c.failOn;
    }
}
