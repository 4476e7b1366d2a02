/*
 * Keeps the last error code, with the source file and line that set it, in process-wide statics
 * that the getters read back.
 */
#include "core/err.h"

// The program is single-threaded: one state for the whole process.
static int g_errCode = 0;
static const char* g_errFile = nullptr;
static int g_errLine = 0;

int TLIBCErrSet(int code, const char* file, int line)
{
    g_errCode = code;
    g_errFile = file;
    g_errLine = line;
    return code;
}

void TLIBCErrSetCode(int code)
{
    g_errCode = code;
    // A code set without a place clears the earlier place, so the getters never pair the new code
    // with a stale file and line.
    g_errFile = nullptr;
    g_errLine = 0;
}

int TLIBCErrGet(void) { return g_errCode; }

const char* TLIBCErrGetFile(void) { return g_errFile; }

int TLIBCErrGetLine(void) { return g_errLine; }
