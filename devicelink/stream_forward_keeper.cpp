#include "devicelink/stream_forward_keeper.h"

#include <algorithm>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

bool forward_list_holds(std::string_view listOutput, const StreamForwardConfig& stream, std::string_view serial) {
    const std::string local = "tcp:" + std::to_string(stream.port);
    const std::string remote = "localabstract:" + std::string(stream.phoneSocket);
    std::size_t begin = 0;
    while (begin <= listOutput.size()) {
        std::size_t end = listOutput.find('\n', begin);
        if (end == std::string_view::npos) end = listOutput.size();
        const std::string_view line = listOutput.substr(begin, end - begin);
        const std::vector<std::string_view> w = words(line);
        // The last two words are the forward's; what comes before them is the serial, blanks and all.
        if (w.size() >= 3 && w[w.size() - 2] == local && w.back() == remote) {
            const std::string_view listed =
                line.substr(0, static_cast<std::size_t>(w[w.size() - 2].data() - line.data()));
            if (serial.empty() || trim_whitespace(listed) == serial) return true;
        }
        begin = end + 1;
    }
    return false;
}

StreamForwardKeeper::StreamForwardKeeper(AdbLocator& locator, CommandRunner& runner, Clock nowNs,
                                         DevicePresence* presence)
    : locator_(locator), runner_(runner), now_(std::move(nowNs)), presence_(presence) {}

StreamForwardKeeper::Kept& StreamForwardKeeper::kept_locked(const StreamForwardConfig& stream) {
    for (Kept& k : kept_)
        if (k.stream.port == stream.port) return k;
    Kept k;
    k.stream = stream;
    kept_.push_back(std::move(k));
    return kept_.back();
}

bool StreamForwardKeeper::check_due_locked(const Kept& kept, std::int64_t now) const {
    return kept.standing && (kept.lostSinceCheck || now - kept.confirmedNs >= kForwardCheckIntervalNs);
}

StreamForwardResult StreamForwardKeeper::prepare(const StreamForwardConfig& stream, const std::atomic<bool>* cancel) {
    for (;;) {
        const std::string serial = get_adb_target_serial();
        bool forwardAlone = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Kept& k = kept_locked(stream);
            if (k.serial == serial && k.standing) return k.result;
            if (k.serial == serial && k.refused) {
                const std::int64_t waitNs = k.nextTryNs - now_();
                if (waitNs > 0) {
                    StreamForwardResult refusal = k.result;
                    refusal.retryAfterMs = std::max<std::int64_t>(1, (waitNs + 999'999) / 1'000'000);
                    return refusal;
                }
                forwardAlone = true;
            }
            k.standing = false;
        }
        StreamForwardResult result =
            prepare_stream_forward(stream, locator_, runner_, {presence_, cancel, forwardAlone});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep_locked(kept_locked(stream), result, forwardAlone);
        }
        // A switch while it ran: what it made reaches the device before, so it is made again for
        // the new target.
        const bool overtaken = !forward_serves_target(result) && get_adb_target_serial() != serial;
        if (!overtaken || (cancel != nullptr && cancel->load())) return result;
    }
}

void StreamForwardKeeper::keep_locked(Kept& k, StreamForwardResult& result, bool forwardAlone) {
    // A try refused again is a repeat whatever adb's words; one whose words speak of the device
    // (gone, offline) is no refusal, and the whole preparation runs next time and finds out why.
    const bool repeated = forwardAlone && result.forwardRefused;
    k.standing = result.ok;
    k.serial = result.serial;
    k.result = result;
    k.confirmedNs = now_();
    k.lostSinceCheck = false;
    k.changedAt = ++changes_;
    k.refused = result.forwardRefused;
    if (!k.refused) return;
    k.refusalRetryNs = repeated ? std::min(k.refusalRetryNs * 2, kLongestRefusalRetryNs) : kFirstRefusalRetryNs;
    k.nextTryNs = k.confirmedNs + k.refusalRetryNs;
    result.retryAfterMs = k.refusalRetryNs / 1'000'000;
}

void StreamForwardKeeper::service_missing(const StreamForwardConfig& stream, const std::atomic<bool>* cancel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!check_due_locked(kept_locked(stream), now_())) return;
    }
    check_forwards(stream, cancel);
}

void StreamForwardKeeper::connection_lost(const StreamForwardConfig& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    Kept& k = kept_locked(stream);
    k.lostSinceCheck = true;
    k.changedAt = ++changes_;
}

void StreamForwardKeeper::check_forwards(const StreamForwardConfig& asking, const std::atomic<bool>* cancel) {
    std::uint64_t seen = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The check under way reads the list for every kept forward, this one's too.
        if (checking_ || !check_due_locked(kept_locked(asking), now_())) return;
        checking_ = true;
        seen = changes_;
    }
    const AdbLocation adb = locator_.locate();
    std::string quotedAdb;
    CommandResult list;
    if (quote_adb_path(adb.path, quotedAdb)) {
        const std::string prefix =
            device_command_prefix(quotedAdb, remembered_or_picked_serial(runner_, quotedAdb, cancel));
        list = runner_.run(prefix + " forward --list" + std::string(kStderrRedirect), normal_command(cancel));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    checking_ = false;
    // A stopped check says nothing about the forwards: each loss still asks for the next one.
    if (list.end == CommandEnd::Cancelled) return;
    const std::int64_t now = now_();
    for (Kept& k : kept_) {
        // Made or lost while the list ran: the list may be older, the next check tells.
        if (!k.standing || k.changedAt > seen) continue;
        k.lostSinceCheck = false;
        if (list.exitCode == 0 && forward_list_holds(list.output, k.stream, k.serial)) k.confirmedNs = now;
        else k.standing = false;
    }
}
