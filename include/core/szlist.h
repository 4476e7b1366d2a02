// String lists: one heap block holding a header, an array of item offsets
// growing from the front and the strings packed downward from the back.
//
// Every position inside the block is a 32-bit offset from the block's start,
// never a host pointer, so a block means the same on the 32-bit appliance and
// on a 64-bit machine and can be written to a file as it is (the database
// layer stores it with each word little-endian). Read items through
// TLIBCSzListGet; the pointers it returns stay valid until the block is grown
// or freed. Functions that may grow a list take the address of the caller's
// list pointer and replace it when the block moves.
#pragma once

#include <cstdint>

struct TLIBSZLIST {
    int cbAlloc;       // size of the whole block in bytes (at least 512)
    int nItem;         // item offsets in use
    int cbFree;        // bytes between the end of item[] and the string area
    int sortMode;      // 0 unsorted, 1 byte order (strcmp), 0x10 collator order
    uint32_t pString;  // offset of the string area; only ever decreases
    uint32_t pEmpty;   // offset of the block's last byte: the shared empty string
    uint32_t item[];   // nItem offsets, each into the string area or pEmpty
};

TLIBSZLIST* TLIBCSzListAlloc(int size);
void TLIBCSzListFree(TLIBSZLIST* list);
const char* TLIBCSzListGet(const TLIBSZLIST* list, int index);

int TLIBCSzListInsert(TLIBSZLIST** list, int index, const char* str);
int TLIBCSzListPush(TLIBSZLIST** list, const char* str);
int TLIBCSzListInsertFirst(TLIBSZLIST** list, const char* str);

// The removed string stays inside the block until it is next doubled.
const char* TLIBCSzListRemove(TLIBSZLIST* list, int index);
const char* TLIBCSzListRemoveFirst(TLIBSZLIST* list);
const char* TLIBCSzListRemoveLast(TLIBSZLIST* list);
TLIBSZLIST* TLIBCSzListRemoveAll(TLIBSZLIST* list);

// mode: 0, 1 (strcmp order) or 0x10 (collator order); 0x11 counts as 1.
int TLIBCSzListSort(TLIBSZLIST* list, int mode);
int TLIBCSzListFind(const TLIBSZLIST* list, const char* str);
int TLIBCSzListCaseFind(const TLIBSZLIST* list, const char* str);

// flags 0: union into *dst in place; 0x1000: union into a new list, dst untouched.
TLIBSZLIST* TLIBCSzListOr(TLIBSZLIST** dst, const TLIBSZLIST* src, int flags);
