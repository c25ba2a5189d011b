/*
 * Tests a chained hash map with C-string keys, from the hash function up to growth, erasure and
 * reuse of nodes. Bucket counts come from a fixed series of primes (31, 61, 127, 251, 509, 1021
 * and so on), so the tests can name the exact count after a hint or a rehash. Inserting copies the
 * key and returns the node, and lookups return the same node or null, which lets the tests compare
 * node addresses as well as values.
 */
#include "core/base/str_hash_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using IntMap = kor::StrHashMap<int>;

// Golden values worked by hand, h = h * 33 + (signed char)c modulo 2^32:
//   "a"       = 97
//   "ab"      = 97 * 33 + 98 = 3201 + 98 = 3299
//   "abc"     = 3299 * 33 + 99 = 108867 + 99 = 108966
//   "\xE9"    = 0 * 33 + (-23) = 2^32 - 23 = 4294967273
//   "a\xE9"   = 97 * 33 - 23 = 3201 - 23 = 3178   (3434 if the byte were taken as 233)
//   "\xE9" "a" = (2^32 - 23) * 33 + 97 = -759 + 97 = -662 = 2^32 - 662 = 4294966634
TEST(StrHashMap, HashTakesEachByteAsSigned) {
  struct Case { const char* key; uint32_t hash; };
  // The literal for the last key is split in two because a hex escape takes as many hex digits as
  // follow it, and the letter a is one.
  const Case cases[] = {{"", 0u},           {"a", 97u},           {"ab", 3299u},       {"abc", 108966u},
                        {"\xE9", 4294967273u}, {"a\xE9", 3178u}, {"\xE9" "a", 4294966634u}};
  for (const Case& c : cases) EXPECT_EQ(IntMap::Hash(c.key), c.hash) << c.key;
}

TEST(StrHashMap, BucketCountIsTheFirstPrimeNotBelowTheHint) {
  struct Case { int32_t hint; int32_t buckets; };
  // Zero and negative hints fall to the smallest prime, 31. A hint that is itself in the series is
  // kept, while 32 moves on to 61.
  const Case cases[] = {{0, 31}, {-5, 31}, {31, 31}, {32, 61}, {1000, 1021}};
  for (const Case& c : cases) {
    IntMap map(c.hint);
    EXPECT_EQ(map.BucketCount(), c.buckets) << c.hint;
    EXPECT_EQ(map.Count(), 0);
    EXPECT_TRUE(map.AutoGrow());
  }
}

TEST(StrHashMap, InsertThatWouldMakeTheCount63RehashesTo127Buckets) {
  IntMap map;
  char key[16];
  for (int i = 0; i < 62; ++i) {
    std::snprintf(key, sizeof key, "key%d", i);
    map.Insert(key, i);
  }
  EXPECT_EQ(map.Count(), 62);
  EXPECT_EQ(map.BucketCount(), 31);
  // The 63rd key is the first to exceed two per bucket, since 2 * 31 = 62. The prime 61 is below
  // 63, so the table goes straight to 127.
  map.Insert("key62", 62);
  EXPECT_EQ(map.Count(), 63);
  EXPECT_EQ(map.BucketCount(), 127);
  for (int i = 0; i < 63; ++i) {
    std::snprintf(key, sizeof key, "key%d", i);
    auto* node = map.Find(key);
    ASSERT_NE(node, nullptr) << key;
    EXPECT_EQ(node->value, i);
  }
}

TEST(StrHashMap, InsertingAnExistingKeyReplacesItsValue) {
  IntMap map;
  bool inserted = false;
  auto* first = map.Insert("grp", 1, &inserted);
  EXPECT_TRUE(inserted);
  auto* again = map.Insert("grp", 2, &inserted);
  EXPECT_FALSE(inserted);
  // The same node comes back with its value overwritten, so pointers to it stay good and the count
  // does not change.
  EXPECT_EQ(again, first);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(map.Find("grp")->value, 2);
  // A prefix of the key and a longer key that starts with it must both miss: the whole text is
  // compared, including its end.
  EXPECT_EQ(map.Find("gr"), nullptr);
  EXPECT_EQ(map.Find("grpx"), nullptr);
}

TEST(StrHashMap, KeysAreCopiedIntoTheTable) {
  IntMap map;
  std::string key = "texture";
  map.Insert(key.c_str(), 5);
  key.assign("overwritten and longer");
  ASSERT_NE(map.Find("texture"), nullptr);
  EXPECT_EQ(map.Find("texture")->value, 5);
}

TEST(StrHashMap, WithoutAutoGrowTheBucketsStayAndChainsLengthen) {
  IntMap map;
  map.SetAutoGrow(false);
  char key[16];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(key, sizeof key, "k%d", i);
    map.Insert(key, i);
  }
  EXPECT_EQ(map.BucketCount(), 31);
  EXPECT_EQ(map.Find("k199")->value, 199);
  // With automatic growth off, an explicit Rehash still works; 509 is the first prime in the
  // series that is not below 500.
  map.Rehash(500);
  EXPECT_EQ(map.BucketCount(), 509);
  map.Rehash(0);  // shrinking redistributes as well
  EXPECT_EQ(map.BucketCount(), 31);
  int sum = 0;
  map.ForEach([&sum](const char*, int& v) { sum += v; });
  // The sum of 0 to 199 is 19900, so a node lost or visited twice while the chains were rebuilt
  // would most likely change it.
  EXPECT_EQ(sum, 199 * 200 / 2);
  EXPECT_EQ(map.Find("k0")->value, 0);
}

TEST(StrHashMap, ClearEmptiesAndTheTableStaysUsable) {
  IntMap map;
  map.Insert("a", 1);
  map.Insert("b", 2);
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.Find("a"), nullptr);
  map.Insert("c", 3);  // no buckets left after Clear: must not divide by zero
  EXPECT_EQ(map.BucketCount(), 31);
  EXPECT_EQ(map.Find("c")->value, 3);
}

TEST(StrHashMap, EraseUnlinksOneKeyFromItsChainAndReusesTheNode) {
  IntMap map;
  map.SetAutoGrow(false);
  // 100 keys in 31 buckets: every chain holds several, so the erased node has neighbours.
  for (int i = 0; i < 100; ++i) map.Insert(("k" + std::to_string(i)).c_str(), i);
  // Both node addresses are kept to show that erasing k7 leaves the k50 node where it was, and
  // that the freed node is the one used for the next new key.
  IntMap::Node* kept = map.Find("k50");
  IntMap::Node* erased = map.Find("k7");
  EXPECT_TRUE(map.Erase("k7"));
  EXPECT_FALSE(map.Erase("k7"));
  EXPECT_FALSE(map.Erase("absent"));
  EXPECT_EQ(map.Count(), 99);
  EXPECT_EQ(map.Find("k7"), nullptr);
  EXPECT_EQ(map.Find("k50"), kept);
  for (int i = 0; i < 100; ++i) {
    if (i == 7) continue;
    EXPECT_EQ(map.Find(("k" + std::to_string(i)).c_str())->value, i) << i;
  }
  EXPECT_EQ(map.Insert("new", 7), erased);  // the pool hands the freed node out first
  EXPECT_EQ(map.Count(), 100);
  EXPECT_EQ(map.Find("new")->value, 7);
}

TEST(StrHashMap, TwoWordValuesAndSignedBytesInKeys) {
  struct Pair { void* list; int32_t count; };
  kor::StrHashMap<Pair> map(0);
  int target = 0;
  // This key and the next share three letters and differ only in the last byte, which is negative
  // when taken as signed.
  map.Insert("caf\xE9", Pair{&target, 2});
  map.Insert("cafe", Pair{nullptr, 1});
  EXPECT_EQ(map.Find("caf\xE9")->value.list, &target);
  EXPECT_EQ(map.Find("cafe")->value.count, 1);
  EXPECT_EQ(map.Count(), 2);
}

}  // namespace
