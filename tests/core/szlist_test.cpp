// String lists: the block layout, growth, sorted modes and union, checked
// against std::vector models with random operations and against the edge
// cases of the list's contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/szlist.h"
#include "qvx/raii.h"
#include "szlist_helpers.h"

using qvxtest::ListItems;

namespace {

// Copies the items without the empty ones, which is how the models account for byte-order sorting
// dropping empty items and for the union ignoring filler items.
std::vector<std::string> NonEmpty(const std::vector<std::string>& v)
{
    std::vector<std::string> out;
    std::copy_if(v.begin(), v.end(), std::back_inserter(out), [](const std::string& s) { return !s.empty(); });
    return out;
}

// The accounting every list keeps, whatever happened to it.
void ExpectConsistent(const TLIBSZLIST* l)
{
    // The block is a 24-byte header, then a 4-byte offset per item, then a free gap, then the
    // strings packed up to the block's end from pString. So cbFree is exactly the gap: a fresh
    // 512-byte block gives 512 - 24 - 0 = 488. The last byte must stay '\0' because pEmpty points
    // there and every empty item reads it.
    const char* base = reinterpret_cast<const char*>(l);
    EXPECT_GE(l->cbAlloc, 512);
    EXPECT_EQ(l->pEmpty, static_cast<uint32_t>(l->cbAlloc - 1));
    EXPECT_EQ(base[l->pEmpty], '\0');
    EXPECT_EQ(l->cbFree, static_cast<int>(l->pString) - 24 - 4 * l->nItem);
    // Every offset must land inside the string area, at or above pString and below cbAlloc.
    for (int i = 0; i < l->nItem; ++i) {
        ASSERT_GE(l->item[i], l->pString);
        ASSERT_LT(l->item[i], static_cast<uint32_t>(l->cbAlloc));
    }
}

// The length is drawn from 0 to maxLen inclusive, so empty strings come up and exercise the
// empty-item rules.
std::string RandomText(std::mt19937& rng, int maxLen, const char* alphabet = "abcdefgh")
{
    size_t n = strlen(alphabet);
    std::string s(rng() % static_cast<unsigned>(maxLen + 1), ' ');
    for (char& c : s) {
        c = alphabet[rng() % n];
    }
    return s;
}

}  // namespace

TEST(SzList, FreshBlockAndGrowth)
{
    // A requested size of 100 is raised to the 512-byte minimum.
    qvx::SzList l(TLIBCSzListAlloc(100));
    ASSERT_NE(l.get(), nullptr);
    EXPECT_EQ(l.get()->cbAlloc, 512);
    EXPECT_EQ(l.get()->nItem, 0);
    EXPECT_EQ(l.get()->cbFree, 512 - 24);
    EXPECT_EQ(l.get()->sortMode, 0);
    EXPECT_EQ(l.get()->pString, 512u);
    ExpectConsistent(l.get());

    // Each item costs its length + 1 plus 4: "item-NN" costs 12 bytes.
    std::vector<std::string> model;
    std::vector<int> sizes;
    // Three hundred items of 12 bytes need 3600 bytes past the header. Capacities are 488/12 = 40
    // items at 512, 1000/12 = 83 at 1024, 2024/12 = 168 at 2048 and 4072/12 = 339 at 4096, so
    // exactly three doublings occur.
    for (int i = 0; i < 300; ++i) {
        char text[16];
        snprintf(text, sizeof text, "item-%03d", i);
        int before = l.get()->cbAlloc;
        ASSERT_EQ(TLIBCSzListPush(l.addr(), text), i);
        model.emplace_back(text);
        if (l.get()->cbAlloc != before) {
            sizes.push_back(l.get()->cbAlloc);
            // A grown block is written to files: its free gap must be zero.
            const char* base = reinterpret_cast<const char*>(l.get());
            // The gap runs from the end of the offset table up to pString.
            for (uint32_t b = 24 + 4 * static_cast<uint32_t>(l.get()->nItem); b < l.get()->pString; ++b) {
                ASSERT_EQ(base[b], 0) << "gap byte " << b;
            }
        }
        ExpectConsistent(l.get());
    }
    EXPECT_EQ(sizes, (std::vector<int>{1024, 2048, 4096}));
    EXPECT_EQ(ListItems(l.get()), model);
}

TEST(SzList, InsertBeyondEndFillsWithSharedEmptyString)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    // Inserting at 5 into an empty list returns 5 and grows the list to six items. The five
    // fillers share pEmpty and cost no string bytes, so cbFree is 512 - 24 - 2 ("x" and its NUL) -
    // 24 (six offsets) = 462.
    EXPECT_EQ(TLIBCSzListInsert(l.addr(), 5, "x"), 5);
    ASSERT_EQ(l.get()->nItem, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(l.get()->item[i], l.get()->pEmpty);
    }
    EXPECT_STREQ(TLIBCSzListGet(l.get(), 5), "x");
    EXPECT_EQ(l.get()->cbFree, 512 - 24 - 2 - 4 * 6);
    // Empty items are skipped by a search and dropped by sorting.
    EXPECT_EQ(TLIBCSzListFind(l.get(), ""), -1);
    EXPECT_EQ(TLIBCSzListSort(l.get(), 1), 0);
    EXPECT_EQ(ListItems(l.get()), std::vector<std::string>{"x"});
    ExpectConsistent(l.get());
}

TEST(SzList, RemovedBytesStayUntilDoubling)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    TLIBCSzListPush(l.addr(), "first");
    TLIBCSzListPush(l.addr(), "second");
    uint32_t low = l.get()->pString;
    // Remove returns the removed text, which is still readable because its bytes stay in the
    // block.
    EXPECT_STREQ(TLIBCSzListRemove(l.get(), 0), "first");
    EXPECT_EQ(l.get()->pString, low);
    TLIBCSzListPush(l.addr(), "third");
    // New strings are always written just below pString; "third" plus its NUL takes 6 bytes.
    EXPECT_EQ(l.get()->pString, low - 6);  // below, not in the freed place
    EXPECT_STREQ(TLIBCSzListRemoveLast(l.get()), "third");
    EXPECT_STREQ(TLIBCSzListRemoveFirst(l.get()), "second");
    // Doubling re-packs only the live strings.
    for (int i = 0; i < 100; ++i) {
        TLIBCSzListPush(l.addr(), "0123456789");
    }
    // After the removals no live string remains, but 13 dead bytes still sit below the end. At 15
    // bytes per push, 100 pushes outgrow both 512 and 1024.
    EXPECT_EQ(l.get()->cbAlloc, 2048);
    // 948 means only the hundred live 11-byte strings sit above pString, with no dead bytes
    // carried over.
    EXPECT_EQ(l.get()->pString, 2048u - 100 * 11);
    // RemoveAll keeps the 2048-byte block and only resets the accounting.
    TLIBCSzListRemoveAll(l.get());
    EXPECT_EQ(l.get()->nItem, 0);
    EXPECT_EQ(l.get()->cbFree, 2048 - 24);
    EXPECT_EQ(l.get()->pString, 2048u);
}

TEST(SzList, ArgumentErrors)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    TLIBSZLIST* none = nullptr;
    TLIBCSzListPush(l.addr(), "a");
    struct Case {
        const char* what;
        bool failed;
    } cases[] = {
        {"get at nItem", TLIBCSzListGet(l.get(), 1) == nullptr},
        {"get negative", TLIBCSzListGet(l.get(), -1) == nullptr},
        {"get null list", TLIBCSzListGet(nullptr, 0) == nullptr},
        {"insert negative", TLIBCSzListInsert(l.addr(), -1, "a") == -1},
        {"insert null string", TLIBCSzListInsert(l.addr(), 0, nullptr) == -1},
        {"insert null list", TLIBCSzListInsert(&none, 0, "a") == -1},
        {"push null address", TLIBCSzListPush(nullptr, "a") == -1},
        {"remove out of range", TLIBCSzListRemove(l.get(), 1) == nullptr},
        {"find null", TLIBCSzListFind(l.get(), nullptr) == -1},
        {"sort null", TLIBCSzListSort(nullptr, 1) == -1},
        {"or null src", TLIBCSzListOr(l.addr(), nullptr, 0) == nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.failed) << c.what;
    }
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type in the initializer list.
    for (auto call : {+[](TLIBSZLIST* x) { return TLIBCSzListGet(x, 7) == nullptr; },
                      +[](TLIBSZLIST* x) { return TLIBCSzListRemove(x, 7) == nullptr; }}) {
        // The code is cleared first so the check sees only what this call set.
        TLIBCErrSetCode(0);
        EXPECT_TRUE(call(l.get()));
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    qvx::SzList empty(TLIBCSzListAlloc(0));
    EXPECT_EQ(TLIBCSzListRemoveFirst(empty.get()), nullptr);
    EXPECT_EQ(TLIBCSzListRemoveLast(empty.get()), nullptr);
    // A search that does not find sets no code.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCSzListFind(l.get(), "zz"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0);
}

TEST(SzList, SearchInTheWrongOrderIsRefused)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    TLIBCSzListPush(l.addr(), "a");
    // 0x10 is the collator order. In that mode the byte-order Find is refused, while the
    // case-blind CaseFind matches "A" against "a". Mode 1 reverses which search is refused.
    TLIBCSzListSort(l.get(), 0x10);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCSzListFind(l.get(), "a"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TLIBCSzListCaseFind(l.get(), "A"), 0);
    TLIBCSzListSort(l.get(), 1);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCSzListCaseFind(l.get(), "a"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TLIBCSzListFind(l.get(), "a"), 0);
}

TEST(SzList, SortedInsertKeepsOrderAndDuplicates)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    TLIBCSzListSort(l.get(), 1);
    // In a sorted list Push returns the sorted position, so "a" goes to 0 ahead of "b".
    EXPECT_EQ(TLIBCSzListPush(l.addr(), "b"), 0);
    EXPECT_EQ(TLIBCSzListPush(l.addr(), "a"), 0);
    EXPECT_EQ(TLIBCSzListInsert(l.addr(), 0, "b"), 1);  // the index is ignored; lands before its equal
    EXPECT_EQ(ListItems(l.get()), (std::vector<std::string>{"a", "b", "b"}));

    qvx::SzList c(TLIBCSzListAlloc(0));
    TLIBCSzListSort(c.get(), 0x10);
    // Collator order ignores case here, so mixed-case input sorts alphabetically.
    for (const char* s : {"delta", "Alpha", "charlie", "BRAVO"}) {
        TLIBCSzListPush(c.addr(), s);
    }
    EXPECT_EQ(ListItems(c.get()), (std::vector<std::string>{"Alpha", "BRAVO", "charlie", "delta"}));
    EXPECT_EQ(TLIBCSzListCaseFind(c.get(), "Bravo"), 1);
    EXPECT_EQ(TLIBCSzListCaseFind(c.get(), "echo"), -1);
    // Text the collator cannot read has no place in collator order.
    TLIBCErrSetCode(0);
    // The push fails with OPERATION and leaves all four items in place.
    EXPECT_EQ(TLIBCSzListPush(c.addr(), "bad\xff"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPERATION);
    EXPECT_EQ(c.get()->nItem, 4);
    EXPECT_EQ(TLIBCSzListCaseFind(c.get(), "bad\xff"), -1);
}

TEST(SzList, SortModeSwitchSortsAgain)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    for (const char* s : {"b", "A", "", "a", "B"}) {
        TLIBCSzListPush(l.addr(), s);
    }
    // Byte order puts capitals first and drops the empty item, giving four items.
    ASSERT_EQ(TLIBCSzListSort(l.get(), 1), 0);
    EXPECT_EQ(l.get()->sortMode, 1);
    EXPECT_EQ(ListItems(l.get()), (std::vector<std::string>{"A", "B", "a", "b"}));

    // Byte order is not collator order: the list must be put in the new order.
    ASSERT_EQ(TLIBCSzListSort(l.get(), 0x10), 0);
    EXPECT_EQ(l.get()->sortMode, 0x10);
    std::vector<std::string> v = ListItems(l.get());
    ASSERT_EQ(v.size(), 4u);
    for (const char* s : {"a", "b", "A", "B"}) {
        EXPECT_GE(TLIBCSzListCaseFind(l.get(), s), 0) << s;
    }
    // Collator-equal "a" and "A" may come in either order, so only their case-blind text is
    // checked.
    EXPECT_EQ(strcasecmp(v[0].c_str(), "a"), 0);
    EXPECT_EQ(strcasecmp(v[1].c_str(), "a"), 0);
    // "c" collates after all four items, so it lands at index 4.
    EXPECT_EQ(TLIBCSzListPush(l.addr(), "c"), 4);

    ASSERT_EQ(TLIBCSzListSort(l.get(), 0x11), 0);  // byte order wins
    EXPECT_EQ(l.get()->sortMode, 1);
    EXPECT_EQ(ListItems(l.get()), (std::vector<std::string>{"A", "B", "a", "b", "c"}));
    for (const char* s : {"A", "B", "a", "b", "c"}) {
        EXPECT_GE(TLIBCSzListFind(l.get(), s), 0) << s;
    }

    // Mode 0 forgets the order without touching it; pushes append again.
    ASSERT_EQ(TLIBCSzListSort(l.get(), 0), 0);
    EXPECT_EQ(l.get()->sortMode, 0);
    // "0" sorts before "A" in byte order, so index 5 proves the push appended instead of sorting.
    EXPECT_EQ(TLIBCSzListPush(l.addr(), "0"), 5);
}

TEST(SzList, OwnItemSurvivesDoubling)
{
    qvx::SzList l(TLIBCSzListAlloc(0));
    // 24 + 4 + 401 = 429 bytes fit in 512. A second 401-byte copy plus its offset needs 405 more,
    // so the push must grow. The text it copies lies inside the block being replaced.
    std::string big(400, 'q');
    TLIBCSzListPush(l.addr(), big.c_str());
    ASSERT_EQ(l.get()->cbAlloc, 512);
    ASSERT_EQ(TLIBCSzListPush(l.addr(), TLIBCSzListGet(l.get(), 0)), 1);
    EXPECT_GT(l.get()->cbAlloc, 512);
    EXPECT_EQ(ListItems(l.get()), (std::vector<std::string>{big, big}));
}

// A block whose items share one string (as a damaged database value can be)
// holds more text once re-packed than twice its size: growth must make room
// for every copy instead of writing below the new block.
TEST(SzList, GrowthMakesRoomForItemsThatShareAString)
{
    qvx::SzList l(TLIBCSzListAlloc(512));
    // 447 characters plus a NUL is 448 bytes, so 24 + 4 + 448 = 476 fits in the 512-byte block.
    const std::string text(447, 's');
    ASSERT_EQ(TLIBCSzListPush(l.addr(), text.c_str()), 0);
    TLIBSZLIST* raw = l.get();
    for (int i = 1; i < 10; ++i) {
        // Nine extra offsets point at the one stored string, and cbFree is forced to 0 so the next
        // push must grow.
        raw->item[i] = raw->item[0];
    }
    raw->nItem = 10;
    raw->cbFree = 0;
    ASSERT_EQ(TLIBCSzListPush(l.addr(), "x"), 10);
    // Re-packing writes each item's text separately: 24 header + 44 offset bytes + 10 × 448 + 2
    // for "x" = 4550 bytes, more than the doubled 1024.
    EXPECT_GE(l.get()->cbAlloc, 24 + 11 * 4 + 10 * 448 + 2);
    std::vector<std::string> want(10, text);
    want.push_back("x");
    EXPECT_EQ(ListItems(l.get()), want);
}

TEST(SzList, RandomUnsortedOperationsMatchVector)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        // Starting sizes from 0 to 599 cover both the 512 minimum and larger blocks.
        qvx::SzList l(TLIBCSzListAlloc(static_cast<int>(rng() % 600)));
        std::vector<std::string> model;
        for (int step = 0; step < 2500; ++step) {
            // Out of 20: 8 push, 2 insert, 1 insert-first, 4 remove, 3 find, and 1 in 20 of op 18
            // removes all. Removes on an empty list fall through to find.
            unsigned op = rng() % 20;
            // One text in 50 may reach 700 characters, more than a whole minimal block, which
            // forces growth in a single step.
            std::string s = RandomText(rng, rng() % 50 == 0 ? 700 : 12);
            if (op < 8) {
                ASSERT_EQ(TLIBCSzListPush(l.addr(), s.c_str()), static_cast<int>(model.size()));
                model.push_back(s);
            } else if (op < 10) {
                // Indexes up to three past the end test filler insertion; the model mirrors it by
                // padding with empty strings.
                int idx = static_cast<int>(rng() % (model.size() + 4));
                ASSERT_EQ(TLIBCSzListInsert(l.addr(), idx, s.c_str()), idx);
                if (static_cast<size_t>(idx) > model.size()) {
                    model.resize(static_cast<size_t>(idx));
                }
                model.insert(model.begin() + idx, s);
            } else if (op < 11) {
                ASSERT_EQ(TLIBCSzListInsertFirst(l.addr(), s.c_str()), 0);
                model.insert(model.begin(), s);
            } else if (op < 15 && !model.empty()) {
                size_t idx = rng() % model.size();
                ASSERT_STREQ(TLIBCSzListRemove(l.get(), static_cast<int>(idx)), model[idx].c_str());
                model.erase(model.begin() + static_cast<long>(idx));
            } else if (op < 18) {
                // Find in an unsorted list returns the first non-empty equal item, and an empty
                // text is never found.
                auto it = std::find_if(model.begin(), model.end(),
                                       [&](const std::string& m) { return !m.empty() && m == s; });
                int want = it == model.end() ? -1 : static_cast<int>(it - model.begin());
                ASSERT_EQ(TLIBCSzListFind(l.get(), s.c_str()), want) << s;
            } else if (op == 18 && rng() % 20 == 0) {
                TLIBCSzListRemoveAll(l.get());
                model.clear();
            }
            ASSERT_EQ(l.get()->nItem, static_cast<int>(model.size()));
            ExpectConsistent(l.get());
        }
        EXPECT_EQ(ListItems(l.get()), model);
        // Sorting keeps the non-empty items in byte order.
        std::vector<std::string> sorted = NonEmpty(model);
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(TLIBCSzListSort(l.get(), 1), 0);
        EXPECT_EQ(ListItems(l.get()), sorted);
        ExpectConsistent(l.get());
    }
}

TEST(SzList, RandomSortedOperationsMatchVector)
{
    std::mt19937 rng(7);
    qvx::SzList l(TLIBCSzListAlloc(0));
    // In byte order Insert ignores its index and returns the lower_bound position, which is before
    // any equal item.
    TLIBCSzListSort(l.get(), 1);
    std::vector<std::string> model;
    for (int step = 0; step < 4000; ++step) {
        unsigned op = rng() % 10;
        std::string s = RandomText(rng, 4);
        if (op < 5) {
            auto it = std::lower_bound(model.begin(), model.end(), s);
            int want = static_cast<int>(it - model.begin());
            // The random index up to 999 is ignored.
            ASSERT_EQ(TLIBCSzListInsert(l.addr(), static_cast<int>(rng() % 1000), s.c_str()), want);
            model.insert(it, s);
        } else if (op < 7 && !model.empty()) {
            size_t idx = rng() % model.size();
            ASSERT_STREQ(TLIBCSzListRemove(l.get(), static_cast<int>(idx)), model[idx].c_str());
            model.erase(model.begin() + static_cast<long>(idx));
        } else {
            auto it = std::lower_bound(model.begin(), model.end(), s);
            // With duplicates, the expected index is the first of the equal run, as lower_bound
            // gives.
            int want = it != model.end() && *it == s ? static_cast<int>(it - model.begin()) : -1;
            ASSERT_EQ(TLIBCSzListFind(l.get(), s.c_str()), want) << s;
        }
        ASSERT_EQ(l.get()->nItem, static_cast<int>(model.size()));
    }
    EXPECT_EQ(ListItems(l.get()), model);
    ExpectConsistent(l.get());
}

namespace {

bool Holds(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The union of two lists in byte equality, as the list's contract lays it out
// for each pair of modes (0 or 1) and for the in-place and new-list forms.
std::vector<std::string> UnionModel(const std::vector<std::string>& dst, int dm, const std::vector<std::string>& src,
                                    int sm, bool newList, int* mode)
{
    std::vector<std::string> d = NonEmpty(dst);
    std::vector<std::string> s = NonEmpty(src);
    std::vector<std::string> r;
    *mode = 0;
    if (dm == 0 && sm != 0) {
        std::vector<std::string> keep;
        for (const std::string& x : d) {
            if (!Holds(s, x)) {
                keep.push_back(x);
            }
        }
        r = newList ? s : keep;
        const std::vector<std::string>& tail = newList ? keep : s;
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    }
    // Otherwise dst's own duplicates stay, and only src items not already present are appended.
    r = d;
    for (const std::string& x : s) {
        if (!Holds(r, x)) {
            r.push_back(x);
        }
    }
    // The result stays sorted in dst's mode only when dst is sorted and either src is sorted or
    // the union is in place.
    if (dm != 0 && (sm != 0 || !newList)) {
        std::sort(r.begin(), r.end());
        *mode = dm;
    } else if (dm == 0 && !newList) {
        *mode = 0;
    }
    return r;
}

TLIBSZLIST* MakeList(const std::vector<std::string>& items, int mode, int size = 0)
{
    TLIBSZLIST* l = TLIBCSzListAlloc(size);
    for (const std::string& s : items) {
        // Push takes the pointer's address so growth can replace l.
        TLIBCSzListPush(&l, s.c_str());
    }
    // Mode 0 keeps the pushed order, while modes 1 and 0x10 sort and drop empties.
    TLIBCSzListSort(l, mode);
    return l;
}

}  // namespace

TEST(SzList, RandomUnionMatchesModel)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        int dm = static_cast<int>(rng() % 2);
        int sm = static_cast<int>(rng() % 2);
        bool newList = rng() % 2 == 1;
        std::vector<std::string> dItems, sItems;
        // Texts of at most two letters from six make duplicates and empties frequent. Every third
        // round, src texts reach 40 characters, which forces growth.
        int nd = static_cast<int>(rng() % 40), ns = static_cast<int>(rng() % 60);
        for (int i = 0; i < nd; ++i) {
            dItems.push_back(RandomText(rng, 2, "abcdef"));
        }
        for (int i = 0; i < ns; ++i) {
            sItems.push_back(RandomText(rng, round % 3 == 0 ? 40 : 2, "abcdef"));
        }
        qvx::SzList d(MakeList(dItems, dm));
        qvx::SzList s(MakeList(sItems, sm));
        // Unsorted lists may carry filler items, which the union ignores.
        if (dm == 0 && rng() % 2) {
            // Inserting two past the end adds two empty fillers before "z", and the model gets the
            // same three entries.
            TLIBCSzListInsert(d.addr(), d.get()->nItem + 2, "z");
            dItems.resize(dItems.size() + 2);
            dItems.push_back("z");
        }
        // The model works on the order the lists actually hold after MakeList sorted them.
        std::vector<std::string> dSorted = dItems, sSorted = sItems;
        if (dm) {
            dSorted = NonEmpty(dItems);
            std::sort(dSorted.begin(), dSorted.end());
        }
        if (sm) {
            sSorted = NonEmpty(sItems);
            std::sort(sSorted.begin(), sSorted.end());
        }
        int wantMode = 0;
        std::vector<std::string> want = UnionModel(dSorted, dm, sSorted, sm, newList, &wantMode);
        std::vector<std::string> srcBefore = ListItems(s.get());

        // The 0x1000 flag asks for a new list; otherwise dst is changed in place.
        TLIBSZLIST* r = TLIBCSzListOr(d.addr(), s.get(), newList ? 0x1000 : 0);
        ASSERT_NE(r, nullptr);
        SCOPED_TRACE(testing::Message() << "round " << round << " dm " << dm << " sm " << sm << " new " << newList);
        EXPECT_EQ(ListItems(r), want);
        EXPECT_EQ(r->sortMode, wantMode);
        ExpectConsistent(r);
        // The source list must be left unchanged in both forms.
        EXPECT_EQ(ListItems(s.get()), srcBefore);
        if (newList) {
            EXPECT_NE(r, d.get());
            EXPECT_EQ(ListItems(d.get()), dSorted);  // untouched
            // Only a new list is owned here; an in-place result is still d's list.
            TLIBCSzListFree(r);
        } else {
            EXPECT_EQ(r, d.get());
        }
    }
}

TEST(SzList, UnionInCollatorOrder)
{
    using V = std::vector<std::string>;
    struct Case {
        V dst;
        int dm;
        V src;
        int sm;
        int flags;
        V want;
        int wantMode;
    } cases[] = {
        // sorted dst, unsorted src: each text once, the result sorted again
        {{"banana", "Apple"}, 0x10, {"APPLE", "cherry", "Cherry"}, 0, 0, {"Apple", "banana", "cherry"}, 0x10},
        {{"banana", "Apple"}, 0x10, {"APPLE", "cherry", "Cherry"}, 0, 0x1000, {"Apple", "banana", "cherry"}, 0},
        // unsorted dst, sorted src: dst's items src holds give way to src's
        {{"Apple", "kiwi"}, 0, {"apple", "Banana"}, 0x10, 0, {"kiwi", "apple", "Banana"}, 0},
        {{"Apple", "kiwi"}, 0, {"apple", "Banana"}, 0x10, 0x1000, {"apple", "Banana", "kiwi"}, 0},
        // both in collator order: a merge
        {{"apple", "Cherry"},
         0x10,
         {"APPLE", "banana", "BANANA", "date"},
         0x10,
         0,
         {"apple", "banana", "Cherry", "date"},
         0x10},
        {{"apple", "Cherry"},
         0x10,
         {"APPLE", "banana", "date"},
         0x10,
         0x1000,
         {"apple", "banana", "Cherry", "date"},
         0x10},
    };
    for (const Case& c : cases) {
        qvx::SzList d(MakeList(c.dst, c.dm));
        qvx::SzList s(MakeList(c.src, c.sm));
        TLIBSZLIST* r = TLIBCSzListOr(d.addr(), s.get(), c.flags);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sortMode, c.wantMode);
        // Collator-equal texts can come in either order, so those results are compared case-blind.
        if (c.wantMode == 0x10 || c.want.size() != static_cast<size_t>(r->nItem)) {
            // Collator-equal texts may sit in either order; compare case-blind.
            ASSERT_EQ(r->nItem, static_cast<int>(c.want.size()));
            for (int i = 0; i < r->nItem; ++i) {
                EXPECT_EQ(strcasecmp(TLIBCSzListGet(r, i), c.want[static_cast<size_t>(i)].c_str()), 0) << i;
            }
        } else {
            EXPECT_EQ(ListItems(r), c.want);
        }
        if (c.flags == 0x1000) {
            TLIBCSzListFree(r);
        }
    }
}

TEST(SzList, UnionRefusalsAndSelf)
{
    qvx::SzList a(MakeList({"x", "y"}, 1));
    qvx::SzList b(MakeList({"x"}, 0x10));
    TLIBCErrSetCode(0);
    // A byte-order list cannot be joined with a collator-order one, and the call fails with
    // BAD_PARAM.
    EXPECT_EQ(TLIBCSzListOr(a.addr(), b.get(), 0), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    qvx::SzList c(MakeList({"q", "p", "q", ""}, 0));
    // A self-union of an unsorted list drops the empty item but keeps the duplicate "q".
    ASSERT_EQ(TLIBCSzListOr(c.addr(), c.get(), 0), c.get());
    EXPECT_EQ(ListItems(c.get()), (std::vector<std::string>{"q", "p", "q"}));

    // Growing in place replaces the caller's pointer and keeps every item.
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back("entry-" + std::to_string(i));
    }
    qvx::SzList small(MakeList({"entry-5", "zzz"}, 1));
    qvx::SzList big(MakeList(many, 1));
    // Two items gaining about 200 more outgrow the 512-byte block; "entry-5" already in small is
    // not added twice, leaving 201 items.
    ASSERT_NE(TLIBCSzListOr(small.addr(), big.get(), 0), nullptr);
    std::vector<std::string> want = many;
    want.push_back("zzz");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ListItems(small.get()), want);
}
