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

AdmissionChoice TakeoverAdmission::admit(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs,
                                         std::uint32_t random, std::size_t room) {
    if (!paced_in(nowNs)) return {false, kNoneGivesWay};
    const AdmissionChoice choice = admit_newcomer(waitingArrivedNs, nowNs, random, room);
    if (choice.admitted) {
        // The high half of the value: the choice above mostly hangs on the low bits.
        const std::int64_t step =
            kAdmissionPaceNs / 2 + kAdmissionPaceNs * static_cast<std::int64_t>(random >> 16) / 65536;
        nextNs_ = std::max(nextNs_, nowNs) + step;
    }
    return choice;
}
