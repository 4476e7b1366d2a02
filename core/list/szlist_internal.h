// Addressing inside a string-list block and the operations the public list
// functions share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/szlist.h"

// Bytes of the fixed header in front of the item offsets.
inline constexpr int kSzListHeader = 24;
inline constexpr int kSzListMinSize = 512;

inline char* SzListBase(TLIBSZLIST* list) { return reinterpret_cast<char*>(list); }
inline const char* SzListBase(const TLIBSZLIST* list) { return reinterpret_cast<const char*>(list); }
inline const char* SzListItem(const TLIBSZLIST* list, int i) { return SzListBase(list) + list->item[i]; }

// The sort mode a requested mode stands for: byte order wins over collator order.
inline int SzListModeOf(int mode) { return (mode & 0x1) ? 0x1 : (mode & 0x10) ? 0x10 : 0; }

// Whether p points into the block (a caller may pass one of the list's own items).
inline bool SzListOwns(const TLIBSZLIST* list, const char* p)
{
    auto b = reinterpret_cast<uintptr_t>(list);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q >= b && q < b + static_cast<uint32_t>(list->cbAlloc);
}

// Doubles the block, re-packing the strings in item order; replaces *list.
// -1 with 0x0200, the list left as it was.
int TLIBISzListExpand(TLIBSZLIST** list);

// Drops the empty items.
void TLIBISzListCompact(TLIBSZLIST* list);

// Bisection of a sorted list in the given mode (1 or 0x10): the index of the
// first item not ordered before str; *found tells whether it equals str.
// -1 when the collator fails.
int TLIBISzListFindIndex(const TLIBSZLIST* list, const char* str, int mode, bool* found);

// Sort comparators of the two sorted modes: <0, 0, >0 (-2 when the collator fails).
int TLIBISzListCmp(const char* a, const char* b);
int TLIBISzListCaseCmp(const char* a, const char* b);

// Sorts the item offsets in the given mode (1 or 0x10), stable; -1 when the
// collator fails, the order then left as it was.
namespace qvx::list {
int SortItems(TLIBSZLIST* list, int mode);
}  // namespace qvx::list
