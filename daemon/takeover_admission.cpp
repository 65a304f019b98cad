/*
 * Decides whether a newcomer may wait and who gives way for it. TakeoverAdmission::admit() first
 * draws against a decaying arrival rate, then lets admit_newcomer() judge the room; arrivals that
 * lose the draw still count towards the rate.
 */
#include "daemon/takeover_admission.h"

#include <algorithm>
#include <cmath>

AdmissionChoice admit_newcomer(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs,
                               std::uint32_t random, std::size_t room) {
    if (waitingArrivedNs.size() < room) return {true, kNoneGivesWay};
    // Oldest first, so those past their grace lead.
    const auto graceEnd = std::find_if(waitingArrivedNs.begin(), waitingArrivedNs.end(),
                                       [nowNs](std::int64_t arrived) { return nowNs - arrived < kFirstPacketGraceNs; });
    // With room 3 and ages of 900, 500 and 100 ms, two are past the 400 ms grace, and random 7
    // picks index 1.
    const auto pastGrace = static_cast<std::size_t>(graceEnd - waitingArrivedNs.begin());
    // Also keeps the modulo below from dividing by zero when room is 0 and nobody waits.
    if (pastGrace == 0) return {false, kNoneGivesWay};
    return {true, random % pastGrace};
}

bool TakeoverAdmission::paced_in(std::int64_t nowNs, std::uint32_t random) {
    if (anyArrival_) {
        const auto sinceNs = static_cast<double>(std::max<std::int64_t>(0, nowNs - lastArrivalNs_));
        arrivalsPerSecond_ *= std::exp(-sinceNs / static_cast<double>(kArrivalRateWindowNs));
    }
    anyArrival_ = true;
    lastArrivalNs_ = nowNs;
    // Each arrival adds 1 / 0.4 s = 2.5. At a rate of 1200 the chance is 600 / 1200 = 0.5, so high
    // halves below 32768 pass.
    arrivalsPerSecond_ += 1e9 / static_cast<double>(kArrivalRateWindowNs);
    const double chance = std::min(1.0, kAdmissionsPerSecond / arrivalsPerSecond_);
    // The high half: admit_newcomer()'s choice mostly hangs on the low bits of the same value.
    return static_cast<double>(random >> 16) < chance * 65536.0;
}

AdmissionChoice TakeoverAdmission::admit(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs,
                                         std::uint32_t random, std::size_t room) {
    if (!paced_in(nowNs, random)) return {false, kNoneGivesWay};
    return admit_newcomer(waitingArrivedNs, nowNs, random, room);
}
