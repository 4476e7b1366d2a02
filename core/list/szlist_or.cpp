#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/err.h"
#include "qvx/raii.h"
#include "szlist_internal.h"

namespace {

using Items = std::vector<const char*>;

// The texts already in a result, under the equality of one sort mode, so that
// a union never adds a text the result holds already.
class SeenSet {
public:
    explicit SeenSet(int mode) : mode_(mode) {}

    // True when s was not there yet (and is now).
    bool Add(const char* s)
    {
        if (mode_ != 0x10) {
            return bytes_.insert(std::string_view(s)).second;
        }
        auto less = [](const char* a, const char* b) { return CaseOrder(a, b) < 0; };
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), s, less);
        if (it != sorted_.end() && CaseOrder(*it, s) == 0) {
            return false;
        }
        sorted_.insert(it, s);
        return true;
    }

    // Collator order, with byte order for texts the collator cannot read, so
    // that the set stays consistently ordered.
    static int CaseOrder(const char* a, const char* b)
    {
        int c = TLIBISzListCaseCmp(a, b);
        return c == -2 ? TLIBISzListCmp(a, b) : c;
    }

private:
    int mode_;
    std::unordered_set<std::string_view> bytes_;
    Items sorted_;
};

Items NonEmpty(const TLIBSZLIST* list)
{
    Items out;
    out.reserve(static_cast<size_t>(list->nItem));
    for (int i = 0; i < list->nItem; ++i) {
        const char* s = SzListItem(list, i);
        if (s[0] != '\0') {
            out.push_back(s);
        }
    }
    return out;
}

bool Contains(const TLIBSZLIST* sorted, const char* s, int mode)
{
    bool found = false;
    return TLIBISzListFindIndex(sorted, s, mode, &found) >= 0 && found;
}

int PushAll(TLIBSZLIST** list, const Items& items)
{
    for (const char* s : items) {
        if (TLIBCSzListPush(list, s) < 0) {
            return -1;
        }
    }
    return 0;
}

// Items of src (sorted in mode) that a sorted dst lacks, each text once: a
// merge walk over both.
Items MergeMissing(const Items& dst, const Items& src, int mode, bool* failed)
{
    auto cmp = [mode, failed](const char* a, const char* b) {
        int c = mode == 0x10 ? TLIBISzListCaseCmp(a, b) : TLIBISzListCmp(a, b);
        if (mode == 0x10 && c == -2) {
            *failed = true;
            return TLIBISzListCmp(a, b);
        }
        return c;
    };
    Items add;
    size_t i = 0;
    for (const char* s : src) {
        while (i < dst.size() && cmp(dst[i], s) < 0) {
            ++i;
        }
        if (i < dst.size() && cmp(dst[i], s) == 0) {
            continue;
        }
        if (!add.empty() && cmp(add.back(), s) == 0) {
            continue;
        }
        add.push_back(s);
    }
    return add;
}

// The items the union adds to (or keeps of) dst, worked out before anything
// is written so that every pointer stays valid.
struct Plan {
    Items keep;    // dst's items that stay, in order
    Items add;     // items appended after them
    bool front;    // for a new list: add goes first, then keep
    int sortMode;  // mode the result is sorted in afterwards, 0 for none
};

int MakePlan(const TLIBSZLIST* dst, const TLIBSZLIST* src, int dm, int sm, bool inPlace, Plan* plan)
{
    Items d = NonEmpty(dst);
    Items s = NonEmpty(src);
    plan->front = false;
    plan->sortMode = 0;
    if (dm == 0 && sm == 0) {
        SeenSet seen(0);
        for (const char* x : d) {
            seen.Add(x);
        }
        for (const char* x : s) {
            if (seen.Add(x)) {
                plan->add.push_back(x);
            }
        }
        plan->keep = std::move(d);
    } else if (dm == 0) {
        for (const char* x : d) {
            if (!Contains(src, x, sm)) {
                plan->keep.push_back(x);
            }
        }
        plan->add = std::move(s);
        plan->front = !inPlace;
    } else if (sm == 0) {
        SeenSet seen(dm);
        for (const char* x : s) {
            if (!Contains(dst, x, dm) && seen.Add(x)) {
                plan->add.push_back(x);
            }
        }
        plan->keep = std::move(d);
        plan->sortMode = inPlace ? dm : 0;
    } else {
        bool failed = false;
        plan->add = MergeMissing(d, s, dm, &failed);
        if (failed) {
            return -1;
        }
        plan->keep = std::move(d);
        plan->sortMode = dm;
    }
    return 0;
}

TLIBSZLIST* OrInPlace(TLIBSZLIST** dst, const TLIBSZLIST* src, int dm, int sm)
{
    TLIBISzListCompact(*dst);
    Plan plan;
    if (MakePlan(*dst, src, dm, sm, true, &plan) < 0) {
        return nullptr;
    }
    // Dropping dst's items keeps their string bytes: only the offsets go.
    TLIBSZLIST* list = *dst;
    const char* base = SzListBase(list);
    for (size_t i = 0; i < plan.keep.size(); ++i) {
        list->item[i] = static_cast<uint32_t>(plan.keep[i] - base);
    }
    list->cbFree += 4 * (list->nItem - static_cast<int>(plan.keep.size()));
    list->nItem = static_cast<int>(plan.keep.size());
    list->sortMode = 0;
    int rc = PushAll(dst, plan.add);
    if (plan.sortMode != 0) {
        // Restores the order even after a failed push, so the list stays usable.
        if (TLIBCSzListSort(*dst, plan.sortMode) < 0) {
            rc = -1;
        }
    } else {
        (*dst)->sortMode = dm;
    }
    return rc < 0 ? nullptr : *dst;
}

TLIBSZLIST* OrNew(const TLIBSZLIST* dst, const TLIBSZLIST* src, int dm, int sm)
{
    Plan plan;
    if (MakePlan(dst, src, dm, sm, false, &plan) < 0) {
        return nullptr;
    }
    int64_t size = static_cast<int64_t>(dst->cbAlloc) + src->cbAlloc - dst->cbFree - src->cbFree;
    qvx::SzList result(static_cast<int>(std::min<int64_t>(size, INT32_MAX)));
    if (!result) {
        return nullptr;
    }
    const Items& first = plan.front ? plan.add : plan.keep;
    const Items& second = plan.front ? plan.keep : plan.add;
    if (PushAll(result.addr(), first) < 0 || PushAll(result.addr(), second) < 0) {
        return nullptr;
    }
    if (plan.sortMode != 0 && TLIBCSzListSort(result.get(), plan.sortMode) < 0) {
        return nullptr;
    }
    return result.release();
}

}  // namespace

TLIBSZLIST* TLIBCSzListOr(TLIBSZLIST** dst, const TLIBSZLIST* src, int flags)
{
    TLIBC_CHECK_ARG(dst != nullptr && *dst != nullptr && src != nullptr, nullptr);
    int dm = SzListModeOf((*dst)->sortMode);
    int sm = SzListModeOf(src->sortMode);
    TLIBC_CHECK_ARG(dm == 0 || sm == 0 || dm == sm, nullptr);
    try {
        if ((flags & 0x1000) != 0) {
            return OrNew(*dst, src, dm, sm);
        }
        // A union of a list with itself: the source must survive dst's growth.
        qvx::Malloced<TLIBSZLIST> copy;
        if (src == *dst) {
            copy.reset(static_cast<TLIBSZLIST*>(malloc(static_cast<size_t>(src->cbAlloc))));
            if (!copy) {
                TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
                return nullptr;
            }
            memcpy(copy.get(), src, static_cast<size_t>(src->cbAlloc));
            src = copy.get();
        }
        return OrInPlace(dst, src, dm, sm);
    } catch (const std::bad_alloc&) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
}
