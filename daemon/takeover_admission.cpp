#include "daemon/takeover_admission.h"

#include <algorithm>

AdmissionChoice admit_newcomer(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs,
                               std::uint32_t random, std::size_t room) {
    if (waitingArrivedNs.size() < room) return {true, kNoneGivesWay};
    // Oldest first, so those past their grace lead.
    const auto graceEnd = std::find_if(waitingArrivedNs.begin(), waitingArrivedNs.end(),
                                       [nowNs](std::int64_t arrived) { return nowNs - arrived < kFirstPacketGraceNs; });
    const auto pastGrace = static_cast<std::size_t>(graceEnd - waitingArrivedNs.begin());
    if (pastGrace == 0) return {false, kNoneGivesWay};
    return {true, random % pastGrace};
}
