/*
 * Connects the portable input code to the kernel: event records leave through a batching sink, a
 * virtual device is set up through uinput ioctls, and evdev nodes are asked for their abilities,
 * ranges and slot state. The uinput steps return 0 or an errno value, while the evdev queries
 * return false, an empty name or untouched defaults on failure. UinputControlPosix owns its
 * descriptor; FdEventSink and the functions that take an fd only borrow theirs. A device is opened
 * first, then given its bits, identity and axes, and only then created.
 */
#include "daemon/linux_input_posix.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "daemon/input_codes.h"

// The portable code names these values itself; they must be the kernel's.
static_assert(input_codes::ev_syn == EV_SYN && input_codes::ev_key == EV_KEY && input_codes::ev_rel == EV_REL &&
              input_codes::ev_abs == EV_ABS);
static_assert(input_codes::syn_report == SYN_REPORT && input_codes::syn_mt_report == SYN_MT_REPORT &&
              input_codes::rel_wheel == REL_WHEEL && input_codes::rel_wheel_hi_res == REL_WHEEL_HI_RES);
static_assert(input_codes::abs_x == ABS_X && input_codes::abs_y == ABS_Y && input_codes::abs_mt_slot == ABS_MT_SLOT &&
              input_codes::abs_mt_touch_major == ABS_MT_TOUCH_MAJOR &&
              input_codes::abs_mt_position_x == ABS_MT_POSITION_X &&
              input_codes::abs_mt_position_y == ABS_MT_POSITION_Y &&
              input_codes::abs_mt_tracking_id == ABS_MT_TRACKING_ID &&
              input_codes::abs_mt_pressure == ABS_MT_PRESSURE && input_codes::abs_cnt == ABS_CNT);
static_assert(input_codes::btn_left == BTN_LEFT && input_codes::btn_right == BTN_RIGHT &&
              input_codes::btn_middle == BTN_MIDDLE && input_codes::btn_side == BTN_SIDE &&
              input_codes::btn_extra == BTN_EXTRA && input_codes::btn_touch == BTN_TOUCH &&
              input_codes::btn_tool_finger == BTN_TOOL_FINGER &&
              input_codes::btn_tool_doubletap == BTN_TOOL_DOUBLETAP &&
              input_codes::btn_tool_tripletap == BTN_TOOL_TRIPLETAP &&
              input_codes::btn_tool_quadtap == BTN_TOOL_QUADTAP &&
              input_codes::btn_tool_quinttap == BTN_TOOL_QUINTTAP && input_codes::key_cnt == KEY_CNT);
static_assert(input_codes::key_esc == KEY_ESC && input_codes::key_1 == KEY_1 && input_codes::key_0 == KEY_0 &&
              input_codes::key_backspace == KEY_BACKSPACE && input_codes::key_tab == KEY_TAB &&
              input_codes::key_enter == KEY_ENTER && input_codes::key_space == KEY_SPACE &&
              input_codes::key_leftshift == KEY_LEFTSHIFT && input_codes::key_rightshift == KEY_RIGHTSHIFT &&
              input_codes::key_leftctrl == KEY_LEFTCTRL && input_codes::key_rightctrl == KEY_RIGHTCTRL &&
              input_codes::key_leftalt == KEY_LEFTALT && input_codes::key_rightalt == KEY_RIGHTALT &&
              input_codes::key_up == KEY_UP && input_codes::key_down == KEY_DOWN && input_codes::key_left == KEY_LEFT &&
              input_codes::key_right == KEY_RIGHT && input_codes::key_home == KEY_HOME &&
              input_codes::key_end == KEY_END && input_codes::key_pageup == KEY_PAGEUP &&
              input_codes::key_pagedown == KEY_PAGEDOWN);
static_assert(input_codes::key_a == KEY_A && input_codes::key_b == KEY_B && input_codes::key_c == KEY_C &&
              input_codes::key_d == KEY_D && input_codes::key_e == KEY_E && input_codes::key_f == KEY_F &&
              input_codes::key_g == KEY_G && input_codes::key_h == KEY_H && input_codes::key_i == KEY_I &&
              input_codes::key_j == KEY_J && input_codes::key_k == KEY_K && input_codes::key_l == KEY_L &&
              input_codes::key_m == KEY_M && input_codes::key_n == KEY_N && input_codes::key_o == KEY_O &&
              input_codes::key_p == KEY_P && input_codes::key_q == KEY_Q && input_codes::key_r == KEY_R &&
              input_codes::key_s == KEY_S && input_codes::key_t == KEY_T && input_codes::key_u == KEY_U &&
              input_codes::key_v == KEY_V && input_codes::key_w == KEY_W && input_codes::key_x == KEY_X &&
              input_codes::key_y == KEY_Y && input_codes::key_z == KEY_Z);
static_assert(input_codes::input_prop_direct == INPUT_PROP_DIRECT && input_codes::bus_virtual == BUS_VIRTUAL);
// On a 32-bit build the first half is true, so the record size is not checked there.
static_assert(sizeof(void*) != 8 || sizeof(input_event) == 24, "a 64-bit phone reads 24-byte event records");

namespace {

// Takes the ioctl's result directly, while errno still belongs to that call. EIO stands in if
// errno is 0, so a failure cannot be returned as 0, which means success.
int ioctl_result(int rc) { return rc < 0 ? (errno != 0 ? errno : EIO) : 0; }

// Bit n lies in byte n / 8, lowest bit first: ABS_MT_POSITION_X, 0x35 or 53, is bit 5 of byte 6. A
// bit beyond the buffer counts as not set.
bool test_bit(const unsigned char* bits, std::size_t size, unsigned bit) {
    return bit / 8 < size && (bits[bit / 8] >> (bit % 8)) & 1;
}

// A failed query is not reported; the range then keeps the defaults of EvdevAbsRange.
EvdevAbsRange read_abs(int fd, unsigned code) {
    EvdevAbsRange r;
    input_absinfo info{};
    if (ioctl(fd, EVIOCGABS(code), &info) >= 0) {
        r.minimum = info.minimum;
        r.maximum = info.maximum;
    }
    return r;
}

}  // namespace

bool FdEventSink::write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    // The index stays inside the array because the call that fills the last place also flushes,
    // and write_pending sets the count back to 0 even when the write fails.
    input_event& ev = pending_[count_++];
    // The place may still hold a record from an earlier report, so it is cleared, time stamp
    // included.
    ev = input_event{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    // A report longer than the buffer goes out in pieces; only its sync makes it visible.
    if ((type == EV_SYN && code == SYN_REPORT) || count_ == pending_.size()) return write_pending();
    return true;
}

// What uinput takes of a short write has reached the device; the rest is dropped, as a failed
// record ends its sequence.
bool FdEventSink::write_pending() {
    const std::size_t bytes = count_ * sizeof(input_event);
    // Reset before the write, so a batch that fails is not sent again in front of the next report.
    count_ = 0;
    ssize_t n;
    // Only an interrupted write is repeated. Other errors, including a descriptor that would
    // block, fall through and make the result false.
    do {
        n = ::write(fd_, pending_.data(), bytes);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes);
}

// Closing a uinput descriptor also makes the kernel remove the device created on it, so the device
// goes away even without dev_destroy.
UinputControlPosix::~UinputControlPosix() { close_device(); }

int UinputControlPosix::open_device() {
    // O_CLOEXEC keeps the descriptor out of programs started later through exec; inherited there,
    // it would hold the device open after this process closed it.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ < 0 ? errno : 0;
}

// This and the other bit setters work only between open_device and dev_create; the kernel refuses
// them once the device exists.
int UinputControlPosix::set_evbit(std::uint16_t type) {
    return ioctl_result(ioctl(fd_, UI_SET_EVBIT, static_cast<int>(type)));
}
int UinputControlPosix::set_keybit(std::uint16_t code) {
    return ioctl_result(ioctl(fd_, UI_SET_KEYBIT, static_cast<int>(code)));
}
int UinputControlPosix::set_relbit(std::uint16_t code) {
    return ioctl_result(ioctl(fd_, UI_SET_RELBIT, static_cast<int>(code)));
}
int UinputControlPosix::set_propbit(int property) { return ioctl_result(ioctl(fd_, UI_SET_PROPBIT, property)); }
int UinputControlPosix::set_absbit(std::uint16_t code) {
    return ioctl_result(ioctl(fd_, UI_SET_ABSBIT, static_cast<int>(code)));
}

int UinputControlPosix::dev_setup(const UinputIdentity& identity) {
    uinput_setup setup{};
    setup.id.bustype = identity.bustype;
    setup.id.vendor = identity.vendor;
    setup.id.product = identity.product;
    setup.id.version = identity.version;
    // The struct starts zeroed and the last byte of the name is never copied to, so a name that is
    // too long is cut and still ends in a null.
    std::strncpy(setup.name, identity.name, UINPUT_MAX_NAME_SIZE - 1);
    setup.ff_effects_max = 0;
    return ioctl_result(ioctl(fd_, UI_DEV_SETUP, &setup));
}

// Only the code and the two limits are passed on; resolution, fuzz and flat stay 0.
int UinputControlPosix::abs_setup(const UinputAxis& axis) {
    uinput_abs_setup setup{};
    setup.code = axis.code;
    setup.absinfo.minimum = axis.minimum;
    setup.absinfo.maximum = axis.maximum;
    return ioctl_result(ioctl(fd_, UI_ABS_SETUP, &setup));
}

int UinputControlPosix::dev_create() { return ioctl_result(ioctl(fd_, UI_DEV_CREATE)); }
int UinputControlPosix::dev_destroy() { return ioctl_result(ioctl(fd_, UI_DEV_DESTROY)); }

void UinputControlPosix::close_device() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 turns a second call into a no-op, so an explicit close and the destructor can both
    // run.
    fd_ = -1;
}

void UinputControlPosix::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string evdev_device_name(int fd) {
    char name[257] = {};
    if (ioctl(fd, EVIOCGNAME(256), name) < 0) return {};
    return std::string(name);
}

// True means only that the node could be opened. A query that fails afterwards leaves its fields
// at their defaults, so callers judge the device by the flags. When the open fails, info is not
// touched.
bool EvdevQueryPosix::read_device(int index, EvdevDeviceInfo& info) {
    const std::string path = directory_ + "/event" + std::to_string(index);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    info = EvdevDeviceInfo{};
    info.name = evdev_device_name(fd);

    unsigned char props[16] = {};
    // These bit queries return the number of bytes copied, so success is 0 or more, not just 0.
    if (ioctl(fd, EVIOCGPROP(sizeof props), props) >= 0) {
        info.direct = test_bit(props, sizeof props, INPUT_PROP_DIRECT);
    }
    unsigned char abs[16] = {};
    if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) >= 0) {
        info.hasMtX = test_bit(abs, sizeof abs, ABS_MT_POSITION_X);
        info.hasMtY = test_bit(abs, sizeof abs, ABS_MT_POSITION_Y);
        info.hasAbsX = test_bit(abs, sizeof abs, ABS_X);
        info.hasAbsY = test_bit(abs, sizeof abs, ABS_Y);
        info.hasMtSlot = test_bit(abs, sizeof abs, ABS_MT_SLOT);
        info.hasTrackingId = test_bit(abs, sizeof abs, ABS_MT_TRACKING_ID);
    }
    // 104 bytes hold 832 bits, enough for the 768 key codes; BTN_TOUCH, 330, lies in byte 41. A
    // shorter buffer would make test_bit report the button as absent.
    unsigned char keys[104] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0) {
        info.hasBtnTouch = test_bit(keys, sizeof keys, BTN_TOUCH);
    }
    // Ranges are read only for a complete pair, so a device with X but no Y keeps the defaults for
    // both.
    if (info.hasAbsX && info.hasAbsY) {
        info.absX = read_abs(fd, ABS_X);
        info.absY = read_abs(fd, ABS_Y);
    }
    if (info.hasMtX && info.hasMtY) {
        info.mtX = read_abs(fd, ABS_MT_POSITION_X);
        info.mtY = read_abs(fd, ABS_MT_POSITION_Y);
    }
    ::close(fd);
    return true;
}

bool has_abs_slot(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char abs[16] = {};
    // The result is kept so the descriptor is closed on success and failure alike; the bits are
    // already in the local buffer.
    const bool ok = ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) >= 0;
    ::close(fd);
    return ok && test_bit(abs, sizeof abs, ABS_MT_SLOT);
}

namespace {

// EVIOCGMTSLOTS's buffer: the axis code, then one value per slot.
struct MtSlotValues {
    // The kernel reads the axis code from the first four bytes and writes the slot values right
    // behind it, so the order and width of these fields are fixed by the ioctl.
    std::uint32_t code;
    std::int32_t values[kMirrorFingerCount];
};

bool read_mt_values(int fd, unsigned code, MtSlotValues& out) {
    out = MtSlotValues{};
    out.code = code;
    // The size in the request tells the kernel how many slots fit. If the device has fewer, the
    // remaining values stay 0 from the reset above.
    return ioctl(fd, EVIOCGMTSLOTS(sizeof out), &out) >= 0;
}

}  // namespace

MirrorDeviceState read_mirror_device_state(int fd, bool typeB) {
    MirrorDeviceState state;
    if (!typeB) {
        input_absinfo x{}, y{};
        // Both axes must be readable before the finger is marked known, so a known position is
        // never half filled.
        if (ioctl(fd, EVIOCGABS(ABS_X), &x) >= 0 && ioctl(fd, EVIOCGABS(ABS_Y), &y) >= 0) {
            state.known[0] = true;
            state.x[0] = x.value;
            state.y[0] = y.value;
        }
        return state;
    }
    input_absinfo slot{};
    if (ioctl(fd, EVIOCGABS(ABS_MT_SLOT), &slot) < 0) return state;
    // Kept even when the position reads below fail, so the caller can still learn the slot in use.
    state.slot = slot.value;
    MtSlotValues xs, ys;
    if (!read_mt_values(fd, ABS_MT_POSITION_X, xs) || !read_mt_values(fd, ABS_MT_POSITION_Y, ys)) return state;
    // The maximum is the highest slot index, so 9 means 10 slots, and 31 means 32, cut to the 16
    // the state holds. Slots the device lacks stay unknown; otherwise their zeros would pass for a
    // position at 0,0.
    const int slots = std::min(kMirrorFingerCount, std::max(0, slot.maximum + 1));
    for (int f = 0; f < slots; ++f) {
        const auto i = static_cast<std::size_t>(f);
        // Known means the position was read, not that a finger is down: the tracking ids are not
        // queried here, and the kernel keeps a slot's last position after the finger lifts.
        state.known[i] = true;
        state.x[i] = xs.values[i];
        state.y[i] = ys.values[i];
    }
    return state;
}
