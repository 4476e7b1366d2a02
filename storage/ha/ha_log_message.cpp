/*
 * Forwards log messages to the HA library's HALogMessageSend and HALogMessageWrite, returning -1
 * when the library or the symbol is unavailable.
 */
#include "ha_internal.h"

using LogMessageFn = int (*)(int, int, const char*, const char*);

int TENVHALogMessageSend(int logClass, int level, const char* szText, const char* szUser)
{
    return qvx::ha::Call<LogMessageFn>("HALogMessageSend", -1, logClass, level, szText, szUser);
}

int TENVHALogMessageWrite(int logClass, int level, const char* szText, const char* szUser)
{
    return qvx::ha::Call<LogMessageFn>("HALogMessageWrite", -1, logClass, level, szText, szUser);
}
