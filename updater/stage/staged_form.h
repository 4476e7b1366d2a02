// The forms a staging leaves on the volume (gszVolume) for the next boot, as
// the staging and the rollback of a resumed update judge and remove them.
// The volume's root holds the shares, and every staged name is a valid share
// name: only what a staging made is ever replaced or removed. The folder's
// files call in this order, each only files earlier in it: staged_form,
// system_patch_file_get, backup_system_images → stage_patch,
// remove_staged_since.
#pragma once

#include <sys/stat.h>

#include <string>

#include "qvx/raii.h"

namespace qvx::updater {

// "<volume>/<name>".
std::string OnVolume(const char* name);

// Whether the staged name is the packages' folder (the others are files).
bool IsFolderForm(const char* name);

// The data volume the run holds (gVolumeFd), as a descriptor of its own.
// Invalid, logged, when the run took none.
qvx::Fd OpenStagingVolume();

// Whether what stands at a staged name is a form a staging left there (1,
// its lstat in *st when given), nothing (0), or anything else (-1, logged):
// an archive's name must hold a regular file and the packages' name a
// folder, root's alone (as a staging leaves each), that the share database
// does not name as a share's folder.
int StagedFormAt(int vol, const char* name, struct stat* st = nullptr);

// Removes the staged form at name when a staging made it. True when none
// stands there now; false, logged, when the name holds anything else (a
// share, a link, another's file), which stays, or the form cannot go.
bool RemoveStaged(int vol, const char* name);

}  // namespace qvx::updater
