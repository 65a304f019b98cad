// The platform-independent part of the socket service.
#include "app/shared/tcp_socket.h"

// Accepts one to three digits per octet, so leading zeros pass and are read as decimal. The output
// is written only on success.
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
        // Stops after a fourth digit, which is enough to reject "1234" below and keeps value from
        // overflowing on long input.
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

std::int64_t tcp_recv(SocketHandle socket, void* buffer, std::size_t maxBytes, const std::atomic<bool>* cancel,
                      int idleTimeoutMs) {
    if (cancel) {
        int waited = 0;
        for (;;) {
            if (cancel->load()) return kTcpRecvCancelled;
            if (idleTimeoutMs >= 0 && waited >= idleTimeoutMs) return kTcpRecvTimedOut;
            int slice = kTcpCancelPollMs;
            // The last slice is shortened to fit the limit: 120 ms is waited as 50, 50 and 20.
            if (idleTimeoutMs >= 0 && idleTimeoutMs - waited < slice) slice = idleTimeoutMs - waited;
            const int ready = tcp_wait_readable(socket, slice);
            if (ready < 0) return kTcpRecvFailed;
            if (ready > 0) break;
            waited += slice;
        }
    } else if (idleTimeoutMs >= 0) {
        const int ready = tcp_wait_readable(socket, idleTimeoutMs);
        if (ready < 0) return kTcpRecvFailed;
        if (ready == 0) return kTcpRecvTimedOut;
    }
    // Without a cancel flag or an idle limit, this call itself does the waiting, bounded only by
    // the socket's own receive timeout.
    return tcp_recv_once(socket, buffer, maxBytes);
}

bool tcp_recv_exact(SocketHandle socket, void* buffer, std::size_t n, const std::atomic<bool>* cancel,
                    int idleTimeoutMs) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const std::int64_t got = tcp_recv(socket, out + done, n - done, cancel, idleTimeoutMs);
        // A close by the peer (0) also fails here, and bytes already received stay in the buffer.
        // The caller cannot tell how many arrived.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
