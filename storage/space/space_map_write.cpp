/*
 * Writes the space list as a tab-indented XML map to a file sink, one element per line. MapWrite
 * walks the spaces in list order and, for each one, writes a device part and then a reference
 * part. The device part is either an LVM group holding all of the space's arrays, or the first
 * array alone. The reference part holds the volumes and iSCSI targets. Every text attribute passes
 * through XmlEscape, while numbers are inserted as digits. The one Lines object reuses a single
 * buffer for every line it writes.
 */
#include <cstdio>
#include <string>

#include "core/err.h"
#include "core/info.h"
#include "space_map_write.h"
#include "storage/disk_info.h"
#include "storage/partition.h"
#include "storage/smart.h"

namespace storage_space {

// Builds the escaped copy one character at a time. Room is reserved for the unescaped length, so
// each reference that is expanded makes the string grow past that reservation.
std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Bytes 0x00 to 0x1F and 0x7F become decimal references: a tab (9) becomes "&#9;" and
            // DEL becomes "&#127;". Bytes of 0x80 and above pass through unchanged.
            if (u < 0x20 || u == 0x7F) {
                char ref[8];
                snprintf(ref, sizeof ref, "&#%u;", u);
                out += ref;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

namespace {

// One line of the map: its level's tabs, then the text.
class Lines {
public:
    explicit Lines(qvx::FileSink& out) : out_(out) {}
    // The buffer is reset by assign on every call, so no text from an earlier line carries over.
    // For example, level 2 with "<device>" writes "\t\t<device>\n".
    void Put(int level, const std::string& text)
    {
        line_.assign(static_cast<size_t>(level), '\t');
        line_ += text;
        line_ += '\n';
        out_.Write(line_);
    }

private:
    qvx::FileSink& out_;
    std::string line_;
};

// Produces a leading space, the name, and the quoted, escaped value. For example, ("path", "a&b")
// gives ` path="a&amp;b"`.
std::string Attr(const char* name, std::string_view value)
{
    return std::string(" ") + name + "=\"" + XmlEscape(value) + "\"";
}

// Any member disk in the spare state adds "+spare": a RAID 5 with one spare gives "raid5+spare".
// An unknown level gives "" even when a spare is present.
std::string LevelText(const RAID_INFO* r)
{
    bool spare = false;
    for (const RAID_DISK_LIST* d = r->pDiskList; d != nullptr; d = d->next) {
        spare = spare || d->state == RAID_DISK_SPARE;
    }
    const char* base = "";
    switch (r->level) {
    case RAID_LEVEL_0:
        base = "raid0";
        break;
    case RAID_LEVEL_1:
        base = "raid1";
        break;
    case RAID_LEVEL_5:
        base = "raid5";
        break;
    case RAID_LEVEL_6:
        base = "raid6";
        break;
    case RAID_LEVEL_10:
        base = "raid10";
        break;
    case RAID_LEVEL_LINEAR:
        base = "linear";
        break;
    default:
        return "";
    }
    return std::string(base) + (spare ? "+spare" : "");
}

// States that are not listed here map to an empty status attribute.
const char* DiskStatus(int state)
{
    switch (state) {
    case RAID_DISK_WORKING:
        return "normal";
    case RAID_DISK_FAULTY:
        return "failed";
    case RAID_DISK_ERROR:
        return "crashed";
    case RAID_DISK_REBUILDING:
        return "rebuilding";
    case RAID_DISK_SPARE:
        return "spare";
    default:
        return "";
    }
}

// A disk whose information cannot be read is left out of the map entirely, though the other disks
// of the array are still written.
void Disk(Lines& out, int level, const RAID_DISK_LIST* d, int bRaid)
{
    DISK_INFO* info = nullptr;
    if (TENVDiskInfoGet(d->szPath, &info) != 1) {
        TLIBC_LOG_ERR("failed to get disk info: [%s]", d->szPath);
        return;
    }
    char firm[64] = {}, serial[64] = {};
    // When the SMART read fails, the serial attribute is written empty rather than the disk being
    // dropped.
    if (SmartFirmAndSerialRead(info->szDevPath, firm, sizeof firm, serial, sizeof serial) != 0) {
        TLIBC_LOG_ERR("SmartFirmAndSerialRead failed");
        serial[0] = '\0';
    }
    int version = 0;
    // The result of this call is not checked, so the version stays 0 unless the call sets it.
    TENVPartitionCheckLayout(info->szDevPath, bRaid, &version);
    // The disk is written as an element with attributes only; its closing tag follows straight
    // after it on the next line.
    out.Put(level, "<disk" + Attr("status", DiskStatus(d->state)) + Attr("dev_path", d->szPath) +
                       Attr("model", info->szModel) + Attr("serial", serial) + " partition_version=\"" +
                       std::to_string(version) + "\" slot=\"" + std::to_string(d->slot) + "\">");
    out.Put(level, "</disk>");
    // The information is freed only on this path; the early return above happens before any was
    // obtained.
    TENVDiskInfoFree(info);
}

// Member disks are nested two levels deeper, inside a disks element, and only when withDisks is
// set.
void Raid(Lines& out, int level, const RAID_INFO* r, bool withDisks, int bRaid)
{
    out.Put(level, "<raid" + Attr("path", r->szDevPath) + Attr("uuid", r->szUUID) + Attr("level", LevelText(r)) +
                       " version=\"" + std::to_string(r->majorVersion) + "." + std::to_string(r->minorVersion) + "\">");
    if (withDisks) {
        out.Put(level + 1, "<disks>");
        for (const RAID_DISK_LIST* d = r->pDiskList; d != nullptr; d = d->next) {
            Disk(out, level + 2, d, bRaid);
        }
        out.Put(level + 1, "</disks>");
    }
    out.Put(level, "</raid>");
}

// Writes an opening and closing tag pair at the same level, holding the path and the device path.
void Pair(Lines& out, int level, const char* tag, const char* path, const char* devPath)
{
    out.Put(level, std::string("<") + tag + Attr("path", path) + Attr("dev_path", devPath) + ">");
    out.Put(level, std::string("</") + tag + ">");
}

// Level 4 is fixed here: these entries always sit under the volumes or iscsitrgs wrappers that
// Reference writes at level 3.
void LogicalVolumes(Lines& out, const LVM_VG_INFO* vg, int kind, const char* tag)
{
    for (const LVM_LV_INFO* lv = vg->pLVList; lv != nullptr; lv = lv->next) {
        if (lv->kind == kind) {
            Pair(out, 4, tag, lv->szReference, lv->szPath);
        }
    }
}

void Device(Lines& out, const SPACE_INFO* s, bool withDisks, int bRaid)
{
    out.Put(2, "<device>");
    // With a volume group, every array in the space's list is nested under lvm. Without one, only
    // the first list entry's array is written; an empty list leaves the device element empty.
    if (const LVM_VG_INFO* vg = s->pVGInfo) {
        out.Put(3, "<lvm" + Attr("path", vg->szPath) + Attr("uuid", vg->szUUID) + " designed_pv_counts=\"" +
                       std::to_string(vg->designedPVCount) + "\" status=\"" + (vg->status != 0 ? "normal" : "crashed") +
                       "\" total_size=\"" + std::to_string(vg->totalSize) + "\" free_size=\"" +
                       std::to_string(vg->freeSize) + "\" pe_size=\"" + std::to_string(vg->extentSize) + "\">");
        out.Put(4, "<raids>");
        for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
            Raid(out, 5, r->pInfo, withDisks, bRaid);
        }
        out.Put(4, "</raids>");
        out.Put(3, "</lvm>");
    } else if (s->pRaidList != nullptr && s->pRaidList->pInfo != nullptr) {
        Raid(out, 3, s->pRaidList->pInfo, withDisks, bRaid);
    }
    out.Put(2, "</device>");
}

// A volume or iSCSI space with no volume group writes a single entry. With a volume group, a
// volumes list is always written, and an iscsitrgs list is added for the iSCSI and pool types. A
// pool with no volume group writes nothing.
void Reference(Lines& out, const SPACE_INFO* s)
{
    out.Put(2, "<reference>");
    const LVM_VG_INFO* vg = s->pVGInfo;
    switch (s->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_POOL:
        if (vg == nullptr && s->type == SPACE_TYPE_VOLUME) {
            Pair(out, 3, "volume", s->szReference, s->szPath);
        } else if (vg == nullptr && s->type == SPACE_TYPE_ISCSI) {
            Pair(out, 3, "iscsitrg", s->szReference, s->szPath);
        } else if (vg != nullptr) {
            out.Put(3, "<volumes>");
            LogicalVolumes(out, vg, LVM_LV_KIND_VOLUME, "volume");
            out.Put(3, "</volumes>");
            if (s->type != SPACE_TYPE_VOLUME) {
                out.Put(3, "<iscsitrgs>");
                LogicalVolumes(out, vg, LVM_LV_KIND_ISCSI, "iscsitrg");
                out.Put(3, "</iscsitrgs>");
            }
        }
        break;
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        break;
    default:
        TLIBC_LOG_ERR("unknown space type: %d", static_cast<int>(s->type));
        break;
    }
    out.Put(2, "</reference>");
}

}  // namespace

int MapWrite(qvx::FileSink& sink, const SPACE_INFO* pList, bool withDisks)
{
    // The RAID support flag is queried only when disks are written, because only Disk uses it.
    int bRaid = withDisks ? TLIBCConfSupportRaid() : 0;
    Lines out(sink);
    out.Put(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.Put(0, "<spaces>");
    int count = 0;
    // The count grows in the loop step, so on return it equals the number of spaces written.
    for (const SPACE_INFO* s = pList; s != nullptr; s = s->next, ++count) {
        out.Put(1, "<space" + Attr("path", s->szPath) + Attr("reference", s->szReference) + " >");
        Device(out, s, withDisks, bRaid);
        Reference(out, s);
        out.Put(1, "</space>");
    }
    out.Put(0, "</spaces>");
    return count;
}

}  // namespace storage_space
