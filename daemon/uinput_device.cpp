/*
 * Describes the virtual touchscreen in tables and registers it with the kernel through
 * UinputControl. create_device() runs the steps in the order uinput needs: open the control file,
 * declare event types, codes and properties, give identity and axis ranges, then create.
 * Capabilities are fixed once the device is created, so whatever the daemon wants to send later
 * must be declared here. Most failures end the attempt through fail(), which closes the file;
 * refused keys, wheel axes and the direct property do not.
 */
#include "daemon/uinput_device.h"

#include "daemon/input_codes.h"

using namespace input_codes;

// The kernel drops events whose code was not declared, so a key missing here does nothing even
// though TouchWriter accepts its code. When adding one, raise kDeviceKeyCount as well: too many
// entries do not compile, while too few leave zeros at the end of the array.
const std::array<std::uint16_t, kDeviceKeyCount>& device_key_codes() {
    // The digits 1 to 9 have consecutive codes, so they are written as key_1 plus 0..8; 0 comes
    // after 9 in the kernel's numbering and has its own name. Letter codes follow the keyboard
    // rows and not the alphabet, so each is named. key_t is qualified because the POSIX headers
    // have a type of that name.
    static const std::array<std::uint16_t, kDeviceKeyCount> keys{btn_touch,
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
                                                                 key_pagedown,
                                                                 key_0,
                                                                 key_1,
                                                                 key_1 + 1,
                                                                 key_1 + 2,
                                                                 key_1 + 3,
                                                                 key_1 + 4,
                                                                 key_1 + 5,
                                                                 key_1 + 6,
                                                                 key_1 + 7,
                                                                 key_1 + 8,
                                                                 key_a,
                                                                 key_b,
                                                                 key_c,
                                                                 key_d,
                                                                 key_e,
                                                                 key_f,
                                                                 key_g,
                                                                 key_h,
                                                                 key_i,
                                                                 key_j,
                                                                 key_k,
                                                                 key_l,
                                                                 key_m,
                                                                 key_n,
                                                                 key_o,
                                                                 key_p,
                                                                 key_q,
                                                                 key_r,
                                                                 key_s,
                                                                 input_codes::key_t,
                                                                 key_u,
                                                                 key_v,
                                                                 key_w,
                                                                 key_x,
                                                                 key_y,
                                                                 key_z};
    return keys;
}

// The plain and the MT position axes get the same limits, because TouchWriter sends the same raw x
// and y to both. The other limits have to hold what it sends too: slots 0..31 match
// kTouchSlotCount, touch major 80 lies within 0..255, and pressure is sent as 1, its maximum.
std::array<UinputAxis, kDeviceAxisCount> device_axes(const AxisRange& r) {
    return {{{abs_x, r.xmin, r.xmax},
             {abs_y, r.ymin, r.ymax},
             {abs_mt_position_x, r.xmin, r.xmax},
             {abs_mt_position_y, r.ymin, r.ymax},
             {abs_mt_slot, 0, 31},
             {abs_mt_tracking_id, 0, 65535},
             {abs_mt_touch_major, 0, 255},
             {abs_mt_pressure, 0, 1}}};
}

// Holds the same eight codes as device_axes(); an axis added to one table belongs in the other,
// and kDeviceAxisCount grows with them.
const std::array<std::uint16_t, kDeviceAxisCount>& device_abs_bit_order() {
    static const std::array<std::uint16_t, kDeviceAxisCount> order{abs_x,
                                                                   abs_y,
                                                                   abs_mt_slot,
                                                                   abs_mt_tracking_id,
                                                                   abs_mt_position_x,
                                                                   abs_mt_position_y,
                                                                   abs_mt_touch_major,
                                                                   abs_mt_pressure};
    return order;
}

namespace {

// For failures after open_device() succeeded; returning false lets a caller close and leave in one
// statement.
bool fail(UinputControl& control) {
    control.close_device();
    return false;
}

}  // namespace

// The range is final once the device exists, so coordinates sent later have to be mapped into this
// same range.
bool create_device(UinputControl& control, const AxisRange& range, const DaemonLog& log) {
    // Nonzero is the error number, so the branch is the failure. Nothing is open yet, hence the
    // plain return without fail().
    if (const int err = control.open_device()) {
        log(system_error_line("open /dev/uinput", err));
        return false;
    }
    // Pairs each type with its name only so that the log can say which one was refused.
    struct NamedType {
        std::uint16_t type;
        const char* name;
    };
    static constexpr NamedType kTypes[] = {{ev_syn, "EV_SYN"},
                                           {ev_key, "EV_KEY"},
                                           {ev_abs, "EV_ABS"},
                                           {ev_rel, "EV_REL"}};
    for (const NamedType& t : kTypes) {
        if (const int err = control.set_evbit(t.type)) {
            log(format_log_line("tessild: ioctl %s failed errno=%d\n", t.name, err));
            return fail(control);
        }
    }
    // The results are ignored: a refused key costs that key alone, and touch still works without
    // it.
    for (std::uint16_t key : device_key_codes()) control.set_keybit(key);
    // The wheel is declared in both forms, whole notches and the high-resolution axis, where one
    // notch counts 120. The second is unknown to older kernels, and a refusal there does not stop
    // the creation.
    control.set_relbit(rel_wheel);
    control.set_relbit(rel_wheel_hi_res);
    // This property tells Android that touches land directly on a screen, unlike those on a
    // touchpad. A refusal is logged and the creation goes on.
    if (const int err = control.set_propbit(input_prop_direct)) {
        log(format_log_line("tessild: INPUT_PROP_DIRECT failed errno=%d\n", err));
    }
    // Unlike the keys, each axis is required: a touchscreen without its slot, id or position axes
    // could not carry the events TouchWriter writes.
    for (std::uint16_t axis : device_abs_bit_order()) {
        if (const int err = control.set_absbit(axis)) {
            log(format_log_line("tessild: UI_SET_ABSBIT %d failed errno=%d\n", axis, err));
            return fail(control);
        }
    }
    if (const int err = control.dev_setup(kTessilIdentity)) {
        log(system_error_line("UI_DEV_SETUP", err));
        return fail(control);
    }
    // Has to come before dev_create(), since readers ask for the axis limits when they open the
    // new device.
    for (const UinputAxis& axis : device_axes(range)) {
        if (const int err = control.abs_setup(axis)) {
            log(system_error_line("UI_ABS_SETUP", err));
            return fail(control);
        }
    }
    // From here on the device is visible to the system. On failure there is no device to destroy,
    // so closing the file is enough.
    if (const int err = control.dev_create()) {
        log(system_error_line("UI_DEV_CREATE", err));
        return fail(control);
    }
    // Gives the system time to find and open the new device; events written before a reader has it
    // open reach nobody. The caller is blocked for these 250 ms.
    control.sleep_ms(kDeviceCreateSettleMs);
    return true;
}
