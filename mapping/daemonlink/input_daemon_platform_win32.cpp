/*
 * Starts Winsock once per process and converts ANSI bytes to UTF-16; winsock2.h must come before
 * windows.h, which can otherwise pull in the older, clashing winsock.h.
 */
#include <winsock2.h>
#include <windows.h>

#include <climits>

#include "mapping/daemonlink/input_daemon_platform.h"

bool input_daemon_socket_startup() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

bool ansi_code_page_to_wide(std::string_view bytes, std::u16string& out) {
    out.clear();
    if (bytes.empty()) return true;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int size = static_cast<int>(bytes.size());
    // The first call only measures: the length excludes a terminator because the input size is
    // explicit, and MB_ERR_INVALID_CHARS makes undecodable bytes return 0.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length) != length) {
        return false;
    }
    out.assign(wide.begin(), wide.end());
    return true;
}
