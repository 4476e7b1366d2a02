// The file index (a per-share database kept by the file-index daemon) and the
// media index (the indexer program started once per change).
#pragma once

enum : int {
    TENV_ERR_INDEX_OFF = 0xD100,       // the file index is not supported on this model
    TENV_ERR_NO_SHARE_INDEX = 0xD200,  // the share has no file index
};

// Metadata streams of a share folder that the file index keeps. Every file
// of the index in the share folder's own folder of "@eaDir" (these, the
// database's journal and copies, the queue's twin) begins "TENV@": the
// metadata upgrade takes only names beginning "TENV" without ':' or '@' for
// attributes of the old form, and leaves these where they are.
#define TENV_FINDEX_DB "TENV@.fileindexdb"
#define TENV_FINDEX_QUEUE "TENV@file_index_queue"
#define TENV_FINDEX_SCHEMA "/usr/tenv/etc.defaults/fileindex.sql"

// Changes queued for the file-index daemon (TENVIndexFindexAdd) and handed
// to the media indexer (TENVIndexIndexAdd, which knows 1, 2, 3, 7, 8 and 9).
enum : int {
    TENV_INDEX_ADD = 1,          // "a:" a file added
    TENV_INDEX_DELETE = 2,       // "d:" a file removed
    TENV_INDEX_ADD_TREE = 3,     // "A:" a folder added with what it holds
    TENV_INDEX_RENAME = 4,       // "N:new:old"
    TENV_INDEX_UPDATE = 5,       // "U:" a file changed
    TENV_INDEX_DELETE_TREE = 6,  // "D:" a folder removed with what it holds
    TENV_INDEX_NONE = 7,         // nothing is queued
    TENV_INDEX_REBUILD = 8,      // "R:" the whole share again
};

// TENVShareFindexSet modes.
enum : int {
    TENV_FINDEX_ON = 1,
    TENV_FINDEX_OFF = 2,
};

// Operations of the file-index daemon's request.
enum : int {
    TENV_FINDEX_START = 0,  // start or resume indexing the share
    TENV_FINDEX_STOP = 1,   // stop indexing it
};

// The request sent to "/tmp/fileindexd.sck": a 32-bit little-endian operation,
// the share name (492 characters and a NUL), zeros to 500 bytes.
struct TENV_FINDEX_NOTIFY {
    unsigned char op[4];
    char szShareName[493];
    unsigned char pad[3];
};
static_assert(sizeof(TENV_FINDEX_NOTIFY) == 500);

// The file-index switch (all five switches are read once per process).
int TENVIndexSupportLoad(void);
// 1 when any of the media switches is on.
int TENVIndexIsMediaSupported(void);
// The share's database and queue paths into szBuf; their length, or -1.
int TENVShareFindexDBPathGet(const char* szName, char* szBuf, int cbBuf);
int TENVShareFindexQueuePathGet(const char* szName, char* szBuf, int cbBuf);
// Appends the record of mode for szPath (for a rename the new path, and the
// old one in szPath2) to the queue of its share; 0, or -1 with the error set.
int TENVIndexFindexAdd(const char* szPath, const char* szPath2, int mode);
// 1 when the volume of the share folder has room for a file index, 0 when
// not, -1 on error.
int TENVIndexFindexIsSpaceEnough(const char* szSharePath);
// Switches the share's file index on (TENV_FINDEX_ON) or off; 0 or -1.
int TENVShareFindexSet(int mode, const char* szName);
// Runs the media indexer for the change and waits for it.
void TENVIndexIndexAdd(const char* szPath, int mode);
// 1 when the media indexer covers the path, else 0; *pInRecycle (optional)
// tells whether the path lies in a recycle bin.
int INDEXIIsPathIndexed(const char* szPath, int* pInRecycle);
// Sends the operation for the share (NULL: all shares) to the daemon; 0 when
// its answer is not negative, -1 otherwise.
int TENVIndexFindexNotify(const char* szShareName, int op);
