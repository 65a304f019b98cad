/*
 * Checks an index from names to values: putting, replacing and finding, and that the cost of a
 * lookup does not depend on how the names were chosen. One test proves that the generated names
 * share a single std::hash value; the next feeds such names, and three other shapes, to the index
 * and holds it to a bound on comparisons. Comparisons are counted instead of time, so a slow
 * machine gives the same result.
 */
#include "mapping/profile/name_index.h"

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mapping/colliding_names.h"

namespace {

TEST(NameIndex, FindsWhatWasPutAndThePutOverIt) {
    NameIndex<int> index;
    EXPECT_EQ(index.find("m"), nullptr);
    index.put("m", 1);
    index.put("", 2);
    index.put("m2", 3);
    index.put("m", 4);
    ASSERT_NE(index.find("m"), nullptr);
    EXPECT_EQ(*index.find("m"), 4);
    ASSERT_NE(index.find(""), nullptr);
    EXPECT_EQ(*index.find(""), 2);
    EXPECT_TRUE(index.contains("m2"));
    EXPECT_FALSE(index.contains("M2"));
    EXPECT_FALSE(index.contains("m "));
    // Four puts leave three names, since the second "m" replaced the first. The empty name counts
    // like the others.
    EXPECT_EQ(index.size(), 3u);
}

TEST(CollidingNames, AreDistinctTokensOfOneStandardStringHash) {
    const std::vector<std::string> names = colliding_names::names(4096, 12);
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    const std::size_t hash = std::hash<std::string>{}(names.front());
    for (const auto& name : names) {
        // The shared value belongs to the standard library in use; a different std::hash fails
        // here first, at the first name that differs.
        ASSERT_EQ(std::hash<std::string>{}(name), hash) << "the names no longer fall together in the hash";
        ASSERT_EQ(name.size(), 12u * 16u);
        for (unsigned char c : name) ASSERT_TRUE(colliding_names::is_plain_name_byte(c));
    }
}

// A file may hold names chosen to fall together in a hash: each lookup of the index must cost
// about log2(n) comparisons whatever the names.
TEST(NameIndex, PutsAndFindsInLogarithmicComparisonsWhateverTheNames) {
    constexpr std::size_t kCount = 8192;
    std::vector<std::string> sequential, longCommonPrefix;
    for (std::size_t i = 0; i < kCount; ++i) {
        sequential.push_back("menu" + std::to_string(i + 1));
        longCommonPrefix.push_back(std::string(1500, 'x') + std::to_string(i));
    }
    const struct {
        const char* shape;
        std::vector<std::string> names;
    } cases[] = {
        {"names of one standard string hash", colliding_names::names(kCount, colliding_names::units_for(kCount))},
        {"numbered names", sequential},
        {"names of a long common prefix", longCommonPrefix},
        {"one name again and again", std::vector<std::string>(kCount, "m")},
    };
    for (const auto& c : cases) {
        NameIndex<std::size_t> index;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            if (!index.contains(c.names[i])) index.put(c.names[i], i);
        }
        for (const auto& name : c.names) ASSERT_TRUE(index.contains(name)) << c.shape;
        // Three lookups a name (contains, put, contains), each at most a balanced tree's height
        // and a last comparison.
        const double perLookup = 2 * std::log2(double(kCount) + 1) + 2;
        // For 8192 names perLookup is about 28, so the limit is about 688000 comparisons. Scanning
        // a list of distinct names would need tens of millions.
        EXPECT_LE(double(index.comparisons()), 3 * double(kCount) * perLookup) << c.shape;
    }
}

}  // namespace
