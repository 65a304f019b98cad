/*
 * Feeds one PublishOrder a fixed sequence of generation and ordinal pairs and checks each verdict.
 * The steps share that object, so their order matters: a verdict depends on what earlier steps
 * admitted, and a higher generation lets the ordinal fall back to 1.
 */
#include "mirror/publish_order.h"

#include <gtest/gtest.h>

namespace {

TEST(PublishOrder, AdmitsOnlyFramesThatArrivedAfterTheNewestAdmitted) {
    struct Step {
        std::uint64_t generation, ordinal;
        bool admitted;
        const char* why;
    } const steps[] = {
        {2, 1, true, "the first frame"},
        {2, 3, true, "a later frame (the one between may still be on its way)"},
        {2, 2, false, "finished after a newer frame was shown"},
        {2, 3, false, "the same frame twice"},
        {2, 4, true, "the next one"},
        {4, 1, true, "a new connection starts its count again"},
        {2, 9, false, "a frame of an older connection"},
        {4, 2, true, "the new connection goes on"},
    };
    PublishOrder order;
    for (const Step& s : steps) EXPECT_EQ(order.admit(s.generation, s.ordinal), s.admitted) << s.why;
}

}  // namespace
