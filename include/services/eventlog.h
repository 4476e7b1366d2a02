// Event logs: the ring files of the log classes ("/etc/tenvlog.conf" names
// their paths and maxima), the record writer and the shrink that applies a
// smaller maximum; and the event call that records an event, looks up its
// English text and forwards it to the high-availability peer and to syslog.
#pragma once

#include <cstdint>

#define TENV_LOG_CONF "/etc/tenvlog.conf"
#define TENV_SYSLOG_CONF "/etc/tenvsyslog.conf"
#define TENV_SYSLOG_SOCKET "/var/run/syslog"
#define TENV_EVENT_TEXT_DIR "/usr/tenv/tenvsdk/texts/"

// Ring file layout (little-endian): "TENV", 4 reserved bytes, the offset of
// the oldest record, the offset of the next write, then the ring.
enum : int {
    TENV_LOG_HEAD_SIZE = 16,
    TENV_LOG_FIRST_OFF = 8,
    TENV_LOG_END_OFF = 12,
    // Record header: length, level, time, program-name and user-name lengths,
    // event code, four text lengths; the strings follow without NULs.
    TENV_LOG_REC_HEAD_SIZE = 24,
};

// Event levels.
enum : int {
    TENV_LOG_INFO = 1,
    TENV_LOG_WARN = 2,
    TENV_LOG_ERROR = 3,
};

// ---- Ring files ------------------------------------------------------------------

// Appends one record to the ring at szPath under the current maximum; 0 or -1.
int LOGIRecordWrite(const char* szPath, int level, int eventCode, const char* szText1, const char* szText2,
                    const char* szText3, const char* szText4);
// A new malloc'ed record in *ppRecord; its length, or 0 (no memory 0x0200;
// longer than a 16-bit length 0x0D00).
int LOGIRecordCompose(unsigned char** ppRecord, int level, int eventCode, const char* szText1, const char* szText2,
                      const char* szText3, const char* szText4);
// Shrinks the file of a log type (1 sys, 2 man1, 3 conn, 5 backup, 6 copy,
// 7 netbkp, 8 sur) when it is larger than newMax; 0 when nothing was needed
// or the file is missing, else the shrink's result.
int TENVLogChangeSize(int newMax, int logType);
// Rewrites the file without its oldest records, at least bytesToDrop of
// them; 0 or -1.
int LOGIFileShrink(int bytesToDrop, const char* szPath);
// Writes the default "/etc/tenvlog.conf"; 0 or -1.
int TENVLogConfCreate(void);

// Header access on an open ring. The check writes a fresh, empty header when
// the magic is missing or an offset lies outside the header and the file's
// end; 0 or -1. The getters give -1 when the 4 bytes cannot be read.
int LOGIHeadCheck(int fd);
int64_t LOGIHeadFirstGet(int fd);
int LOGIHeadFirstSet(int fd, uint32_t first);  // writes, then fsyncs
int64_t LOGIHeadEndGet(int fd);
int LOGIHeadEndSet(int fd, uint32_t end);  // fsyncs, then writes
// Exactly count bytes at the descriptor's position; 0 or -1.
int TENVLogWriteByte(int fd, const void* pBuf, int count);
int TENVLogReadByte(int fd, void* pBuf, int count);

// ---- Events ----------------------------------------------------------------------

// Records an event of a log class (1, 2 System; 3 Connection; 5 Backup;
// 6 UsbCopy; 7 NetworkBackup; 8 surveillance); 0 or -1.
int TENVLogSet1(int logClass, int level, int eventCode, const char* szText1, const char* szText2, const char* szText3,
                const char* szText4);
// The event's message in the language's "events" file with "@1".."@4"
// filled from the texts: a malloc'ed string, or NULL.
char* TENVLogEventTextGet(int eventCode, const char* szLanguage, const char* szText1, const char* szText2,
                          const char* szText3, const char* szText4);
// The user name records carry ("root" reads as "SYSTEM").
const char* LOGIUserNameGet(void);
// Sends the text to the local syslog daemon's socket; 0 or -1.
int TENVLogSyslogSend(int logClass, int level, const char* szText);

// One message for the syslog daemon's socket.
struct EventSyslogMessage {
    int facility;        // 1, user
    int severity;        // LOG_INFO, LOG_WARNING, LOG_ERR, or -1
    const char* szTime;  // local "%Y-%m-%dT%H:%M:%S"
    const char* szClass;
    const char* szText;
};
// Sends "<priority>time class text" as one zero-filled 1024-byte block; 0, or
// -1 (0x0D00 for a missing field).
int TENVLogSyslogSocketWrite(int sock, const EventSyslogMessage* pMsg);

namespace qvx::eventlog {

// The process-wide maximum size of the ring being written, set from the
// class's configuration before each write.
void SetMaxSize(int maxSize);
int MaxSize();
// The pause between two tries to open or lock a ring (one second; tests
// shorten it).
void SetRetryPause(unsigned milliseconds);

}  // namespace qvx::eventlog
