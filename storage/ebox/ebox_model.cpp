// The expansion-unit models: short name, full name, family, disk slots per
// port multiplier and fans.
#include <cstring>

#include "ebox_internal.h"

namespace qvx::ebox {
// Returned for any unlisted short name, and shown by units whose handle has no model getter.
const char kUnknownModel[] = "Unknown";
}  // namespace qvx::ebox

namespace {

using qvx::ebox::Family;

struct Model {
    const char* unique;
    const char* name;
    Family family;
    int disks;
    int fans;
};

// Both lookups match whole strings, so "KQM" never picks "KQMA" whatever the row order; "KQMB" is
// found only as a 9705 model.
const Model kModels[] = {
    {"KQMA", "Tenvarix-KQMA", Family::k3xxx, 4, 1}, {"KQM", "Tenvarix-KQM", Family::k3xxx, 4, 1},
    {"KPLA", "Tenvarix-KPLA", Family::k3xxx, 5, 1}, {"KPLB", "Tenvarix-KPLB", Family::k3xxx, 5, 2},
    {"KPL", "Tenvarix-KPL", Family::k3xxx, 5, 1},   {"KPT", "Tenvarix-KPT", Family::k3xxx, 3, 4},
    {"KQTR", "Tenvarix-KQTR", Family::k3xxx, 3, 4}, {"KQT", "Tenvarix-KQT", Family::k3xxx, 3, 4},
    {"KPS", "Tenvarix-KPS", Family::k3xxx, 2, 1},   {"KQMB", "Tenvarix-KQMB", Family::k9705, 4, 3},
};

// Finds the row of a full model name such as "Tenvarix-KPL"; null for a null or unlisted name.
const Model* ByName(const char* szModel)
{
    if (szModel == nullptr) {
        return nullptr;
    }
    for (const Model& m : kModels) {
        if (strcmp(m.name, szModel) == 0) {
            return &m;
        }
    }
    return nullptr;
}

// Gives the full name of a short name within one family: "KQMB" gives "Tenvarix-KQMB" for 9705 but
// "Unknown" for 3xxx.
const char* NameOf(const char* szUnique, Family family)
{
    if (szUnique == nullptr) {
        return qvx::ebox::kUnknownModel;
    }
    for (const Model& m : kModels) {
        if (m.family == family && strncmp(m.unique, szUnique, EBOX_ID_MAX) == 0) {
            return m.name;
        }
    }
    return qvx::ebox::kUnknownModel;
}

}  // namespace

namespace qvx::ebox {

const char* Model3xxxName(const char* szUnique) { return NameOf(szUnique, Family::k3xxx); }

const char* Model9705Name(const char* szUnique) { return NameOf(szUnique, Family::k9705); }

}  // namespace qvx::ebox

// Disk slots per port multiplier for a full model name, or -1 when unlisted: "Tenvarix-KPT" gives
// 3.
int TENVEBoxDiskCountPerPM(const char* szModel)
{
    const Model* m = ByName(szModel);
    return m != nullptr ? m->disks : -1;
}

// Fans for a full model name, or -1 when unlisted: "Tenvarix-KPLB" gives 2.
int TENVEBoxFanCountGet(const char* szModel)
{
    const Model* m = ByName(szModel);
    return m != nullptr ? m->fans : -1;
}

namespace qvx::ebox {

// An empty text is a prefix of everything, since 0 bytes always compare equal.
int IsPrefixOf(const char* text, const char* whole) { return strncmp(whole, text, strlen(text)) == 0 ? 1 : 0; }

Family ChipFamily(const char* szDeviceId)
{
    // These are substring tests, with 3xxx checked first: any id containing "3726" or "3826" is
    // 3xxx, even if it also contains "9705".
    if (strstr(szDeviceId, "3726") != nullptr || strstr(szDeviceId, "3826") != nullptr) {
        return Family::k3xxx;
    }
    if (strstr(szDeviceId, "9705") != nullptr) {
        return Family::k9705;
    }
    return Family::kNone;
}

namespace {

// Slot functions of every family: looked up by the full model name, and
// unknown while the kernel handles an error on the chip.
int ModelCount(EBOX_HANDLE* h, int (*lookup)(const char*))
{
    // ErrorState must be exactly 0, so a failed ask (-1) also gives -1.
    if (h == nullptr || ErrorState(h) != 0 || h->ModelNameGet == nullptr) {
        return -1;
    }
    return lookup(h->ModelNameGet(h));
}

}  // namespace

int ModelMaxDisk(EBOX_HANDLE* h) { return ModelCount(h, TENVEBoxDiskCountPerPM); }

int ModelFanCount(EBOX_HANDLE* h) { return ModelCount(h, TENVEBoxFanCountGet); }

}  // namespace qvx::ebox
