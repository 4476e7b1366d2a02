// String hashes: growth of slots and arena, tombstones and probing, checked
// against std::map with random operations and against the hash's edge cases.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/szhash.h"
#include "core/szlist.h"
#include "qvx/raii.h"
#include "szlist_helpers.h"

namespace {

// Home slot by the hash's rule: little-endian 4-byte words, summed.
int Home(const std::string& key, int nBucket)
{
    // Byte i is shifted left by 8 * (i % 4), so each group of four bytes is read as one
    // little-endian word, and the words are summed with uint32 wrap-around. For example, "ab"
    // gives 97 + 98 * 256 = 25185, and 25185 % 31 = 13.
    uint32_t sum = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        sum += static_cast<uint32_t>(static_cast<unsigned char>(key[i])) << (8 * (i % 4));
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nBucket));
}

// Keys of the given length that share one home slot of a 31-slot hash.
std::vector<std::string> CollidingKeys(int count)
{
    std::vector<std::string> keys;
    // The candidates k0, k1, ... are tried in order, keeping those whose home in 31 slots is 3.
    // Each call returns the same keys in the same order, so a longer call extends a shorter one.
    for (int i = 0; keys.size() < static_cast<size_t>(count); ++i) {
        std::string k = "k" + std::to_string(i);
        if (Home(k, 31) == 3) {
            keys.push_back(k);
        }
    }
    return keys;
}

std::vector<std::string> Keys(const TLIBSZHASH* h)
{
    qvx::SzList l(0);
    // EnumKey returns a count, which must agree with the nItem of the list it filled.
    int n = TLIBCSzHashEnumKey(h, l.addr());
    EXPECT_EQ(n, l.get()->nItem);
    return qvxtest::ListItems(l.get());
}

}  // namespace

TEST(SzHash, FreshBlock)
{
    qvx::SzHash h(TLIBCSzHashAlloc(10));
    ASSERT_NE(h.get(), nullptr);
    // Alloc(10) gives 31 slots and a 512-byte arena, all of it free. pFree is an offset from the
    // block start: 20 + 8 * 31 = 268. An empty slot holds 0 for both its key and its value.
    EXPECT_EQ(h.get()->nBucket, 31);
    EXPECT_EQ(h.get()->cbArena, 512);
    EXPECT_EQ(h.get()->cbFree, 512);
    EXPECT_EQ(h.get()->nItem, 0);
    EXPECT_EQ(h.get()->pFree, 20u + 8 * 31);  // the arena lies right behind the slots
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(h.get()->slot[i].key, 0u);
        EXPECT_EQ(h.get()->slot[i].value, 0u);
    }
    // A null list is accepted, and the key count, 0 here, is still returned.
    EXPECT_EQ(TLIBCSzHashEnumKey(h.get(), nullptr), 0);
    // The empty key lives at home slot 0.
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), "", "v"), 0);
    EXPECT_STREQ(TLIBCSzHashGetValue(h.get(), ""), "v");
}

TEST(SzHash, SlotsGrowWhenThreeQuartersFull)
{
    qvx::SzHash h(TLIBCSzHashAlloc(0));
    // 24 keys stay within 31 slots. The 25th insert grows the slots to 119 = 4 * 31 - 5, and by
    // 120 keys there are 471 = 4 * 119 - 5. Every key still reads back after both moves.
    for (int i = 0; i < 24; ++i) {
        std::string k = "key" + std::to_string(i);
        ASSERT_GE(TLIBCSzHashSetValue(h.addr(), k.c_str(), k.c_str()), 0);
    }
    EXPECT_EQ(h.get()->nBucket, 31);
    ASSERT_GE(TLIBCSzHashSetValue(h.addr(), "key24", "key24"), 0);
    EXPECT_EQ(h.get()->nBucket, 119);
    for (int i = 25; i < 120; ++i) {
        std::string k = "key" + std::to_string(i);
        ASSERT_GE(TLIBCSzHashSetValue(h.addr(), k.c_str(), k.c_str()), 0);
    }
    EXPECT_EQ(h.get()->nBucket, 471);
    EXPECT_EQ(h.get()->nItem, 120);
    for (int i = 0; i < 120; ++i) {
        std::string k = "key" + std::to_string(i);
        EXPECT_STREQ(TLIBCSzHashGetValue(h.get(), k.c_str()), k.c_str());
    }
}

TEST(SzHash, ReplacingValues)
{
    qvx::SzHash h(TLIBCSzHashAlloc(0));
    int slot = TLIBCSzHashSetValue(h.addr(), "name", "longer value");
    ASSERT_GE(slot, 0);
    uint32_t pFree = h.get()->pFree;
    int cbFree = h.get()->cbFree;
    // A value no longer than the old one reuses its room: same slot, and pFree and cbFree do not
    // move. A longer one is appended. "a value longer than before" is 26 characters plus NUL, so
    // pFree moves by 27 while nItem stays 1.
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), "name", "short"), slot);
    EXPECT_EQ(h.get()->pFree, pFree);
    EXPECT_EQ(h.get()->cbFree, cbFree);
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), "name", "a value longer than before"), slot);
    EXPECT_EQ(h.get()->pFree, pFree + 27);
    EXPECT_EQ(h.get()->nItem, 1);
    EXPECT_STREQ(TLIBCSzHashGetValue(h.get(), "name"), "a value longer than before");

    // A value that outgrows the arena rebuilds the block; the key stays readable.
    std::string big(2000, 'v');
    // 2000 bytes cannot fit the 512-byte arena, so the block is rebuilt larger. SetValue takes the
    // address of the pointer so the rebuilt block can replace it in h.
    ASSERT_GE(TLIBCSzHashSetValue(h.addr(), "name", big.c_str()), 0);
    EXPECT_GT(h.get()->cbArena, 2000);
    EXPECT_EQ(TLIBCSzHashGetValue(h.get(), "name"), big);

    // A value taken from the hash itself survives the rebuild it causes.
    qvx::SzHash g(TLIBCSzHashAlloc(0));
    // Key "a" and its 400-byte value use 403 of the 512 bytes. Storing a second 400-byte value
    // therefore forces a rebuild while its source still points into the old block.
    TLIBCSzHashSetValue(g.addr(), "a", std::string(400, 'a').c_str());
    ASSERT_GE(TLIBCSzHashSetValue(g.addr(), "b", TLIBCSzHashGetValue(g.get(), "a")), 0);
    EXPECT_EQ(TLIBCSzHashGetValue(g.get(), "b"), std::string(400, 'a'));
}

TEST(SzHash, TombstonesKeepProbeChains)
{
    std::vector<std::string> k = CollidingKeys(3);
    qvx::SzHash h(TLIBCSzHashAlloc(0));
    // All three keys have home slot 3, so linear probing places them at 3, 4 and 5.
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), k[0].c_str(), "0"), 3);
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), k[1].c_str(), "1"), 4);
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), k[2].c_str(), "2"), 5);

    // Removal returns the old value and leaves a tombstone. Lookups keep walking past it, and a
    // second removal of the same key finds nothing.
    EXPECT_STREQ(TLIBCSzHashRemoveKey(h.get(), k[0].c_str()), "0");
    EXPECT_EQ(h.get()->nItem, 2);
    EXPECT_EQ(TLIBCSzHashGetValue(h.get(), k[0].c_str()), nullptr);
    EXPECT_EQ(TLIBCSzHashRemoveKey(h.get(), k[0].c_str()), nullptr);
    EXPECT_STREQ(TLIBCSzHashGetValue(h.get(), k[2].c_str()), "2");  // found past the tombstone

    // Setting it again skips the tombstone at its own home slot.
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), k[0].c_str(), "again"), 6);
    // A tombstone further along the chain is taken by the next new key.
    EXPECT_STREQ(TLIBCSzHashRemoveKey(h.get(), k[1].c_str()), "1");
    // CollidingKeys(4) repeats the first three keys and adds one new key, which lands at 4, the
    // slot k1 left.
    std::vector<std::string> more = CollidingKeys(4);
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), more[3].c_str(), "3"), 4);
    // Every key still present, old or newly placed, reads back its own value.
    for (auto& [key, val] : std::map<std::string, std::string>{{k[0], "again"}, {k[2], "2"}, {more[3], "3"}}) {
        EXPECT_STREQ(TLIBCSzHashGetValue(h.get(), key.c_str()), val.c_str());
    }

    // Words of a key in another order: same home slot, both found.
    qvx::SzHash p(TLIBCSzHashAlloc(0));
    int a = TLIBCSzHashSetValue(p.addr(), "abcdefgh", "1");
    int b = TLIBCSzHashSetValue(p.addr(), "efghabcd", "2");
    // The second key shares the first one's home and probes to the next slot, wrapping from 30 to
    // 0 if needed.
    EXPECT_EQ(b, (a + 1) % 31);
    EXPECT_STREQ(TLIBCSzHashGetValue(p.get(), "abcdefgh"), "1");
    EXPECT_STREQ(TLIBCSzHashGetValue(p.get(), "efghabcd"), "2");
}

TEST(SzHash, RemoveAllAndEnumerate)
{
    qvx::SzHash h(TLIBCSzHashAlloc(0));
    for (const char* k : {"x", "y", "z"}) {
        TLIBCSzHashSetValue(h.addr(), k, k);
    }
    TLIBSZLIST* l = TLIBCSzListAlloc(0);
    // With the list set sorted first, the enumerated keys x, y and z put y at index 1.
    TLIBCSzListSort(l, 1);
    EXPECT_EQ(TLIBCSzHashEnumKey(h.get(), &l), 3);
    EXPECT_EQ(TLIBCSzListFind(l, "y"), 1);

    // RemoveAll returns the same block with no items and its whole arena free. Enumerating then
    // reports 0 and leaves the given list as it was.
    EXPECT_EQ(TLIBCSzHashRemoveAll(h.get()), h.get());
    EXPECT_EQ(h.get()->nItem, 0);
    EXPECT_EQ(h.get()->cbFree, h.get()->cbArena);
    EXPECT_EQ(TLIBCSzHashEnumKey(h.get(), &l), 0);
    EXPECT_EQ(l->nItem, 3);  // untouched
    EXPECT_EQ(TLIBCSzHashGetValue(h.get(), "x"), nullptr);
    // The keys are put back in another order and each of them is found again.
    for (const char* k : {"z", "x", "y"}) {
        EXPECT_GE(TLIBCSzHashSetValue(h.addr(), k, "new"), 0);
    }
    for (const char* k : {"x", "y", "z"}) {
        EXPECT_STREQ(TLIBCSzHashGetValue(h.get(), k), "new");
    }
    TLIBCSzListFree(l);
}

TEST(SzHash, NullArgumentsLeaveErrorState)
{
    qvx::SzHash h(TLIBCSzHashAlloc(0));
    TLIBSZHASH* none = nullptr;
    // The marker shows that none of these refused calls write the error code. Each one just
    // returns its failure value: null or -1.
    TLIBCErrSetCode(0x4242);
    EXPECT_EQ(TLIBCSzHashGetValue(nullptr, "a"), nullptr);
    EXPECT_EQ(TLIBCSzHashGetValue(h.get(), nullptr), nullptr);
    EXPECT_EQ(TLIBCSzHashSetValue(nullptr, "a", "b"), -1);
    EXPECT_EQ(TLIBCSzHashSetValue(&none, "a", "b"), -1);
    EXPECT_EQ(TLIBCSzHashSetValue(h.addr(), "a", nullptr), -1);
    EXPECT_EQ(TLIBCSzHashRemoveKey(h.get(), nullptr), nullptr);
    EXPECT_EQ(TLIBCSzHashEnumKey(nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x4242);
    // Freeing null is accepted.
    TLIBCSzHashFree(nullptr);
}

TEST(SzHash, RandomOperationsMatchMap)
{
    // There are four seeds. Each starts from a random size below 2000 with a key space of 150 *
    // seed, over 6000 steps. Half the steps set, two in ten remove, two in ten get, and the rest
    // clear with chance 1/100.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        qvx::SzHash h(TLIBCSzHashAlloc(static_cast<int>(rng() % 2000)));
        std::map<std::string, std::string> model;
        std::vector<int> bucketSizes{h.get()->nBucket};
        unsigned keySpace = seed * 150;
        for (int step = 0; step < 6000; ++step) {
            unsigned op = rng() % 10;
            std::string key = "k" + std::to_string(rng() % keySpace);
            if (op < 5) {
                // Values are mostly under 20 bytes. About one in 30 may reach 899 bytes, which
                // forces the arena to grow.
                std::string value(rng() % (rng() % 30 == 0 ? 900 : 20), static_cast<char>('a' + rng() % 26));
                int slot = TLIBCSzHashSetValue(h.addr(), key.c_str(), value.c_str());
                ASSERT_GE(slot, 0);
                ASSERT_LT(slot, h.get()->nBucket);
                model[key] = value;
                // Each new slot count is recorded so the growth steps can be checked at the end.
                if (bucketSizes.back() != h.get()->nBucket) {
                    bucketSizes.push_back(h.get()->nBucket);
                }
            } else if (op < 7) {
                const char* old = TLIBCSzHashRemoveKey(h.get(), key.c_str());
                auto it = model.find(key);
                if (it == model.end()) {
                    ASSERT_EQ(old, nullptr);
                } else {
                    ASSERT_NE(old, nullptr);
                    ASSERT_EQ(it->second, old);
                    model.erase(it);
                }
            } else if (op < 9) {
                const char* v = TLIBCSzHashGetValue(h.get(), key.c_str());
                auto it = model.find(key);
                if (it == model.end()) {
                    ASSERT_EQ(v, nullptr) << key;
                } else {
                    ASSERT_NE(v, nullptr) << key;
                    ASSERT_EQ(it->second, v);
                }
            } else if (rng() % 100 == 0) {
                TLIBCSzHashRemoveAll(h.get());
                model.clear();
            }
            // After every step, the item count matches the model, free space fits in the arena,
            // and pFree + cbFree ends exactly at 20 + 8 * nBucket + cbArena.
            ASSERT_EQ(h.get()->nItem, static_cast<int>(model.size()));
            ASSERT_LE(h.get()->cbFree, h.get()->cbArena);
            ASSERT_EQ(h.get()->pFree + static_cast<uint32_t>(h.get()->cbFree),
                      20u + 8 * static_cast<uint32_t>(h.get()->nBucket) + static_cast<uint32_t>(h.get()->cbArena));
        }
        std::vector<std::string> keys = Keys(h.get());
        // Enumeration follows slot order, so the keys are sorted before comparing them with the
        // map's ordered keys.
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> want;
        for (auto& kv : model) {
            want.push_back(kv.first);
        }
        EXPECT_EQ(keys, want);
        // Slot counts only ever go 31, 119, 471, ...
        for (size_t i = 1; i < bucketSizes.size(); ++i) {
            // Each growth is 4n - 5, for example 4 * 31 - 5 = 119. This also holds for the
            // starting counts that random Alloc sizes produce.
            EXPECT_EQ(bucketSizes[i], 4 * bucketSizes[i - 1] - 5);
        }
    }
}
