// The switches of the indexers, read once per process, and what the file
// index and the media index share.
#pragma once

#include <string>

#include "qvx/raii.h"

struct IndexSwitches {
    bool fileIndex;
    bool media;  // any of the four media services
};

const IndexSwitches& IndexSwitchesGet();

namespace qvx::shares {

// path made absolute: kept when it begins with '/', else put behind the
// current directory (a leading "./" dropped). With resolve, realpath's answer
// when it has one (a removed file keeps the path as given).
std::string IndexAbsPath(const char* szPath, bool resolve);

// The folder "<volume>/@eaDir/<share>" (dir) where the file index keeps a
// share's database and queue, opened without a link anywhere on the way, and
// only when root made it: anyone may write in "@eaDir" and in this folder,
// so root acts there only through this descriptor. With make, a folder
// missing, made by another user (taken away whole) or anything else at its
// name (removed, never followed) is made anew as a metadata folder. Invalid
// when there is none (errno ENOENT), it is another's (EPERM), or it cannot
// be made (code set).
qvx::Fd IndexCompanionOpen(const std::string& dir, bool make);

// The wait between two attempts at the file-index queue: a second on the
// appliance. Tests put in their own so that a retried queue costs no time;
// nullptr puts the second back.
using IndexQueuePauseFn = void (*)();
void IndexSetQueuePause(IndexQueuePauseFn fn);

// The switches read again at their next use. A process reads them once;
// tests, which change the model between cases, start afresh with this.
void IndexSwitchesForget();

}  // namespace qvx::shares
