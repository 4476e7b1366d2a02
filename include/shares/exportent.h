// The NFS exports library of the appliance ("/lib/libexportent.so", loaded at
// run time): its entry record and its three calls. The library parses an
// exports file and hands out one entry per client clause, in file order.
// This one header describes the record to both sides: the shares library
// that reads it and the simulated appliance's stand-in that fills it.
#pragma once

#define NFS_EXPORTENT_LIB "/lib/libexportent.so"
#define NFS_EXPORTENT_PATH_MAX 1028

// Flag word of an entry.
enum : int {
    NFS_EXP_READONLY = 0x1,
    NFS_EXP_INSECURE_PORT = 0x2,
    NFS_EXP_ROOT_SQUASH = 0x4,
    NFS_EXP_ALL_SQUASH = 0x8,
    NFS_EXP_ASYNC = 0x10,
    NFS_EXP_NOHIDE = 0x200,
    NFS_EXP_NO_SUBTREE_CHECK = 0x400,
    NFS_EXP_INSECURE_LOCKS = 0x800,
    NFS_EXP_FSID = 0x2000,
    NFS_EXP_CROSSMOUNT = 0x4000,
    NFS_EXP_NOACL = 0x8000,
};

// Location methods of an entry.
enum : int { NFS_FSLOC_NONE = 0, NFS_FSLOC_REFER = 1, NFS_FSLOC_REPLICAS = 2 };

struct NfsExportEnt {
    char* szClient;                       // client text (host, network or pattern)
    char szPath[NFS_EXPORTENT_PATH_MAX];  // the exported folder, unescaped
    int flags;
    int anonUid;
    int anonGid;
    int* pSquashUids;  // pairs of first and last id, NULL for none
    int nSquashUids;   // numbers in pSquashUids (twice the pairs)
    int* pSquashGids;
    int nSquashGids;
    int fsid;            // with NFS_EXP_FSID
    char* szMountPoint;  // NULL for none; "" for a mount point without a path
    int fslocMethod;
    char* szFslocData;  // the location text of refer or replicas
    char* szFsidText;   // NULL for none
};

// The library's calls: open a file ("r"), the next entry (NULL at the end;
// valid until the next call), close.
typedef void (*NfsSetExportEntFn)(const char* szFile, const char* szMode);
typedef NfsExportEnt* (*NfsGetExportEntFn)(int fromKernel, int fromExports);
typedef void (*NfsEndExportEntFn)(void);
