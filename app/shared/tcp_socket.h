#pragma once
// TCP client sockets for every stream and link of the program (screen, audio, centre region, input
// daemon), over Winsock 2 on Windows and BSD sockets elsewhere. Thin on purpose: each call does one
// socket operation and reports what happened; retry and status policy belong to the callers.
//
// Ownership: the thread that created a socket is the one that closes it. Another thread that must
// end a receive sets the receiver's cancel flag and calls tcp_shutdown, never tcp_close, so a handle
// number that the system has already handed out again is never closed twice. Shutdown alone does
// not wake a blocked receive everywhere (Wine keeps it waiting), hence the cancel flag.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/shared/shared_view_state.h"

// Receive results below zero.
inline constexpr std::int64_t kTcpRecvFailed = -1;     // error or the socket was shut down/reset
inline constexpr std::int64_t kTcpRecvTimedOut = -2;   // the receive timeout passed without data
inline constexpr std::int64_t kTcpRecvCancelled = -3;  // the cancel flag was set while waiting

enum class TcpConnectOutcome { Connected, Refused, TimedOut, Cancelled, Failed };

// Strict dotted-quad IPv4 ("a.b.c.d", each 0..255); no names are resolved. The address comes back
// in host byte order. "255.255.255.255" is a valid address.
bool tcp_parse_ipv4(std::string_view text, std::uint32_t& addressHostOrder);

// A new IPv4 stream socket (blocking), or kInvalidSocketHandle.
SocketHandle tcp_create();

// Connects the socket. timeoutMs < 0 waits as long as the system does; cancel, when given, is
// polled about every 50 ms and ends the attempt early. The socket stays blocking afterwards.
TcpConnectOutcome tcp_connect(SocketHandle socket, std::uint32_t addressHostOrder, std::uint16_t port, int timeoutMs,
                              const std::atomic<bool>* cancel = nullptr);

// Options; each returns whether the system accepted it.
bool tcp_set_no_delay(SocketHandle socket, bool on);
bool tcp_set_receive_buffer(SocketHandle socket, int bytes);
bool tcp_set_send_buffer(SocketHandle socket, int bytes);
bool tcp_set_receive_timeout(SocketHandle socket, int milliseconds);  // 0: no timeout
// TCP keepalive: probes after idleMs without traffic, then every intervalMs, so a peer that
// vanished without a word is noticed even while nothing is sent.
bool tcp_set_keepalive(SocketHandle socket, int idleMs, int intervalMs);
// A send that cannot hand over its bytes within this time fails (what went out stays sent).
bool tcp_set_send_timeout(SocketHandle socket, int milliseconds);  // 0: no timeout
// What the system reports after setting (Linux doubles the requested value); 0 when the query fails.
int tcp_get_receive_buffer(SocketHandle socket);
int tcp_get_send_buffer(SocketHandle socket);

// How often a cancellable connect or receive looks at its cancel flag.
inline constexpr int kTcpCancelPollMs = 50;

// One receive of at most maxBytes: > 0 bytes received, 0 orderly close by the peer,
// kTcpRecvFailed, kTcpRecvTimedOut or kTcpRecvCancelled. With a cancel flag the wait for data is
// cut into slices of about 50 ms and ends once the flag reads true. With idleTimeoutMs >= 0 the
// wait ends with kTcpRecvTimedOut once that long passed without a byte.
std::int64_t tcp_recv(SocketHandle socket, void* buffer, std::size_t maxBytes,
                      const std::atomic<bool>* cancel = nullptr, int idleTimeoutMs = -1);
// The platform's single receive, without any wait for the cancel flag (the edge files supply it).
std::int64_t tcp_recv_once(SocketHandle socket, void* buffer, std::size_t maxBytes);
// True once exactly n bytes arrived; false as soon as one receive returns 0 or less (the idle
// time-out counts from the last byte received).
bool tcp_recv_exact(SocketHandle socket, void* buffer, std::size_t n, const std::atomic<bool>* cancel = nullptr,
                    int idleTimeoutMs = -1);
// Waits until a receive would not block: 1 ready (data, close or error pending), 0 timed out, -1 failure.
int tcp_wait_readable(SocketHandle socket, int timeoutMs);
// Sends all n bytes (no SIGPIPE on POSIX); false on any failure.
bool tcp_send_all(SocketHandle socket, const void* data, std::size_t n);
// Bytes that a receive would return without blocking; -1 when the query fails.
std::int64_t tcp_bytes_available(SocketHandle socket);

// Ends both directions (on Linux and Windows a blocked receive returns). Safe from any thread.
void tcp_shutdown(SocketHandle socket);
// Frees the handle; only the owning thread calls it, once.
void tcp_close(SocketHandle socket);

// For tests and tools: a listening socket on 127.0.0.1. port 0 picks a free port, which comes
// back in port. kInvalidSocketHandle on failure.
SocketHandle tcp_listen_loopback(std::uint16_t& port);
// Waits for one connection; kInvalidSocketHandle on failure (or after tcp_shutdown/close).
SocketHandle tcp_accept(SocketHandle listener);
