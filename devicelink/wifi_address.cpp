/*
 * Converts IPv4 addresses between text and four ints. The narrow-text readers share
 * read_dotted_quad, which moves pos past what it accepted and leaves the caller to judge what
 * follows: find_ipv4_in_text refuses a longer run of digits and dots, while parse_ipv4 and
 * is_wifi_target demand the end of the text. Addresses are written by dotted, so found and
 * formatted ones have the same spelling.
 */
#include "devicelink/wifi_address.h"

#include <algorithm>

#include "devicelink/adb_text.h"

namespace {

constexpr int kOctetMax = 255;
constexpr std::size_t kOctetDigitsMax = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one to three digits at pos whose value is at most 255; false on no digit, a fourth digit or
// a larger value. pos ends after the digits.
bool read_octet(std::string_view text, std::size_t& pos, int& value) {
    value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        // Stopping at the fourth digit, before it is added, keeps value at 999 or less, so a long
        // digit run cannot overflow it.
        if (++digits > kOctetDigitsMax) return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return digits > 0 && value <= kOctetMax;
}

// Four octets separated by single dots starting at pos; pos ends after the fourth.
bool read_dotted_quad(std::string_view text, std::size_t& pos, std::array<int, 4>& octets) {
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (!read_octet(text, pos, octets[i])) return false;
        if (i + 1 < octets.size()) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
    }
    return true;
}

// Judged without a netmask: a last octet of 0 or 255 is refused even where a wide subnet would
// make it an ordinary host.
bool usable_address(const std::array<int, 4>& o) {
    if (o[0] == 0 || o[0] == 127 || o[0] >= 224) return false;
    if (o[0] == 169 && o[1] == 254) return false;
    return o[3] != 0 && o[3] != 255;
}

bool private_address(const std::array<int, 4>& o) {
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

std::string dotted(const std::array<int, 4>& o) {
    std::string out;
    for (std::size_t i = 0; i < o.size(); ++i) {
        if (i > 0) out.push_back('.');
        out.append(std::to_string(o[i]));
    }
    return out;
}

bool is_wide_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

}  // namespace

bool find_ipv4_in_text(std::string_view text, std::string& address) {
    std::string remembered;
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (!is_digit(text[start])) continue;
        if (start > 0 && (is_digit(text[start - 1]) || text[start - 1] == '.')) continue;
        std::size_t pos = start;
        std::array<int, 4> octets{};
        if (!read_dotted_quad(text, pos, octets)) continue;
        if (pos < text.size() && (is_digit(text[pos]) || text[pos] == '.')) continue;
        if (!usable_address(octets)) continue;
        if (private_address(octets)) {
            address = dotted(octets);
            return true;
        }
        // A usable public address only waits here, as a private one later in the text still wins.
        if (remembered.empty()) remembered = dotted(octets);
    }
    if (remembered.empty()) return false;
    address = remembered;
    return true;
}

bool parse_ipv4(std::string_view text, std::array<int, 4>& octets) {
    std::string trimmed = trim_whitespace(text);
    const std::size_t colon = trimmed.find(':');
    if (colon != std::string::npos) trimmed.resize(colon);
    std::size_t pos = 0;
    std::array<int, 4> read{};
    if (!read_dotted_quad(trimmed, pos, read) || pos != trimmed.size()) return false;
    octets = read;
    return true;
}

bool parse_ip_octet_text(std::u16string_view text, int& value) {
    while (!text.empty() && is_wide_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_wide_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    int read = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        read = read * 10 + (c - u'0');
        // Tested after each digit, so read never exceeds 2559 (255 * 10 + 9) however long the text
        // is, and "0007" still gives 7.
        if (read > kOctetMax) return false;
    }
    value = read;
    return true;
}

int clamp_wifi_first_octet(int firstOctet) { return std::clamp(firstOctet, kWifiFirstOctetMin, kWifiFirstOctetMax); }

// Only the first octet is clamped. The other three are written as given, so the caller keeps them
// within 0..255; a 300 here would give a text that is_wifi_target refuses.
std::string format_wifi_target(int firstOctet, int second, int third, int fourth) {
    std::string out = dotted({clamp_wifi_first_octet(firstOctet), second, third, fourth});
    out.push_back(':');
    out.append(std::to_string(kWifiAdbPort));
    return out;
}

bool is_wifi_target(std::string_view target) {
    std::string port(1, ':');
    port.append(std::to_string(kWifiAdbPort));
    // The size test also refuses a bare ":5555", which has no address before the port.
    if (target.size() <= port.size() || target.substr(target.size() - port.size()) != port) return false;
    const std::string_view address = target.substr(0, target.size() - port.size());
    std::size_t pos = 0;
    std::array<int, 4> octets{};
    if (!read_dotted_quad(address, pos, octets) || pos != address.size()) return false;
    // Only the canonical form: no leading zeros, so the text is exactly what adb will name the device.
    return dotted(octets) == address;
}
