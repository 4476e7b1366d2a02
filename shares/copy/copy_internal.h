// What the copy engine's files share, and the engine's calls for the share
// moves, which must know whether a whole tree arrived and what it carried.
//
// The engine walks both trees by descriptors: each folder is opened from its
// held parent without following a link, entries are made and opened with the
// *at calls, and owner, mode, times and DOS bits are set on the descriptor.
// A folder it makes stays root's and 0700 until its own entries are done,
// when it gets its final mode and owner: while the copy runs nobody else can
// reach into what it writes. Paths are kept beside the descriptors only for
// messages, callbacks, the ACL tool and the indexers' notices.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "core/kernel.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares/copy.h"

namespace qvx::shares {

// What a copy carried whole: each source file as it stood when the copy
// finished reading it (inode, size, change time; unchanged since the copy
// began reading it, as ReadWhole tells), and each folder it walked (by inode
// alone). Only entries of the file system of the first folder recorded are
// kept: the prune never leaves it. 24 bytes an entry.
class CopyCarried {
public:
    // The moment a copy begins to read a file, on the clock the kernel
    // stamps changes with (the coarse real-time clock): a change made from
    // then on gets a change time no earlier than this.
    static struct timespec ReadStart();
    // Whether the copy read the file open at in whole, as it stands: fstat
    // of it before the read (before) and after it (into *pRead) show it
    // unchanged, and its change time lies strictly before the tick of began
    // at the granularity of its file system (srcType; a whole second where
    // the file system keeps whole seconds). A change time in that tick or
    // later is unsure, since a rewrite of the same length in the tick keeps
    // it: once the tick has passed (waited for, up to one tick), the file's
    // bytes are compared with those of the copy (openCopy opens it for
    // reading) and the file counts as read whole only when they are equal
    // and it did not change meanwhile.
    static bool ReadWhole(int in, const struct stat& before, const struct timespec& began, int srcType,
                          const std::function<qvx::Fd()>& openCopy, struct stat* pRead);
    // The file system the record is for (the source folder's device); the
    // first call wins.
    void Begin(dev_t dev)
    {
        if (!begun_) {
            begun_ = true;
            dev_ = dev;
        }
    }
    void Add(const struct stat& st);
    // Whether the entry (an lstat of it now) is one the copy carried, as it
    // was then.
    bool Holds(const struct stat& st) const;
    // Whether two looks at one file show it unchanged between them.
    static bool Same(const struct stat& a, const struct stat& b);
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        uint64_t ino;
        uint64_t size;
        int64_t changeNs;
        bool operator<(const Entry& o) const;
    };
    // Sorted at the first look-up.
    mutable std::vector<Entry> entries_;
    mutable bool sorted_ = true;
    bool begun_ = false;
    dev_t dev_ = 0;
};

// What a directory copy met on its way: entries that failed (skipped with
// stop-on-error off), entries not written because their destination name was
// taken, and a cancel, all of which still end the copy with 0; and, when
// pCarried is set, the record of what it carried.
struct CopyTally {
    int failed = 0;
    int skipped = 0;
    bool cancelled = false;
    CopyCarried* pCarried = nullptr;
};

// TENVCopyFileCopyDirectory with a tally (NULL: none); with dstParentFd the
// copy is made in that held folder (szDst its path) instead of the folder
// szDst names; with srcFd the copy is of that held folder (szSrc its path,
// for messages, the ACL tool and the notices), whatever szSrc names by then.
int CopyDirectory(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, CopyTally* pTally,
                  int dstParentFd = -1, int srcFd = -1);

// What a copy of the folder (srcType its FS_TYPE) carried, removed from it:
// every regular file and folder the record holds as the copy saw it (a file
// written, changed or put there since, or one the copy did not write, stays),
// with the metadata companions the copy carried for what went. What the copy
// skips stays, and so do the folders that hold anything: names beginning
// "._" (on FAT and NTFS those of a removed file's companion go with it), the
// hidden folders, links, FIFOs and devices. Nothing is followed through a
// link, and nothing on another file system is entered. The number of entries
// left (0: the folder is gone too), or -1 when the folder cannot be opened
// (errno set).
int RemoveCopied(const char* szDir, int srcType, const CopyCarried& carried);

namespace copy {

// The FS_TYPE of the file system holding the path (FS_TYPE_UNKNOWN for one
// outside the table): 0, or -1 when statfs failed (logged, code set).
int FsType(const char* szPath, int* pType);
// The same for the directory that holds the path.
int ParentFsType(const char* szPath, int* pType);
// The same for the file system of an open descriptor.
int FsTypeOf(int fd, int* pType);
// 1 when the path lies below a share folder ("/volume..." with at least three
// components): the metadata copies then tell the file index.
int FileIndexFlag(const char* szPath);
// True for the names a directory copy passes over: ".", "..", names
// beginning "._" and the hidden folders.
bool Skipped(const char* name);
// Non-zero when the caller cancels.
int Cancelled(const TENV_COPY_OPT& opt);
// Hands the failure to the caller's callback; returns -1.
int Fail(const TENV_COPY_OPT& opt, const char* szPath, int code);
// The source's archive, hidden and system bits on the copy's descriptor;
// failures logged at the given level.
void SetDosBits(int fd, const char* szDst, uint32_t attr, int logLevel);
// Access, modification and creation time of the source on the copy's
// descriptor (szDst for messages).
void SetTimes(int fd, const char* szDst, const TENVSTAT_FIELDS& src);
// The source's ACL on the copy, when the options ask for it: from the one
// held open at srcFd to the one held open at dstFd, whatever the names on the
// way mean by then (szSrc, szDst: their paths, for messages).
void CopyAcl(const TENV_COPY_OPT& opt, int srcFd, int dstFd, const char* szSrc, const char* szDst);
struct At;
// The metadata of the source to the copy (moved in move mode), with the
// indexers' notices: each reached through the folder held for it (by path
// for the walk's top), and, with pSrcFile and pDstFile (fstat of the
// descriptors the copy read and wrote), only between those very files.
// Non-zero too when a companion found was not written whole.
int CopyMeta(const TENV_COPY_OPT& opt, const At& src, const At& dst, int srcType, int dstType, int bFileIndex,
             const struct stat* pSrcFile = nullptr, const struct stat* pDstFile = nullptr);
// The code of a failed companion write's errno (0x2900 for a full volume).
int WriteCode(int err);
// The name a path's last component leaves, and the folder before it.
std::string BaseName(const std::string& path);
std::string DirName(const std::string& path);

// One walk: the options, the file-system types, the tally and the mount of
// the walk's top (set there), handed down.
struct Walk {
    const TENV_COPY_OPT& opt;
    int srcType;
    int dstType;
    int bFileIndex;
    CopyTally& tally;
    qvx::OneFileSystem* pFs = nullptr;
    uid_t euid = geteuid();
};

// The owner a copy gets; false when it keeps the one it was made with.
bool OwnerOf(const Walk& w, const TENVSTAT_FIELDS& src, uid_t* pUid, gid_t* pGid);

// An entry of a held folder: the folder's descriptor, the entry's name in it
// and its whole path (for messages, callbacks, the ACL tool and notices).
struct At {
    int dirFd;
    std::string name;
    std::string path;
};

// A FAT destination's name with the characters FAT reserves replaced, in the
// name and the path alike; false when it cannot be (logged).
bool FatName(At* pDst);

// The metadata companions of the entries of one source folder copied into
// one destination folder. Between volumes of the ext family the streams and
// an entry's own folder in "@eaDir" are read and written through the held
// folders (what the copy carried is recorded in the tally); other file
// systems, moves and the older forms of metadata (converted where they lie)
// go through TENVEACopy by path. Each copy also sets the archive bit on the
// copy's descriptor and tells the indexers. Failures are logged, and Copy
// tells the caller whether every companion it found arrived whole (one left
// by design, a link or a file of other names, counts as none).
class Companions {
public:
    Companions(Walk& w, int srcDirFd, std::string srcDir, int dstDirFd, std::string dstDir);
    Companions(const Companions&) = delete;
    Companions& operator=(const Companions&) = delete;
    // The metadata of the entry name (a folder when bFolder; srcFile the
    // fstat of the descriptor the copy read it through) to its copy
    // dstName, open at fd. 0 when every companion found was written whole,
    // else the code of the first that was not (0x2900 for a full volume).
    int Copy(const std::string& name, const std::string& dstName, int fd, bool bFolder, const struct stat& srcFile);
    // Lets go of the "@eaDir" folders it holds, opened again when needed: a
    // deep walk then holds two descriptors a level.
    void Release();

private:
    int SrcEa();
    int DstEa();
    // Whether the source folder holds any "._" name at all, looked at once.
    bool AppleDoubles();
    // One stream or one entry of an own folder, from the folder open at
    // srcFd into the one open at dstFd: a new file, or whatever stood there
    // replaced whole (mode -1: an existing file keeps its owner and mode, a
    // new one takes the source's permissions); recorded when carried whole.
    // 0 (also for no companion to carry), or the code of the failed write.
    int CopyFile(int srcFd, const std::string& name, int dstFd, const std::string& dstName, int mode);
    // The source entry's own folder (open at ownFd) as the copy's; as
    // CopyFile.
    int CopyOwnFolder(int ownFd, const std::string& dstName);
    int Fallback(const std::string& name, const std::string& dstName, const struct stat& srcFile, int fd);
    void Notify(const std::string& dstName, bool bFolder);

    Walk& w_;
    int srcDirFd_;
    std::string srcDir_;
    int dstDirFd_;
    std::string dstDir_;
    bool fast_;
    qvx::Fd srcEa_;
    bool srcEaLooked_ = false;
    qvx::Fd dstEa_;
    int dstEaCode_ = 0;  // why the destination's "@eaDir" cannot be had
    int appleDoubles_ = -1;
};

// The directory at src copied into the folder dst (made, or merged into);
// pMeta carries the companions of the folders holding them. For the walk's
// top src.dirFd is AT_FDCWD and src.name its path, a link at whose end is
// refused; or the top is the folder held open at heldFd (src naming it), of
// which a copy is made even in move mode. 0 or -1 (the error callback told).
int DirCopyAt(Walk& w, Companions* pMeta, const At& src, const At& dst, int heldFd = -1);
// The regular file src.name of the folder src.dirFd copied into dst.
int FileCopyAt(Walk& w, Companions* pMeta, const At& src, const At& dst);
// The directory szSrc (or the folder held open at srcFd, szSrc its path)
// copied as szDst into the folder open at dstParentFd (-1: the folder szDst
// lies in, opened here).
int TreeCopy(const char* szSrc, int srcFd, int dstParentFd, const char* szDst, const TENV_COPY_OPT& opt, int srcType,
             int dstType, int bFileIndex, CopyTally& tally);

}  // namespace copy
}  // namespace qvx::shares

// The engine's two walkers: a directory and everything below it, one file.
int COPYIDirCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int srcType, int dstType,
                 int bFileIndex, qvx::shares::CopyTally* pTally);
int COPYIFileCopy(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt, int dstType, int bFileIndex,
                  qvx::shares::CopyTally* pTally);
