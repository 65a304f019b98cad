#pragma once
// The phone's Wi-Fi address as the USB/Wi-Fi switch reads and writes it: found in the text that
// adb's address probes print, parsed from a remembered "a.b.c.d:5555", typed into the three octet
// fields of the settings window, and formatted as the target of "adb connect".
#include <array>
#include <string>
#include <string_view>

inline constexpr int kWifiAdbPort = 5555;
inline constexpr int kWifiFirstOctetDefault = 192;
inline constexpr int kWifiFirstOctetMin = 1;
inline constexpr int kWifiFirstOctetMax = 223;

// The best IPv4 address in the text: the first private one (10/8, 172.16/12, 192.168/16), else the
// first other usable one. Loopback, link-local, multicast and above, network 0 and addresses ending
// in .0 or .255 never count; a dotted run that is not exactly four numbers of 1..3 digits each at
// most 255 is no address. Written without leading zeros.
bool find_ipv4_in_text(std::string_view text, std::string& address);

// Exactly "a.b.c.d" after trimming, with anything from the first ':' on ignored (the port).
bool parse_ipv4(std::string_view text, std::array<int, 4>& octets);

// One octet field: trimmed, only decimal digits, never above 255 while reading (leading zeros fine).
bool parse_ip_octet_text(std::u16string_view text, int& value);

// The first octet as it goes into an address: 1..223.
int clamp_wifi_first_octet(int firstOctet);

// "a.b.c.d:5555" with the first octet clamped to 1..223.
std::string format_wifi_target(int firstOctet, int second, int third, int fourth);

// A text that may go into an "adb connect" command line: exactly "a.b.c.d:5555" as format_wifi_target
// writes it.
bool is_wifi_target(std::string_view target);
