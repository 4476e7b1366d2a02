// The expansion-unit models: short name, full name, family, disk slots per
// port multiplier and fans.
#include <cstring>

#include "ebox_internal.h"

const char EBOXIUnknownModel[] = "Unknown";

namespace {

struct Model {
    const char* unique;
    const char* name;
    int family;
    int disks;
    int fans;
};

const Model kModels[] = {
    {"KQMA", "Tenvarix-KQMA", EBOXI_FAMILY_3XXX, 4, 1},
    {"KQM", "Tenvarix-KQM", EBOXI_FAMILY_3XXX, 4, 1},
    {"KPLA", "Tenvarix-KPLA", EBOXI_FAMILY_3XXX, 5, 1},
    {"KPLB", "Tenvarix-KPLB", EBOXI_FAMILY_3XXX, 5, 2},
    {"KPL", "Tenvarix-KPL", EBOXI_FAMILY_3XXX, 5, 1},
    {"KPT", "Tenvarix-KPT", EBOXI_FAMILY_3XXX, 3, 4},
    {"KQTR", "Tenvarix-KQTR", EBOXI_FAMILY_3XXX, 3, 4},
    {"KQT", "Tenvarix-KQT", EBOXI_FAMILY_3XXX, 3, 4},
    {"KPS", "Tenvarix-KPS", EBOXI_FAMILY_3XXX, 2, 1},
    {"KQMB", "Tenvarix-KQMB", EBOXI_FAMILY_9705, 4, 3},
};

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

const char* NameOf(const char* szUnique, int family)
{
    if (szUnique == nullptr) {
        return EBOXIUnknownModel;
    }
    for (const Model& m : kModels) {
        if (m.family == family && strncmp(m.unique, szUnique, EBOX_ID_MAX) == 0) {
            return m.name;
        }
    }
    return EBOXIUnknownModel;
}

}  // namespace

const char* EBOXIModel3xxxName(const char* szUnique)
{
    return NameOf(szUnique, EBOXI_FAMILY_3XXX);
}

const char* EBOXIModel9705Name(const char* szUnique)
{
    return NameOf(szUnique, EBOXI_FAMILY_9705);
}

int TENVEBoxDiskCountPerPM(const char* szModel)
{
    const Model* m = ByName(szModel);
    return m != nullptr ? m->disks : -1;
}

int TENVEBoxFanCountGet(const char* szModel)
{
    const Model* m = ByName(szModel);
    return m != nullptr ? m->fans : -1;
}

int EBOXIIsPrefixOf(const char* text, const char* whole)
{
    return strncmp(whole, text, strlen(text)) == 0 ? 1 : 0;
}

int EBOXIChipFamily(const char* szDeviceId)
{
    if (strstr(szDeviceId, "3726") != nullptr || strstr(szDeviceId, "3826") != nullptr) {
        return EBOXI_FAMILY_3XXX;
    }
    if (strstr(szDeviceId, "9705") != nullptr) {
        return EBOXI_FAMILY_9705;
    }
    return EBOXI_FAMILY_NONE;
}

// Slot functions of every family: looked up by the full model name, and
// unknown while the kernel handles an error on the chip.
static int ModelCount(EBOX_HANDLE* h, int (*lookup)(const char*))
{
    if (h == nullptr || EBOXIErrorState(h) != 0 || h->ModelNameGet == nullptr) {
        return -1;
    }
    return lookup(h->ModelNameGet(h));
}

int EBOXIMaxDiskGet(EBOX_HANDLE* h)
{
    return ModelCount(h, TENVEBoxDiskCountPerPM);
}

int EBOXIFanCountGet(EBOX_HANDLE* h)
{
    return ModelCount(h, TENVEBoxFanCountGet);
}
