// Reading the space map with libxml2. Only element nodes count; an element
// that cannot be read drops itself, never the whole map. libxml2 (which
// brings ICU with it) is loaded on the first parse, not at every start of
// the programs that link this library.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/err.h"
#include "qvx/lazy_library.h"
#include "storage/lvm.h"
#include "storage/space_map.h"
#include "root_file.h"

namespace {

// The three libxml2 functions the parse calls; the tree is walked through
// its fields.
struct Xml {
    decltype(&xmlReadFile) readFile = nullptr;
    decltype(&xmlFreeDoc) freeDoc = nullptr;
    decltype(&xmlCleanupParser) cleanupParser = nullptr;
};

// NULL, logged once with the loader's reason, when libxml2 is missing. The
// load runs once even when threads parse side by side.
const Xml* LoadXml()
{
    // The function-local static is built once, with concurrent first callers waiting for it, and
    // its result is kept even when it is NULL: a failed load is never retried, so later calls
    // return NULL at once.
    static const Xml* const loaded = []() -> const Xml* {
        // The struct is static so the pointer handed out stays valid for the life of the process.
        static Xml xml;
        std::string why;
        void* lib = qvx::LoadLibrary("libxml2.so.2", &why);
        // All three lookups must succeed; the first that fails leaves its reason in why, and the
        // lookups after it are not tried.
        if (lib != nullptr && qvx::LoadFunction(lib, "xmlReadFile", &xml.readFile, &why) &&
            qvx::LoadFunction(lib, "xmlFreeDoc", &xml.freeDoc, &why) &&
            qvx::LoadFunction(lib, "xmlCleanupParser", &xml.cleanupParser, &why)) {
            return &xml;
        }
        TLIBC_LOG_ERR("libxml2 is not available: %s", why.c_str());
        return nullptr;
    }();
    return loaded;
}

// A node without a name never matches.
bool Is(const xmlNode* node, const char* name)
{
    return node->name != nullptr && strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool Is(const xmlAttr* attr, const char* name)
{
    return attr->name != nullptr && strcmp(reinterpret_cast<const char*>(attr->name), name) == 0;
}

const char* Name(const xmlAttr* attr) { return reinterpret_cast<const char*>(attr->name); }

// The element children of a node.
template <class Fn>
void ForEachElement(const xmlNode* parent, Fn fn)
{
    for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            fn(n);
        }
    }
}

// An attribute's value from its text children, cut to the field's width.
// Entity references are never expanded: the map never holds one.
void Copy(const xmlAttr* attr, char* szBuf, size_t width)
{
    // The width must be at least 1, since one byte is always kept for the terminator. Each text
    // child is appended with strnlen bounded by the room left: with width 8 and texts "abc" and
    // "defgh", the result is "abc" plus 4 bytes of the second, giving "abcdefg". Once the buffer
    // is full, later pieces add 0 bytes. Children that are not text are skipped.
    size_t len = 0;
    for (const xmlNode* t = attr->children; t != nullptr; t = t->next) {
        if (t->type != XML_TEXT_NODE || t->content == nullptr) {
            continue;
        }
        const char* text = reinterpret_cast<const char*>(t->content);
        size_t n = strnlen(text, width - 1 - len);
        memcpy(szBuf + len, text, n);
        len += n;
    }
    // The terminator lands at most at width - 1, and it makes the value empty when the attribute
    // has no text.
    szBuf[len] = '\0';
}

std::string Value(const xmlAttr* attr, size_t width = 1024)
{
    // The value is copied through Copy and then shrunk to its real length, so values longer than
    // width - 1 bytes (1023 by default) come back cut.
    std::string buf(width, '\0');
    Copy(attr, buf.data(), width);
    buf.resize(strlen(buf.c_str()));
    return buf;
}

int LevelOf(const char* text)
{
    // Tested in this order: "raid10" also begins "raid1", and a "+spare"
    // behind the name keeps the level.
    static const struct {
        const char* prefix;
        int level;
    } kLevels[] = {{"raid6", RAID_LEVEL_6}, {"raid5", RAID_LEVEL_5}, {"raid10", RAID_LEVEL_10},
                   {"raid1", RAID_LEVEL_1}, {"raid0", RAID_LEVEL_0}, {"linear", RAID_LEVEL_LINEAR}};
    for (const auto& l : kLevels) {
        // This is a prefix match only. For "raid10+spare", raid6 and raid5 fail, raid10 matches,
        // and the result is RAID_LEVEL_10.
        if (strncmp(text, l.prefix, strlen(l.prefix)) == 0) {
            return l.level;
        }
    }
    // No prefix matched, for example "jbod"; callers take 0 as an unknown level.
    return 0;
}

// A raid element becomes a RAID_INFO pushed onto the space's RAID list. Path and uuid are cut to
// their fields, version is accepted and ignored, and any other attribute drops the array. An empty
// or unknown level is logged, but the array is still kept, with level 0 when the level is unknown.
void ReadRaid(const xmlNode* node, SPACE_INFO* space)
{
    RAID_INFO* raid = TENVRAIDInfoAlloc();
    // A failed allocation skips the element without a log line.
    if (raid == nullptr) {
        return;
    }
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (Is(a, "path")) {
            Copy(a, raid->szDevPath, sizeof raid->szDevPath);
        } else if (Is(a, "uuid")) {
            Copy(a, raid->szUUID, sizeof raid->szUUID);
        } else if (Is(a, "level")) {
            std::string level = Value(a);
            if (level.empty()) {
                TLIBC_LOG_ERR("bad parameters");
                continue;
            }
            raid->level = LevelOf(level.c_str());
            if (raid->level == 0) {
                TLIBC_LOG_ERR("bad parameters: raid_level='%s'", level.c_str());
            }
        } else if (!Is(a, "version")) {
            TLIBC_LOG_ERR("Unknown attr: '%s'", Name(a));
            TENVRAIDInfoFree(raid);
            return;
        }
    }
    // The list did not take the array, so it is freed here.
    if (TENVRAIDListPush(&space->pRaidList, raid) != 0) {
        TLIBC_LOG_ERR("Failed to push RAID: '%s'", raid->szDevPath);
        TENVRAIDInfoFree(raid);
    }
}

// The lvm element: the volume group with its arrays.
void ReadLvm(const xmlNode* node, SPACE_INFO* space)
{
    LVM_VG_INFO* vg = TENVLVMVGInfoAlloc();
    if (vg == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return;
    }
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        bool ok = true;
        if (Is(a, "path")) {
            Copy(a, vg->szPath, sizeof vg->szPath);
            // With "/dev/vg1", index 4 is a slash, so the name becomes "vg1". "/devvg" also
            // passes, and its name becomes "vg". Any other path drops the group.
            if (strncmp(vg->szPath, "/dev", 4) != 0) {
                TLIBC_LOG_ERR("Bad vg path: %s", vg->szPath);
                ok = false;
            } else {
                const char* name = vg->szPath[4] == '/' ? vg->szPath + 5 : vg->szPath + 4;
                snprintf(vg->szName, sizeof vg->szName, "%s", name);
            }
        } else if (Is(a, "designed_pv_counts")) {
            // strtol gives 0 for text that is not a number.
            vg->designedPVCount = static_cast<int32_t>(strtol(Value(a).c_str(), nullptr, 10));
        } else if (Is(a, "uuid")) {
            Copy(a, vg->szUUID, sizeof vg->szUUID);
        } else if (Is(a, "status")) {
            // Only the exact text "normal" counts as normal; anything else, the empty value
            // included, is abnormal.
            vg->status = Value(a) == "normal" ? LVM_VG_STATUS_NORMAL : LVM_VG_STATUS_ABNORMAL;
        } else if (Is(a, "total_size")) {
            // strtoull gives 0 for text that is not a number, and the same holds for the two sizes
            // below.
            vg->totalSize = strtoull(Value(a).c_str(), nullptr, 10);
        } else if (Is(a, "free_size")) {
            vg->freeSize = strtoull(Value(a).c_str(), nullptr, 10);
        } else if (Is(a, "pe_size")) {
            vg->extentSize = strtoull(Value(a).c_str(), nullptr, 10);
        } else {
            TLIBC_LOG_ERR("Unknown attr: '%s'", Name(a));
            ok = false;
        }
        // One bad attribute drops the whole group, and any group the space already holds stays in
        // place.
        if (!ok) {
            TENVLVMVGInfoFree(vg);
            return;
        }
    }
    // A group without its path is no group under "/dev" either: its
    // volumes would get paths outside it.
    if (vg->szPath[0] == '\0') {
        TLIBC_LOG_ERR("Bad vg path: %s", vg->szPath);
        TENVLVMVGInfoFree(vg);
        return;
    }
    // Arrays are read only from lvm, then raids, then raid; each goes onto the space's RAID list,
    // not into the group.
    ForEachElement(node, [space](const xmlNode* raids) {
        if (Is(raids, "raids")) {
            ForEachElement(raids, [space](const xmlNode* raid) {
                if (Is(raid, "raid")) {
                    ReadRaid(raid, space);
                }
            });
        }
    });
    // The physical volume list is built from the space's whole RAID list. Arrays read before this
    // lvm element are included too, such as a raid element that comes earlier under device.
    for (const RAID_LIST* r = space->pRaidList; r != nullptr; r = r->next) {
        if (r->pInfo != nullptr) {
            TLIBCSzListPush(&vg->pPVList, r->pInfo->szDevPath);
        }
    }
    // A later lvm element in the same space replaces the group read before it.
    TENVLVMVGInfoFree(space->pVGInfo);
    space->pVGInfo = vg;
}

// A logical volume of a pool from a volume or iscsitrg pair.
void AddLogicalVolume(SPACE_INFO* space, int kind, const char* path, const char* devPath)
{
    LVM_VG_INFO* vg = space->pVGInfo;
    // The group must already be read, so the device element has to come before reference in the
    // file.
    if (vg == nullptr) {
        TLIBC_LOG_ERR("<reference> SHOULD not be in front of <devices>");
        return;
    }
    // For a group with path "/dev/vg1" and name "vg1", a dev_path of "/dev/vg1/lv2" gives name
    // "lv2", path "/dev/vg1/lv2" and mapper path "/dev/mapper/vg1-lv2". A dev_path without a
    // slash, the empty one included, is skipped.
    const char* slash = strrchr(devPath, '/');
    if (slash == nullptr) {
        TLIBC_LOG_ERR("not lv path: %s", devPath);
        return;
    }
    LVM_LV_INFO* lv = TENVLVMLVInfoAlloc();
    if (lv == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc lv info");
        return;
    }
    lv->kind = kind;
    snprintf(lv->szReference, sizeof lv->szReference, "%s", path);
    snprintf(lv->szName, sizeof lv->szName, "%s", slash + 1);
    snprintf(lv->szPath, sizeof lv->szPath, "%s/%s", vg->szPath, lv->szName);
    snprintf(lv->szMapperPath, sizeof lv->szMapperPath, "/dev/mapper/%s-%s", vg->szName, lv->szName);
    // When the push fails, the volume was not taken, so it is freed here.
    if (TENVLVMLVInfoListPush(&vg->pLVList, lv) != 0) {
        TENVLVMLVInfoListFree(lv);
    }
}

// A volume (kind 1) or iscsitrg (kind 2) element of the reference.
void ReadPair(const xmlNode* node, SPACE_INFO* space, int kind)
{
    // The buffers start zeroed, so a missing attribute leaves an empty string.
    char path[257] = {};
    char devPath[128] = {};
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (Is(a, "path")) {
            Copy(a, path, sizeof path);
        } else if (Is(a, "dev_path")) {
            Copy(a, devPath, sizeof devPath);
        } else {
            // Any unknown attribute drops the pair without touching the space.
            TLIBC_LOG_ERR("Unknown attr: '%s'", Name(a));
            return;
        }
    }
    // When the space's type number equals the kind, the pair's path becomes the space reference. A
    // pool gets a logical volume instead. Any other case is only logged.
    if (space->type == static_cast<uint32_t>(kind)) {
        snprintf(space->szReference, sizeof space->szReference, "%s", path);
    } else if (space->type == SPACE_TYPE_POOL) {
        AddLogicalVolume(space, kind, path, devPath);
    } else if (kind == LVM_LV_KIND_VOLUME) {
        TLIBC_LOG_ERR("can not distinguish which space it is referenced: %u", space->type);
    } else {
        TLIBC_LOG_ERR("not iscsitrg tag");
    }
}

// Two shapes are read. Lists under volumes or iscsitrgs yield pairs from items with the matching
// tag. A single volume or iscsitrg child first sets the space's type, overriding the one taken
// from the reference attribute, and is then read as a pair.
void ReadReference(const xmlNode* node, SPACE_INFO* space)
{
    ForEachElement(node, [space](const xmlNode* child) {
        if (Is(child, "volumes") || Is(child, "iscsitrgs")) {
            bool volumes = Is(child, "volumes");
            ForEachElement(child, [space, volumes](const xmlNode* pair) {
                if (Is(pair, volumes ? "volume" : "iscsitrg")) {
                    ReadPair(pair, space, volumes ? LVM_LV_KIND_VOLUME : LVM_LV_KIND_ISCSI);
                }
            });
        } else if (Is(child, "volume")) {
            space->type = SPACE_TYPE_VOLUME;
            ReadPair(child, space, LVM_LV_KIND_VOLUME);
        } else if (Is(child, "iscsitrg")) {
            space->type = SPACE_TYPE_ISCSI;
            ReadPair(child, space, LVM_LV_KIND_ISCSI);
        }
    });
}

// The reference attribute decides the type, and for an SSD cache the
// reference is the cached array's UUID after "@ssd_cache:".
void SetReference(SPACE_INFO* space, const char* ref)
{
    const char* text = ref;
    // Any value that matches none of these tests, the empty one included, makes an iSCSI space;
    // "/volume1" is a volume by its 7-character prefix.
    if (strncmp(ref, "/volume", 7) == 0) {
        space->type = SPACE_TYPE_VOLUME;
    } else if (strcmp(ref, "@storage_pool") == 0) {
        space->type = SPACE_TYPE_POOL;
    } else if (strcmp(ref, "@unused") == 0) {
        space->type = SPACE_TYPE_UNUSED;
    } else if (strncmp(ref, "@ssd_cache", 10) == 0) {
        space->type = SPACE_TYPE_SSD_CACHE;
        // The 11 characters of "@ssd_cache:" are skipped only when more text follows.
        // "@ssd_cache:abc" keeps "abc", while "@ssd_cache" or "@ssd_cache:" leaves an empty
        // reference.
        text = strlen(ref) > 11 ? ref + 11 : "";
    } else {
        space->type = SPACE_TYPE_ISCSI;
    }
    snprintf(space->szReference, sizeof space->szReference, "%s", text);
}

SPACE_INFO* ReadSpace(const xmlNode* node)
{
    SPACE_INFO* space = TENVSpaceInfoAlloc();
    if (space == nullptr) {
        // When allocation fails, the path is still looked up, cut to 127 characters, but only for
        // the log line.
        const xmlAttr* path = node->properties;
        while (path != nullptr && !Is(path, "path")) {
            path = path->next;
        }
        TLIBC_LOG_ERR("Failed to alloc for space name='%s'", path != nullptr ? Value(path, 128).c_str() : "");
        return nullptr;
    }
    // Attributes other than path and reference are ignored here without a log line.
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (Is(a, "path")) {
            Copy(a, space->szPath, sizeof space->szPath);
        } else if (Is(a, "reference")) {
            // The value is cut to the reference field's width before its prefix is tested.
            SetReference(space, Value(a, sizeof space->szReference).c_str());
        }
    }
    snprintf(space->szPoolPath, sizeof space->szPoolPath, "%s", space->szPath);
    // Children are read in document order, so a pool's logical volumes find their group only when
    // device comes before reference.
    ForEachElement(node, [space](const xmlNode* child) {
        if (Is(child, "device")) {
            ForEachElement(child, [space](const xmlNode* dev) {
                if (Is(dev, "lvm")) {
                    ReadLvm(dev, space);
                } else if (Is(dev, "raid")) {
                    ReadRaid(dev, space);
                }
            });
        } else if (Is(child, "reference")) {
            ReadReference(child, space);
        }
    });
    return space;
}

// Every freed document also runs the parser cleanup. unique_ptr never calls the deleter for a null
// pointer, so the failed-parse path calls cleanup itself.
struct DocFree {
    const Xml* xml;
    void operator()(xmlDoc* doc) const
    {
        xml->freeDoc(doc);
        xml->cleanupParser();
    }
};

}  // namespace

// Returns the number of spaces placed on *ppList, which the caller then owns. A file that does not
// exist gives 0 and an empty list. Bad arguments, a missing libxml2 or a map that cannot be read
// give -1.
int TENVSpaceMapFileParse(const char* szPath, SPACE_INFO** ppList)
{
    // The path only has to contain ".xml" somewhere.
    if (szPath == nullptr || ppList == nullptr || strstr(szPath, ".xml") == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    *ppList = nullptr;
    if (access(szPath, F_OK) != 0) {
        return 0;
    }
    const Xml* xml = LoadXml();
    if (xml == nullptr) {
        TLIBC_LOG_ERR("Failed to parse %s\n", szPath);
        return -1;
    }
    // A local file of our own making: no network, no DTD, no entities. It
    // lies in /tmp and names the devices a deletion takes down: only root's
    // own file is read (a link, a FIFO or another's file there fails the
    // parse).
    std::unique_ptr<xmlDoc, DocFree> doc(nullptr, DocFree{xml});
    // doc stays null when ReadByName refuses the file or readFile fails, and the check below
    // catches both.
    storage_file::ReadByName(szPath, [&](const char* szName) {
        doc.reset(xml->readFile(szName, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        return 0;
    });
    if (!doc) {
        TLIBC_LOG_ERR("Failed to parse %s\n", szPath);
        xml->cleanupParser();
        return -1;
    }
    const xmlNode* root = doc->children;
    // Comments or processing instructions before the root element are skipped.
    while (root != nullptr && root->type != XML_ELEMENT_NODE) {
        root = root->next;
    }
    if (root == nullptr) {
        TLIBC_LOG_ERR("Failed to get root node from %s\n", szPath);
        // The returns from here on free the document through DocFree.
        return -1;
    }
    if (!Is(root, "spaces")) {
        TLIBC_LOG_ERR("Bad root tag name %s\n", reinterpret_cast<const char*>(root->name));
        return -1;
    }
    SPACE_INFO* list = nullptr;
    int count = 0;
    // A space that cannot be read or pushed is dropped and not counted, while the others still
    // load.
    ForEachElement(root, [&](const xmlNode* node) {
        if (!Is(node, "space")) {
            return;
        }
        SPACE_INFO* space = ReadSpace(node);
        if (space == nullptr) {
            return;
        }
        if (TENVSpaceInfoPush(&list, space) != 0) {
            TENVSpaceInfoListFree(space);
            return;
        }
        ++count;
    });
    *ppList = list;
    return count;
}
