// Key=value and section configuration files: the readers, the editors that
// rewrite a file through a temporary copy, and the pair formats they share.
//
// Line rules: a line whose first byte is '#' or ';' is a comment; a line's key
// is its first non-empty '='-separated token, trimmed, compared byte for byte;
// its value is the rest of the line, trimmed, with one pair of enclosing double
// quotes removed; an empty value reads as absent. A section header begins with
// '[' and its last non-blank character is ']'; its body runs to the next line
// that begins with '['.
//
// The editors take no lock: a caller that shares the file with other processes
// holds the named lock of the file (core/lock.h) around the call.
#pragma once

#include "core/info.h"
#include "core/lock.h"
#include "core/szhash.h"
#include "core/szlist.h"

// Flags of the line-pattern functions (TLIBCFileGetLine, TLIBCFileSetLine,
// TLIBCFileAddLine, TLIBCFileLineMatch) and of TLIBCFileGetKeyValue.
enum : int {
    TLIBC_FILE_LAST = 0x1,           // the last matching line (last non-empty value) wins
    TLIBC_FILE_PREFIX = 0x2,         // the pattern starts the line
    TLIBC_FILE_SUFFIX = 0x4,         // the pattern ends the line (its newline aside)
    TLIBC_FILE_AFTER = 0x200,        // TLIBCFileAddLine: after the target, or at the end
    TLIBC_FILE_IGNORE_CASE = 0x400,  // compare upper-cased UTF-8 texts
};

// ---- Reading ----------------------------------------------------------------

// The key's value into buf; its length + 1, 0 (0x2000) when absent or empty,
// -1 on error. buf NULL with cbBuf 0 asks for the length only.
int TLIBCFileGetKeyValue(const char* szFile, const char* szKey, char* szBuf, int cbBuf, int flags);
// 1 when the value equals szExpected ignoring case, 0 when it differs or cannot
// be read, whenAbsent when the key is absent or empty.
int TLIBCFileCheckKeyValue(const char* szFile, const char* szKey, const char* szExpected, int whenAbsent);
// Key lines split at szDelims into *ppHash (only the keys of pWanted when given);
// the hash's item count, or -1.
int TLIBCFileGetKeys(const char* szFile, TLIBSZLIST* pWanted, TLIBSZHASH** ppHash, const char* szDelims);
// Every non-comment key=value line into *ppHash, later lines winning; the
// hash's item count, or -1.
int TLIBCFileGetPair(const char* szFile, TLIBSZHASH** ppHash);
// The first (flags 0x1: last) line matching szPattern, without its newline;
// its length + 1, 0 (0x2000) when none matches, -1 on error.
int TLIBCFileGetLine(const char* szFile, const char* szPattern, char* szBuf, int cbBuf, int flags);
// Pushes every line, newline included, in pieces of at most 1023 bytes; 0 or -1.
int TLIBCFileReadLines(const char* szFile, TLIBSZLIST** ppList);
// The key=value lines of the first section of that name into *ppHash; the
// hash's item count (0 without a code when the section is absent), or -1.
int TLIBCFileGetSection(const char* szFile, const char* szSection, TLIBSZHASH** ppHash);
// One key of one section into buf (cut to cbBuf - 1 bytes); 0, or -1 with
// 0x2200 (no such section) or 0x2000 (no such key).
int TLIBCFileGetSectionValue(const char* szFile, const char* szSection, const char* szKey, char* szBuf, int cbBuf);
// Pushes the name of every section header in file order; the list's item
// count, or -1.
int TLIBCFileEnumSection(const char* szFile, TLIBSZLIST** ppList);
// 1 when the line is a section header, else 0.
int TLIBCFileIsSectionLine(const char* szLine, int len);
// 1 when the header line names szSection, 0 when not, -1 for NULL arguments.
int TLIBCFileMatchSection(const char* szLine, int len, const char* szSection);
// 1 when the line is a key line of szKey; the buffer is cut at its first '='.
int TLIBCFileLineKeyMatch(char* szLine, const char* szKey);
// 1 when the line matches the pattern under flags 0x2, 0x4 and 0x400, else 0.
int TLIBCFileLineMatch(const char* szLine, const char* szPattern, int flags);
// 1 when the pair format is NULL or "%s", '=', "%s" and a newline in that order.
int TLIBIFileCheckFormat(const char* szFormat);

// ---- Editing ----------------------------------------------------------------
// A format is a pair format with two "%s" (key, value); NULL means "%s=%s\n".

// Sets a key (replacing its first line, dropping later ones, or appending);
// 1 when written, -1 on error. A missing file is created.
int TLIBCFileSetKeyValue(const char* szFile, const char* szKey, const char* szValue, const char* szFormat);
// Drops every line of the key; the number removed, 0 (0x2000) when none, -1.
int TLIBCFileRemoveKey(const char* szFile, const char* szKey);
// Replaces the first line of each key of pPairs, drops the first line of each
// key of pRemove, appends the rest of pPairs; keys acted on are taken out of
// their hash. The number of lines replaced, removed or appended, or -1.
int TLIBCFileSetKeys(const char* szFile, TLIBSZHASH* pPairs, TLIBSZHASH* pRemove, const char* szFormat);
// Replaces the first (flags 0x1: last) line matching szPattern by szText, or
// drops it when szText is NULL; 1, 0 (0x2000) when none matches, -1.
int TLIBCFileSetLine(const char* szFile, const char* szPattern, const char* szText, int flags);
// Inserts szText as a line before (flags 0x200: after) the first (0x1: last)
// line matching szPattern; without a pattern first in the file, or with 0x200
// at its end. 1, 0 (0x2000) when none matches, -1.
int TLIBCFileAddLine(const char* szFile, const char* szPattern, const char* szText, int flags);
// Appends a section; 1, 0 when a section of that name exists already, -1.
int TLIBCFileAddSection(const char* szFile, const char* szSection, TLIBSZHASH* pPairs, const char* szFormat);
// Replaces every section of that name (renamed to szNewName when given) by
// pPairs, keeping its comment lines; 1, 0 (0x2000) when absent, -1.
int TLIBCFileSetSection(const char* szFile, const char* szSection, const char* szNewName, TLIBSZHASH* pPairs,
                        const char* szFormat);
// Removes every section of that name; 1, 0 (0x2000) when absent, -1.
int TLIBCFileRemoveSection(const char* szFile, const char* szSection);
// Sets one key of an existing section; 0 (not 1) on success, -1 on error.
int TLIBCFileSetSectionValue(const char* szFile, const char* szSection, const char* szKey, const char* szValue,
                             const char* szFormat);
