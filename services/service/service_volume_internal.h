// What the service-folder functions share: paths into callers' buffers and
// the test of a volume a service may use.
#pragma once

#include <memory>
#include <string>

#include "services/service.h"
#include "storage/volume.h"

namespace qvx::services {

// The folder holding path ("/" for a top-level name, "." for a bare name).
std::string Parent(std::string path);
// text into buf; false with 0x0100 when it does not fit.
bool PutPath(const std::string& text, char* buf, int size);

// True when the text names a volume root as it is ("/volume2",
// "/volumeUSB1/usbshare", a trailing slash allowed): no "." or ".."
// component and nothing below the root. A service's folders are made,
// replaced and removed right below it.
bool IsVolumePath(const char* szVol);

// 1 when the regular files below the folder at path (a path through
// "/proc/self/fd" for a folder held open) need more room than the volume
// holding szDstVol has free, else 0.
int FolderOutgrows(const std::string& folder, const char* szDstVol);

// 1 when the volume is of a kind the service allows, its file system is not
// excluded, and it is mounted and writable.
bool VolumeUsable(const TENVVOLINFOLIST& vol, const TENV_SERVICE_SETTING& setting);

struct VolListFree {
    void operator()(TENVVOLINFOLIST* p) const { TENVVolInfoListFree(p); }
};
using VolList = std::unique_ptr<TENVVOLINFOLIST, VolListFree>;
// The caller's list, or every mounted volume of the service's kinds (held in
// *pOwned); NULL when there is none.
TENVVOLINFOLIST* VolumesOf(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING& setting, VolList* pOwned);

}  // namespace qvx::services
