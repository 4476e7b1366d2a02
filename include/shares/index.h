// The file index (a per-share database kept by the file-index daemon) and the
// media index (the indexer program started once per change).
#pragma once

enum : int {
    TENV_ERR_INDEX_OFF = 0xD100,  // the file index is not supported on this model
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
// Sends the operation for the share (NULL: all shares) to the daemon; 0 when
// its answer is not negative, -1 otherwise.
int TENVIndexFindexNotify(const char* szShareName, int op);
