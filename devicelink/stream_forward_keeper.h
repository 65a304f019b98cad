#pragma once
// Keeps the three stream forwards once they stand, so a stream whose service is not there (yet)
// retries its connection without re-running adb on every attempt. A forward is prepared again
// only when it was never made for the current target device (first use, a device switch) or when
// adb's list of forwards no longer holds it (the device went away and came back, adb restarted).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devicelink/stream_forward.h"

class StreamForwardKeeper {
public:
    using Clock = std::function<std::int64_t()>;  // steady nanoseconds

    // While a service stays missing, adb's forward list is read at most this often.
    static constexpr std::int64_t kForwardCheckIntervalNs = 60'000'000'000;
    // A forward adb refused is tried again alone, first a second later, then on an interval that
    // doubles up to eight seconds: three refused streams so cost at most 24 adb runs a minute, and a
    // port set free is used within eight seconds.
    static constexpr std::int64_t kFirstRefusalRetryNs = 1'000'000'000;
    static constexpr std::int64_t kLongestRefusalRetryNs = 8'000'000'000;

    // With a presence, a missing device is watched for once for all streams (and whoever else
    // shares it) instead of by every stream's own preparations.
    StreamForwardKeeper(AdbLocator& locator, CommandRunner& runner, Clock nowNs, DevicePresence* presence = nullptr);

    // Before a connection attempt: the outcome of the last preparation while its forward stands
    // for the current target device (no adb run), else a whole preparation. A preparation that a
    // switch of the target overtook is made again for the new target. After adb refused the
    // forward, the refusal is answered again until its next try is due, and that try runs the
    // forward alone. The cancel flag ends an adb run under way.
    StreamForwardResult prepare(const StreamForwardConfig& stream, const std::atomic<bool>* cancel = nullptr);
    // The service did not answer (refused, or closed before sending a byte). The forward may be
    // gone: adb's list is read once right after a lost connection of this stream, and otherwise
    // at most once per check interval for all streams together. While another stream's check
    // runs, that check answers for this stream too: nothing waits for it, so a stop never waits
    // on an adb run that only another stream's stop ends. A loss after that check began, or a
    // forward made since, is left to the next check: the list may have been read before.
    void service_missing(const StreamForwardConfig& stream, const std::atomic<bool>* cancel = nullptr);
    // A connection of this stream that carried data has ended.
    void connection_lost(const StreamForwardConfig& stream);

private:
    struct Kept {
        StreamForwardConfig stream{};
        bool standing = false;
        std::string serial;            // the device the preparation made the forward for
        StreamForwardResult result;    // what its preparation said
        std::int64_t confirmedNs = 0;  // made, or last seen in adb's list
        bool lostSinceCheck = false;
        // When it was last made or lost, on the keeper's count of such changes: a list read by a
        // check that began before says nothing about it.
        std::uint64_t changedAt = 0;
        // After adb refused the forward for `serial`: when to try it again, and the wait before.
        bool refused = false;
        std::int64_t refusalRetryNs = 0;
        std::int64_t nextTryNs = 0;
    };
    // Keeps what a preparation found; for a refusal, when the next try is due.
    void keep_locked(Kept& kept, StreamForwardResult& result, bool forwardAlone);
    Kept& kept_locked(const StreamForwardConfig& stream);
    bool check_due_locked(const Kept& kept, std::int64_t now) const;
    // Reads adb's forward list; every kept forward missing from it must be made again.
    void check_forwards(const StreamForwardConfig& asking, const std::atomic<bool>* cancel);

    AdbLocator& locator_;
    CommandRunner& runner_;
    Clock now_;
    DevicePresence* presence_;
    std::mutex mutex_;  // guards what follows; never held while adb runs
    std::vector<Kept> kept_;
    bool checking_ = false;      // a list check runs (one at a time)
    std::uint64_t changes_ = 0;  // forwards made or lost so far
};

// Whether adb's "forward --list" output holds the stream's forward (for the serial, when one is
// given): a line "SERIAL tcp:PORT localabstract:SOCKET", where the serial may hold blanks.
bool forward_list_holds(std::string_view listOutput, const StreamForwardConfig& stream, std::string_view serial);
