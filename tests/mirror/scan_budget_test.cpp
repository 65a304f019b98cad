// A frame's scan budget: a cost is taken whole or not at all, and of parts taking theirs at once
// exactly those that fit get it.
#include "mirror/scan_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

struct TakeCase {
    const char* name;
    std::uint64_t total;
    std::uint64_t scans;
    std::uint64_t pixels;
    bool taken;
    // Total minus scans times pixels after a take, the unchanged total after a refusal.
    std::uint64_t left;
};

class ScanBudgetTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(ScanBudgetTake, TakesACostWholeOrNotAtAll) {
    const TakeCase& c = GetParam();
    ScanBudget budget(c.total);
    EXPECT_EQ(budget.take(c.scans, c.pixels), c.taken);
    EXPECT_EQ(budget.left(), c.left);
}

// Twice this value wraps to kMax - 1 in 64 bits, which would seem to fit a budget of kMax and
// leave 1; the case for it expects a refusal.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// 500 scans of 1080 x 2400 pixels cost 1,296,000,000, exactly kFrameScanPixels since that case
// leaves 0; one scan more is 2,592,000 over and must leave the budget whole.
INSTANTIATE_TEST_SUITE_P(
    Costs, ScanBudgetTake,
    ::testing::Values(TakeCase{"exactly_all", 1000, 10, 100, true, 0},
                      TakeCase{"one_scan_over", 1000, 11, 100, false, 1000},
                      TakeCase{"a_part_of_it", 1000, 3, 100, true, 700}, TakeCase{"no_scans", 1000, 0, 100, true, 1000},
                      TakeCase{"a_product_beyond_64_bits", kMax, kMax, 2, false, kMax},
                      TakeCase{"a_phone_screen_at_the_library_limit", kFrameScanPixels, 500, 1080 * 2400, true, 0},
                      TakeCase{"a_phone_screen_one_scan_more", kFrameScanPixels, 501, 1080 * 2400, false,
                               kFrameScanPixels}),
    [](const ::testing::TestParamInfo<TakeCase>& p) { return std::string(p.param.name); });

TEST(ScanBudgetShared, OfPartsTakingAtOnceExactlyThoseThatFitGetTheirCost) {
    // 24 parts of 500 scans of 115,200 pixels each against one phone screen's budget: 22 fit.
    ScanBudget budget;
    std::atomic<int> taken{0};
    std::vector<std::thread> parts;
    for (int i = 0; i < 24; ++i)
        parts.emplace_back([&] {
            if (budget.take(500, 360 * 320)) taken.fetch_add(1);
        });
    // Joined before the checks, so both results are final and no thread outlives the locals it
    // captured by reference.
    for (std::thread& t : parts) t.join();
    // One part costs 57,600,000, so 1,296,000,000 divides into 22 whole parts and 28,800,000
    // stays, too little for a 23rd.
    EXPECT_EQ(taken.load(), static_cast<int>(kFrameScanPixels / (500ull * 360 * 320)));
    EXPECT_EQ(budget.left(), kFrameScanPixels - static_cast<std::uint64_t>(taken.load()) * 500 * 360 * 320);
}

}  // namespace
