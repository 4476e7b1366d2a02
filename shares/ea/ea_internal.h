// Shared pieces of the metadata-stream functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "qvx/euid.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "shares/ea.h"

namespace ea {

// Size of an entry in the on-disk table: 11 fixed bytes and the name with
// its NUL, padded to a multiple of 4.
inline uint32_t EntrySize(uint32_t nameLen) { return (11 + nameLen + 3) & ~3u; }

inline void Put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void Put32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void HeaderEncode(const TENV_EAS_HEADER& h, unsigned char* out);
// The header (its sizes set from the data start and length) and the table of
// the stream as it stands in memory, as the file holds them.
void TableImage(TENV_EAS* pEAS, std::vector<unsigned char>* out);

// A stream is never rewritten in place alone: the whole new stream is first
// written to a side copy beside it ("<stream>.new", made exclusively and
// locked while its writer lives) and synced, then written over the stream
// (its growth first, the only part that can run out of room), which keeps
// its name and inode for the callers that hold it open and the record locks
// taken on it. A writer killed meanwhile leaves the side copy; the next open
// under the stream's lock finishes the write from it, or drops a copy that
// was never whole (the stream was not touched yet).

// The side copy of the stream at szStream: "<stream>.new", or for a name too
// long to take that, its first bytes and a digest of the whole name. Only a
// regular file no live process holds is ever taken for one.
std::string SideCopyPath(const char* szStream);

// Replaces the stream (write-locked) with its table in memory followed by
// data; 0, or -1 with 0x0B00 (the stream as it was, or its side copy left
// whole for the next open to finish).
int StreamReplace(TENV_EAS* pEAS, const unsigned char* data, size_t cbData);
// Finishes or drops what a killed writer left of the stream open at fd,
// whose lock (lockType) the caller holds; a read lock becomes a write lock
// for the while, or fails at once when another process holds one too. False
// (0x0400, 0x0B00) when it is left unfinished: the stream must not be read
// meanwhile.
bool StreamSettle(int fd, int lockType);
void HeaderDecode(const unsigned char* in, TENV_EAS_HEADER* h);
void HeaderNew(TENV_EAS_HEADER* h);

// Splits a path (trailing "/" dropped) into its directory and name; dir is
// empty for a path without "/".
void SplitPath(const char* szPath, std::string* dir, std::string* name);

// The folder of a file a public entry names, opened once at the entry's
// start as the caller named it, and the file's path through it
// ("/proc/self/fd/N/<name>"): the kernel resolves that to the folder held,
// so every later step (the companions' paths and folders, each old file's
// read and removal, the file itself) goes from that descriptor, whatever
// the folder's name means by then. A user who exchanges the folder for a
// link after the open changes nothing the call does.
class HeldFolder {
public:
    explicit HeldFolder(const char* szPath);
    // False (errno set: ENOENT or ENOTDIR for no such folder, EINVAL for a
    // path that names no file in one) when nothing is held.
    explicit operator bool() const { return folder_.get() >= 0; }
    const char* path() const { return path_.c_str(); }

private:
    qvx::Fd folder_;
    std::string path_;
};

// Whether a name of a file's own folder in "@eaDir" is an attribute kept in
// the oldest form, one file each: "TENV" and the attribute's name. A ':'
// marks an old stream of another kind (its own upgrade renames it), an '@'
// the current form of one (that renamed name) and every file the file index
// keeps in a share folder's own folder ("TENV@..."): none of them is an
// attribute, and none is ever taken into a stream.
inline bool OldAttributeName(std::string_view name)
{
    return name.substr(0, 4) == "TENV" && name.find_first_of(":@") == std::string_view::npos;
}

// A name of its own beside the companion called name, for work on it: name
// and suffix, or where that would pass the file system's limit with room
// bytes still to follow, name's first bytes, a digest of the whole name and
// suffix (two companions of one folder never share one).
std::string NameBeside(std::string_view name, std::string_view suffix, size_t room = 0);

// Whether TENVEAUpgrade knows an older form of the stream name: the two
// streams and the old names beginning "TENV".
bool HasOldForm(const char* szStream);

// TENVEAUpgrade, TENVEAOpen and EARenameStreams on paths whose folders the
// public entry holds (HeldFolder::path()).
int Upgrade(const char* szPath, const char* szStream);
int OpenStream(int kind, const char* szPath, const char* szStream, int flags);
int RenameStreams(int kind, const char* szOld, const char* szNew, const char* szStream);

// True, with 0x0D00 set and logged, when the path's last component is "."
// or "..": that names a folder by another name, and the companions built
// from it would be the folder's own entries.
bool RefuseDotName(const char* szPath);

// What stands at a companion of the file at szPath (a path EAPath or
// EADirPath built from it), reached from the file's folder without following
// a link: kOutside when its "@eaDir", or a folder on the way inside it, is a
// link or no folder at all (what lies there is not the file's metadata).
qvx::Reach CompanionAt(const char* szPath, const char* szCompanion);

// The path of this process's open descriptor fd ("/proc/<pid>/fd/<fd>"),
// for a program it runs on the file or folder it holds: whatever the names
// on the way to it mean meanwhile, the program reaches that very one.
std::string HeldByPid(int fd);
// The ACL tool with the option, on the file or folder held open at fd (and
// the one at fd2, when given, as its second argument), each named by
// HeldByPid: never path text. True when it ran and succeeded.
bool AclTool(const char* szOption, int fd, int fd2 = -1);

// Tells the file index (findexOp) and the media indexer (mediaOp) of a change
// to szPath (szOld: its name before a rename) as the flags ask (NULL: both).
void Notify(const int* pIndexFlags, int findexOp, int mediaOp, const char* szPath, const char* szOld);

// TENVEAXattrEnum, TENVEAXattrGet and TENVEAXattrSet on the file held open
// at fd, whatever its name means by now (szPath: its path, for messages).
int XattrEnumAt(int fd, TLIBSZLIST** ppList);
ssize_t XattrGetAt(int fd, const char* szPath, const char* szName, void* szValue, size_t cbValue);
int XattrSetAt(int fd, const char* szPath, const char* szName, const void* pValue, size_t cbValue, int flags);

// The names of the attributes of the file held open at fd (szPath: its
// path, for messages), its resource fork included when it has one; false
// (the error set) when there are none or they cannot be listed.
bool XattrNames(int fd, const char* szPath, qvx::SzList* names);
// The value of one attribute of that file, the buffer grown once when it was
// too small; false after a logged failure.
bool XattrValue(int fd, const char* szPath, const char* szName, std::string* value);

// What a metadata copy acts on: the source and the destination as the
// calls reach them (a path through a folder the caller holds,
// "/proc/self/fd/N/name", where it holds one), the paths the indexers hear
// of, and the files the caller's data copy read and wrote (fstat of its
// descriptors; NULL: whatever stands at the name). Kernel attributes and
// resource forks go only from the file held as the source to the one held
// as the destination, and only when these are the files named.
struct CopySides {
    const char* src;
    const char* dst;
    const char* srcNotice;
    const char* dstNotice;
    const struct stat* pSrcFile;
    const struct stat* pDstFile;
    // Set when a stream or an entry of the own folder found was not written
    // whole, where the call itself goes on (NULL: not asked).
    bool* pIncomplete = nullptr;
};
// The file or folder at szPath whose metadata a call reads or writes, held
// open: opened without following a link or waiting on a FIFO, and kept only
// when fstat says it is a regular file or a folder and, with pWant, the
// very file pWant describes (its device and inode). An empty holder
// otherwise (errno: ENOENT nothing there, ELOOP a link, EINVAL anything
// else or another file; 0x0D00 set unless nothing is there).
qvx::Fd OpenMetadataFile(const char* szPath, const struct stat* pWant);
// TENVEACopy and EACopyStreams for those sides.
int Copy(const CopySides& sides, int bMove, int bPerFileDir, int srcType, int dstType, int bFindex, int bMedia);
int CopyStreams(const CopySides& sides, int bMove, int srcType, int dstType);
// EAXattrToStream from the HFS+ file held open at fd (szSrc its path).
int XattrToStreamAt(int fd, const char* szSrc, const char* szDst);

// The folder that holds the companion at szPath, opened without following a
// link at its last component (the file's "@eaDir", or the file's folder for
// a "._" companion), and the companion's name in it. Every folder from
// "@eaDir" on is opened from the one above it without following a link;
// the folder holding "@eaDir" is the caller's, as named. An empty holder
// (errno set) when one is a link, no folder, or cannot be opened.
qvx::Dir ParentFolder(const char* szPath, std::string* name);

// Unlinks what stands at the companion at szPath (a link as a link, never
// a folder); one in "@eaDir" from its folder held as ParentFolder holds it:
// an "@eaDir" put back as a link meanwhile never takes the unlink into
// another folder. True when nothing stands there any more (errno set
// otherwise).
bool UnlinkCompanion(const char* szPath);

// The file's own folder of companions of the kind (1: its "@eaDir", 0: its
// folder in there) held open: "@eaDir", and the file's folder below it,
// each opened from the one above without following a link, so that nothing
// a user renames or plants on the way meanwhile takes the caller elsewhere.
// An empty holder (errno set) when either is missing, a link or no folder.
qvx::Dir CompanionFolder(const char* szPath, int kind);

// A companion at name of the folder open at dir, opened for reading the way
// every companion others could have planted is read: never through a link,
// never waiting on a FIFO, and kept only when fstat of the descriptor says
// it is a regular file of one link (another name of a file root keeps
// elsewhere is no companion). Its fstat in *st. Invalid with errno: ENOENT
// when nothing is there, ELOOP for a link, EINVAL for anything else.
qvx::Fd OpenCompanion(int dir, const char* name, struct stat* st);

// A stream or companion at szPath opened with flags (O_CREAT makes it with
// mode 0777 under the umask) as its readers and writers may rely on: anyone
// may put a FIFO or a link at its name in the folder, or another name of a
// file root keeps elsewhere, or a link in the place of "@eaDir" (one in
// "@eaDir" is reached as ParentFolder reaches it). Opened without following
// a link and without waiting on a FIFO; anything but a regular file of one
// link is refused (EINVAL) before it is cut (O_TRUNC) or used; the
// descriptor then blocks as usual. A descriptor, or -1 with errno.
int OpenStreamFile(const char* szPath, int flags);

// Writes a companion whole at name of the folder open at dir: what write
// puts into the descriptor of a private copy beside it (made with mode under
// the umask, or with the owner and mode of pKeep), synced and renamed over
// the name. Whatever stood there (a link is replaced, never followed) stays
// as it was until the rename, and when anything fails; a folder there fails
// the rename. False when it fails (errno kept).
bool WriteWhole(int dir, const char* name, mode_t mode, const struct stat* pKeep,
                const std::function<bool(int)>& write);
// The same at szPath, its folder held first (ParentFolder).
bool WriteWhole(const char* szPath, mode_t mode, const struct stat* pKeep, const std::function<bool(int)>& write);

// A companion copied onto name of the folder open at dir as "cp -f" would
// (an existing file of root's or of the source's owner keeps its owner and
// mode, a new one or another user's takes the source's permissions), whole: the folder is one anyone who writes to the share can
// write to, so a link or anything but a file there is replaced, never
// written through; a folder there, or the source itself, fails the copy.
// With a mode, the copy takes that mode exactly instead. The source is the
// regular file open at src (its fstat in from). False when it fails.
bool CopyOnto(int src, const struct stat& from, int dir, const char* name, int mode = -1);
// The same from the companion at srcName of the folder open at srcDir, read
// only as OpenCompanion allows.
bool CopyOnto(int srcDir, const char* srcName, int dstDir, const char* dstName, int mode = -1);
// The same between two paths, each one's folder held first (ParentFolder).
bool CopyOnto(const char* szSrc, const char* szDst, int mode = -1);

// Moves the companion at srcName of the folder open at srcDir onto dstName
// of the folder open at dstDir: renamed from one held folder to the other
// onto that exact name, so that neither a link in either place is followed
// nor a folder planted at the name receives it (the rename fails there);
// anything else at the name (a link, a file, a FIFO) is replaced by the
// rename itself. Only a regular file of one link is moved (OpenCompanion),
// given the mode on its descriptor first when one is asked. Across file
// systems it is copied whole (CopyOnto) and then unlinked. False when it
// fails (errno set; the source is left where it was).
bool MoveEntry(int srcDir, const char* srcName, int dstDir, const char* dstName, int mode = -1);

// pread/pwrite of the whole range; false on a short transfer.
bool ReadAt(int fd, void* buf, size_t len, uint64_t off);
bool WriteAt(int fd, const void* buf, size_t len, uint64_t off);

// A file's resource fork reached through the HFS+ driver ("FILE/rsrc").
// Open() takes the file at the path only as it stands there itself: opened
// without following a link or waiting on a FIFO and held, whatever its mode,
// when fstat says it is a regular file; or it takes the file the caller
// holds. The driver serves the fork only while the owner-execute bit is set,
// so Open() sets the bit as root on the file held when it is clear, and
// Close() puts the mode and the effective uid back. Open() fails with the
// error code set.
class ForkAccess {
public:
    explicit ForkAccess(const char* szPath) : path_(szPath) {}
    // The file held open at fd (szPath its path, for messages): its fork,
    // whatever its name means by now.
    ForkAccess(int fd, const char* szPath) : path_(szPath), held_(fd) {}
    ForkAccess(const ForkAccess&) = delete;
    ForkAccess& operator=(const ForkAccess&) = delete;
    ~ForkAccess() { Close(); }
    bool Open(bool logStat);
    // The fork of the file held, opened with flags through its descriptor;
    // for a file opened by its path, kept only when lstat of the name,
    // looked at once it is open, still shows that file. An empty holder
    // otherwise (logged, errno and the error code set).
    qvx::Fd Fork(int flags);
    // False when the mode or the uid could not be put back (logged).
    bool Close();
    // The fork's path, for messages.
    std::string ForkPath() const { return path_ + "/rsrc"; }

private:
    int File() const { return held_ >= 0 ? held_ : fd_.get(); }

    std::string path_;
    int held_ = -1;      // the caller's descriptor of the file
    struct stat st_ {};  // the file held, as Open() found it
    mode_t mode_ = 0;
    bool chmoded_ = false;
    qvx::Fd fd_;  // the file opened by its path, held until Close()
    qvx::EuidRoot euid_;
};

}  // namespace ea
