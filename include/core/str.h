// Text and memory helpers shared by the configuration-file code and the rest
// of the system. The trimming and splitting rules here decide how every
// configuration value is read.
#pragma once

#include <cstddef>

#include "core/szlist.h"

int TLIBCStrTrimSpace(char* in, char* out);
char* TLIBCStrSepNonEmpty(char** cursor, const char* delims);
int TLIBCStrSep(const char* text, const char* delims, TLIBSZLIST** list);
int TLIBCStrTok(const char* text, const char* delims, TLIBSZLIST** list);
int TLIBCStrSepPair(const char* text, TLIBSZLIST** list);

// With out NULL the replacement is made in src itself, which must then be a
// writable buffer of outSize bytes.
int TLIBCStrReplace(const char* src, const char* find, const char* repl, char* out, int outSize);
int TLIBCStrDelete(const char* src, const char* find, char* out, int outSize);

char* TLIBCStrGet(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TLIBCStrFree(char* str);
int TLIBCStrCat(char** buf, int* cbBuf, const char* text);
char* TLIBCStrCaseLower(char* src, char* out, unsigned outSize);
int TLIBCStrDecodeColon(const char* src, char* out, unsigned outSize);

int TLIBCCheckAndRealloc(void** ppData, size_t* pcbAlloc, size_t cbNeed);
void* TLIBCReallocOrFree(void* p, size_t n);
