/*
 * Tests NoradMap<T>, a map keyed by NoradID, against a std::map reference. It checks lookups and
 * iteration after thousands of inserts with overwrites, equality that ignores insertion order,
 * reuse after clear, assignWithTwin filling two maps from one item list, and at aborting on a
 * missing key.
 */
#include "ZeltoRuntime/NoradMap.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using zelto::NoradID;
using zelto::NoradMap;

TEST(NoradMap, BehavesLikeAMapUnderGrowthAndOverwrites) {
    NoradMap<int> map;
    std::map<NoradID, int> reference;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(5), map.end());
    // Consecutive, sparse and negative keys, with overwrites, past several regrowths.
    for (int i = 0; i < 5000; ++i) {
        // Multiples of 3 keep i, and i % 3 == 1 gives negative keys such as −7919 for i = 1. The
        // rest share 700 keys above 2^40, so they are overwritten and the size ends below 5000.
        const NoradID key = (i % 3 == 0) ? i : (i % 3 == 1 ? -i * 7919 : (NoradID{1} << 40) + i % 700);
        map.insert_or_assign(key, i);
        reference[key] = i;
    }
    ASSERT_EQ(map.size(), reference.size());
    for (const auto& [key, value] : reference) {
        ASSERT_TRUE(map.contains(key)) << key;
        EXPECT_EQ(map.at(key), value);
        EXPECT_EQ(map.find(key)->second, value);
    }
    EXPECT_FALSE(map.contains(-1));
    size_t visited = 0;
    // Counting matches against the reference confirms that iteration yields the stored pairs with
    // their latest values.
    for (const auto& [key, value] : map) visited += reference.at(key) == value;
    EXPECT_EQ(visited, reference.size());
}

TEST(NoradMap, EqualityIgnoresOrderAndClearKeepsWorking) {
    NoradMap<int> a, b;
    a.insert_or_assign(1, 10);
    a.insert_or_assign(2, 20);
    // reserve and the reversed insertion order below must not affect equality.
    b.reserve(16);
    b.insert_or_assign(2, 20);
    b.insert_or_assign(1, 10);
    EXPECT_EQ(a, b);
    b.insert_or_assign(1, 11);
    EXPECT_NE(a, b);
    b.insert_or_assign(3, 10);
    EXPECT_NE(a, b);

    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(b.contains(2));
    b.insert_or_assign(7, 70);
    EXPECT_EQ(b.at(7), 70);
    EXPECT_EQ(b.size(), 1u);
}

TEST(NoradMap, TwinFillSharesKeysAndKeepsTheLaterDuplicate) {
    struct Item {
        NoradID noradID;
        int a;
        double b;
    };
    const std::vector<Item> items{{5, 1, 1.5}, {-9, 2, 2.5}, {5, 3, 3.5}, {70000, 4, 4.5}};
    NoradMap<int> first;
    NoradMap<double> second;
    first.insert_or_assign(123, 0);  // replaced by the fill
    // The fill replaces first's earlier content, and both maps key on noradID. The repeated key 5
    // keeps the later item's 3 and 3.5.
    first.assignWithTwin(items, [](const Item& i) { return i.a; }, second, [](const Item& i) { return i.b; });
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 3u);
    EXPECT_FALSE(first.contains(123));
    EXPECT_EQ(first.at(5), 3);
    EXPECT_EQ(second.at(5), 3.5);
    EXPECT_EQ(first.at(-9), 2);
    EXPECT_EQ(second.at(70000), 4.5);
    EXPECT_FALSE(second.contains(6));
}

TEST(NoradMapDeathTest, AtWithoutTheKeyIsACallersBug) {
    NoradMap<int> empty;
    EXPECT_DEATH((void)empty.at(25544), "NoradMap::at: no entry for the key");
    NoradMap<int> map;
    map.insert_or_assign(25544, 1);
    EXPECT_DEATH((void)map.at(-1), "NoradMap::at: no entry for the key");
}
