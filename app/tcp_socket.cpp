// The platform-independent part of the socket service.
#include "app/tcp_socket.h"

// Accepts exactly four dotted decimal parts with nothing after them; the output is written only on
// success.
bool tcp_parse_ipv4(std::string_view text, std::uint32_t& addressHostOrder) {
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        // A fourth digit is read just to be refused below, so value stays within 9999.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        address = (address << 8) | value;
    }
    if (pos != text.size()) return false;
    addressHostOrder = address;
    return true;
}
