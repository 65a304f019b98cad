#pragma once
// When an empty command socket is read again at once instead of sleeping in poll.
//
// A client that streams packets back to back (a drag, mouse-look) would otherwise have the daemon
// fall asleep between two packets and pay a wake-up for each: on some machines that wake-up, on
// the sender's side as much as on ours, costs more than everything the packet itself needs. So
// while the last two reads came closer together than the window, the daemon keeps reading for
// one window past the last data. Paced input (a 2 kHz mouse leaves 500 us between packets) and an
// idle client never spin.
#include <cstdint>

class BusyReadWindow {
public:
    static constexpr std::int64_t kDefaultWindowNs = 50'000;

    explicit BusyReadWindow(std::int64_t windowNs = kDefaultWindowNs) : windowNs_(windowNs) {}

    // A read returned data at nowNs (a monotonic clock).
    void on_data(std::int64_t nowNs);
    // A read found the socket empty at nowNs: whether to read again rather than wait.
    bool keep_reading(std::int64_t nowNs) const;

private:
    std::int64_t windowNs_;
    bool seenData_ = false;
    bool streaming_ = false;
    std::int64_t lastDataNs_ = 0;
};
