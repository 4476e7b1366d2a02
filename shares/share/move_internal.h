// What the share and service folder moves share.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <dirent.h>
#include <sys/types.h>

#include "copy/copy_internal.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"

namespace qvx::shares::move {

// True for a path a removal may take: strictly below a volume root, no "."
// or ".." component and no link from the root down to the path itself.
bool RemovableFolder(const char* szPath);
// Whether a folder may move from one path to the other: neither lies inside
// the other by real path (one step would copy, or remove, what the other
// needs), and the two are one folder only with bSameOk (a move in place
// through "@tmp"). Where the new path lies against the old (kOutside or
// kAt), or kUnknown with 0x0D00.
qvx::Place CheckApart(const char* szOld, const char* szNew, bool bSameOk);
// The folder at the path taken by remove, then its own metadata: true when it
// is gone (or stays as remove meant) or no folder stands there; false for a
// path RemovableFolder refuses (0x0D00). remove answers 1 done, 2 done with
// the folder kept (and its metadata), 0 failed (logged here, 0x0B00) or -1
// failed with its own error. remove gets the folder as
// "/proc/self/fd/N/<name>", N its parent held with no link on the way.
bool RemoveFolderBy(const char* szPath, const std::function<int(const char*)>& remove);
// The old folder of a move once its whole copy stands elsewhere: it loses
// what the copy carried as the copy carried it, and nothing more (entries
// skipped, written or changed since stay where they are, and the folders
// holding them; one line says how many and where); once it is gone, its own
// metadata goes too. False when it may not be removed (0x0D00) or cannot be
// read.
bool RemoveMoved(const char* szOld, const CopyCarried& carried);
// Copies the tree for a move that gives the source up only after a whole
// copy: a failed entry or a cancel fails it as well (0x3B00, 0xA600); what
// it carried goes into *pCarried. With dstParentFd the copy is made in that
// held folder (szDst its path); with srcFd it is of that held folder (szSrc
// its path). 0 or -1.
int CopyWhole(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt, CopyCarried* pCarried,
              int dstParentFd = -1, int srcFd = -1);
// What a copy carried into the staging folder at szStaging (held in the
// "@tmp" open at tmpFd), kept for the move into place of this process, which
// takes it (an empty record when there is none for that folder as it now
// stands: the old folder then gives up nothing); DropCarried forgets it.
void KeepCarried(const std::string& staging, int tmpFd, std::unique_ptr<CopyCarried> carried);
std::unique_ptr<CopyCarried> TakeCarried(const std::string& staging);
void DropCarried(const std::string& staging);
// The staging folder (and its metadata) in the "@tmp" open at tmpFd
// removed, with the record of what was copied into it; true when nothing is
// left there.
bool RemoveStaging(int tmpFd, const std::string& staging);
// Whether what stands at name in the folder held open at parentFd may give
// way to a staged copy: anything where only root writes the folder; where
// others write it, only nothing or an empty folder (false with 0x3900,
// logged). A look before a long copy; the placing looks again.
bool TargetFree(int parentFd, const std::string& name, const char* szDst);
// A folder of this call's own, "<stem>.<pid>" in a held "@tmp" (root's,
// 0700, nobody else's to write), for the copy it stages: guarded from before
// it is made until it is gone, so that the next call of the stem removes it
// only when its maker died. Removed with all it holds when the object goes.
class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() { Remove(); }
    // Made in the "@tmp" open at tmpFd (kept open by the caller while the
    // object lives), the leftovers of killed calls of the stem removed first
    // (szWhat says what they were, in the log). False when it cannot be made
    // (logged).
    bool Make(int tmpFd, const std::string& stem, const char* szWhat);
    int fd() const { return dir_ ? dirfd(dir_.get()) : -1; }
    const std::string& name() const { return name_; }
    void Remove();

private:
    int tmpFd_ = -1;
    std::string name_;
    qvx::Fd guard_;
    qvx::Dir dir_;
};
// A staged copy: name in the folder held open at dirFd.
struct Staged {
    int dirFd;
    std::string name;
};
// The staged copy put in place as name in the folder held open at parentFd
// (szDst its path, for messages and the indexers), by one rename between
// the held folders, and given mode on its descriptor, opened before the
// rename (handed back in *pMoved when given); its own metadata follows it.
// Where only root writes the parent, a folder at the name gives way: it is
// removed with its metadata, or with asideFd (a held "@tmp") one that holds
// anything is moved there under "<name>.<seconds>", root's alone, and kept;
// anything else there (a link, a file) stays and fails it (0x3900). Where
// others write the parent, what stands there may be another's, renamed
// there by a user: only nothing or an empty folder gives way, and anything
// else fails it (0x3900), nothing changed. 0 or -1 (code set).
int PlaceStaged(const Staged& staged, int parentFd, const std::string& name, const char* szDst, mode_t mode,
                qvx::Fd* pMoved = nullptr, int asideFd = -1);
// The staging folder "<volume root>/@tmp/<share name>" of a target path;
// false when the path has neither.
bool StagingPath(const char* szPath, std::string* pOut);

}  // namespace qvx::shares::move
