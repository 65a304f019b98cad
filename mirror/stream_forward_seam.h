#pragma once
// What a stream receiver asks of the device link in adb mode: put its port forward in place before
// a connection attempt (cheap while the forward stands), and hear how the attempt ended, so that a
// forward which stands is not made again on every retry.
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
    using Prepare = std::function<StreamForwardResult()>;
    using Report = std::function<void(StreamAttemptEnd)>;

    StreamForwardSeam() = default;
    StreamForwardSeam(std::nullptr_t) {}
    // A preparation alone (tests, tools): it runs before every attempt and hears nothing back.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, StreamForwardSeam> &&
                                                      std::is_invocable_r_v<StreamForwardResult, F&>>>
    StreamForwardSeam(F prepare) : prepare_(std::move(prepare)) {}
    StreamForwardSeam(Prepare prepare, Report report) : prepare_(std::move(prepare)), report_(std::move(report)) {}

    explicit operator bool() const { return static_cast<bool>(prepare_); }
    StreamForwardResult operator()() const { return prepare_ ? prepare_() : StreamForwardResult{}; }
    void report(StreamAttemptEnd end) const {
        if (report_) report_(end);
    }

private:
    Prepare prepare_;
    Report report_;
};

using PrepareScreenForward = StreamForwardSeam;

// The stream's forward through the keeper, which outlives every receiver it is handed to.
inline StreamForwardSeam kept_stream_forward(StreamForwardKeeper& keeper, const StreamForwardConfig& stream) {
    return StreamForwardSeam([&keeper, &stream] { return keeper.prepare(stream); },
                             [&keeper, &stream](StreamAttemptEnd end) {
                                 if (end == StreamAttemptEnd::ServiceMissing)
                                     keeper.service_missing(stream);
                                 else
                                     keeper.connection_lost(stream);
                             });
}
