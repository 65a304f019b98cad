#pragma once
// What a stream receiver asks of the device link in adb mode: put its port forward in place before
// a connection attempt (cheap while the forward stands), and hear how the attempt ended, so that a
// forward which stands is not made again on every retry.
#include <atomic>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "devicelink/stream_forward.h"
#include "devicelink/stream_forward_keeper.h"

enum class StreamAttemptEnd {
    ServiceMissing,  // refused, or closed before a byte arrived
    ConnectionLost,  // a connection that carried data ended
};

class StreamForwardSeam {
public:
    // Both get the flag the receiver gave with stop_with: it ends an adb run under way.
    using Prepare = std::function<StreamForwardResult(const std::atomic<bool>* cancel)>;
    using Report = std::function<void(StreamAttemptEnd, const std::atomic<bool>* cancel)>;
    // Whether a forward prepared earlier still leads to the target device.
    using Serves = std::function<bool(const StreamForwardResult&)>;

    StreamForwardSeam() = default;
    StreamForwardSeam(std::nullptr_t) {}
    // A preparation alone (tests, tools): it runs before every attempt and hears nothing back.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, StreamForwardSeam> &&
                                                      std::is_invocable_r_v<StreamForwardResult, F&>>>
    StreamForwardSeam(F prepare)
        : prepare_([prepare = std::move(prepare)](const std::atomic<bool>*) mutable { return prepare(); }) {}
    StreamForwardSeam(Prepare prepare, Report report, Serves serves = {})
        : prepare_(std::move(prepare)), report_(std::move(report)), serves_(std::move(serves)) {}

    // The receiver's stop flag; set once before its thread starts.
    void stop_with(const std::atomic<bool>* stopping) { cancel_ = stopping; }

    explicit operator bool() const { return static_cast<bool>(prepare_); }
    StreamForwardResult operator()() const { return prepare_ ? prepare_(cancel_) : StreamForwardResult{}; }
    void report(StreamAttemptEnd end) const {
        if (report_) report_(end, cancel_);
    }
    // Asked once the connection is where a device switch ends it: a switch that came after the
    // preparation, but before that, is seen here, and the connection is made again.
    bool serves_target(const StreamForwardResult& forward) const { return !serves_ || serves_(forward); }

private:
    Prepare prepare_;
    Report report_;
    Serves serves_;
    const std::atomic<bool>* cancel_ = nullptr;
};

using PrepareScreenForward = StreamForwardSeam;

// The stream's forward through the keeper, which outlives every receiver it is handed to.
inline StreamForwardSeam kept_stream_forward(StreamForwardKeeper& keeper, const StreamForwardConfig& stream) {
    return StreamForwardSeam([&keeper,
                              &stream](const std::atomic<bool>* cancel) { return keeper.prepare(stream, cancel); },
                             [&keeper, &stream](StreamAttemptEnd end, const std::atomic<bool>* cancel) {
                                 if (end == StreamAttemptEnd::ServiceMissing) keeper.service_missing(stream, cancel);
                                 else keeper.connection_lost(stream);
                             },
                             &forward_serves_target);
}
