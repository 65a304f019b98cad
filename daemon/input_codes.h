/*
 * Defines the kernel's input numbers as typed compile-time constants, so code can name events
 * without a Linux header. An event is a type plus a code, and a code has meaning only within its
 * type: 0x01 is abs_y under ev_abs but key_esc under ev_key. Both the btn_ and the key_ codes
 * belong to ev_key.
 */
#pragma once
// Linux input event types and codes that tessild writes or reads, named once. The values are the
// kernel's ABI; linux_input_posix.cpp checks each against the system headers at compile time.
// Lower-case, because the kernel's own upper-case names are macros.
#include <cstdint>

namespace input_codes {

inline constexpr std::uint16_t ev_syn = 0x00;
inline constexpr std::uint16_t ev_key = 0x01;
inline constexpr std::uint16_t ev_rel = 0x02;
inline constexpr std::uint16_t ev_abs = 0x03;

// Ends a report: readers take the events before it as one change.
inline constexpr std::uint16_t syn_report = 0;
inline constexpr std::uint16_t syn_mt_report = 2;

inline constexpr std::uint16_t rel_wheel = 0x08;
// Counts in 120ths of a wheel notch, so one full notch is 120 here and 1 in rel_wheel.
inline constexpr std::uint16_t rel_wheel_hi_res = 0x0b;

inline constexpr std::uint16_t abs_x = 0x00;
inline constexpr std::uint16_t abs_y = 0x01;
// Selects the slot that the following abs_mt_ values apply to, until another slot is selected.
inline constexpr std::uint16_t abs_mt_slot = 0x2f;
inline constexpr std::uint16_t abs_mt_touch_major = 0x30;
inline constexpr std::uint16_t abs_mt_position_x = 0x35;
inline constexpr std::uint16_t abs_mt_position_y = 0x36;
// A value of -1 ends the contact in the selected slot; a value of 0 or more identifies a contact.
inline constexpr std::uint16_t abs_mt_tracking_id = 0x39;
inline constexpr std::uint16_t abs_mt_pressure = 0x3a;
// One above the highest axis code, so a bit map of the axes needs 64 bits.
inline constexpr std::uint16_t abs_cnt = 0x40;

inline constexpr std::uint16_t btn_left = 0x110;
inline constexpr std::uint16_t btn_right = 0x111;
inline constexpr std::uint16_t btn_middle = 0x112;
inline constexpr std::uint16_t btn_side = 0x113;
inline constexpr std::uint16_t btn_extra = 0x114;
inline constexpr std::uint16_t btn_tool_finger = 0x145;
// Lies apart from the other tap codes, 0x14d to 0x14f, so the code for a finger count cannot be
// found by adding to a base.
inline constexpr std::uint16_t btn_tool_quinttap = 0x148;
inline constexpr std::uint16_t btn_touch = 0x14a;
inline constexpr std::uint16_t btn_tool_doubletap = 0x14d;
inline constexpr std::uint16_t btn_tool_tripletap = 0x14e;
inline constexpr std::uint16_t btn_tool_quadtap = 0x14f;
inline constexpr std::uint16_t key_cnt = 0x300;

inline constexpr std::uint16_t key_esc = 1;
inline constexpr std::uint16_t key_1 = 2;  // key_1..KEY_9 are 2..10
// Zero follows nine as on the keyboard: digits 1 to 9 are the digit plus 1, but 0 is 11.
inline constexpr std::uint16_t key_0 = 11;
inline constexpr std::uint16_t key_backspace = 14;
inline constexpr std::uint16_t key_tab = 15;
// Letters are numbered along the keyboard rows, not the alphabet, so a letter's code cannot be
// computed from key_a.
inline constexpr std::uint16_t key_q = 16, key_w = 17, key_e = 18, key_r = 19, key_t = 20, key_y = 21, key_u = 22,
                               key_i = 23, key_o = 24, key_p = 25;
inline constexpr std::uint16_t key_enter = 28;
inline constexpr std::uint16_t key_leftctrl = 29;
inline constexpr std::uint16_t key_a = 30, key_s = 31, key_d = 32, key_f = 33, key_g = 34, key_h = 35, key_j = 36,
                               key_k = 37, key_l = 38;
inline constexpr std::uint16_t key_leftshift = 42;
inline constexpr std::uint16_t key_z = 44, key_x = 45, key_c = 46, key_v = 47, key_b = 48, key_n = 49, key_m = 50;
inline constexpr std::uint16_t key_rightshift = 54;
inline constexpr std::uint16_t key_leftalt = 56;
inline constexpr std::uint16_t key_space = 57;
inline constexpr std::uint16_t key_rightctrl = 97;
inline constexpr std::uint16_t key_rightalt = 100;
inline constexpr std::uint16_t key_home = 102;
inline constexpr std::uint16_t key_up = 103;
inline constexpr std::uint16_t key_pageup = 104;
inline constexpr std::uint16_t key_left = 105;
inline constexpr std::uint16_t key_right = 106;
inline constexpr std::uint16_t key_end = 107;
inline constexpr std::uint16_t key_down = 108;
inline constexpr std::uint16_t key_pagedown = 109;

// A device property, not an event code.
inline constexpr int input_prop_direct = 0x01;
inline constexpr std::uint16_t bus_virtual = 0x06;

}  // namespace input_codes
