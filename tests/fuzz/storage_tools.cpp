// What the storage tools and the disks say, as the storage code reads it:
// the LVM tools' lines (vgs, pvs, lvs), an md member's sysfs state and slot,
// mdadm's superblock listing, and a disk's identify texts and S.M.A.R.T.
// attributes (through the kernel double's disk model). Every text lands
// terminated inside its field or the caller's buffer; a line count, a
// status, a temperature and a raw value agree with what the input holds.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "storage/lvm.h"
#include "storage/raid.h"
#include "storage/smart.h"

namespace {

// The disk that the identify and temperature reads ask for; Smart writes the model file for it
// under the matching name sdb before reading.
const char kDisk[] = "/dev/sdb";
// A member's sysfs-style folder under /tmp; Member expects the device read from it, named by the
// last part "dev-sdz1", to be "/dev/sdz1".
const char kMember[] = "/tmp/fuzz-md/dev-sdz1";

void Answer(const char* tool, std::string_view text)
{
    qvxfuzz::ToolAnswer(tool, text);
    // Each call of a fake tool leaves a record, so the records are dropped after every answer to
    // keep millions of runs from piling them up.
    qvxfuzz::ForgetToolCalls();
}

// At most a few lines: each group line makes the code ask the tool again.
std::string FewLines(std::string_view text)
{
    size_t at = 0;
    // Each pass looks for the next newline after the one found before, so after four passes at
    // sits on the fourth: "a\nb\nc\nd\ne" gives 1, 3, 5, 7 and keeps "a\nb\nc\nd\n".
    for (int i = 0; i < 4 && at != std::string_view::npos; i++) {
        at = text.find('\n', at == 0 ? 0 : at + 1);
    }
    // With fewer than four newlines, at ends as npos and the whole text is kept.
    return std::string(text.substr(0, at == std::string_view::npos ? text.size() : at + 1));
}

// op 0 parses one pvs line directly, 1 lists groups through vgs, 2 counts volumes through pvs and
// then reads a path, and 3 reads a UUID through lvs; cb sizes the caller's buffer for the last
// two.
void Lvm(int op, std::string_view text, int cb)
{
    const std::string lines = FewLines(text);
    if (op == 0) {
        LVM_PV_SB sb;
        // Filling with 0x7f leaves no NUL in a field the parser does not write, so RequireField
        // catches a field left unterminated as well as one overrun.
        memset(&sb, 0x7f, sizeof(sb));
        TENVLVMPVLineParse(lines.c_str(), &sb);
        qvxfuzz::RequireField(sb.szName, "a physical volume's name without its NUL");
        qvxfuzz::RequireField(sb.szVGPath, "a group path without its NUL");
        qvxfuzz::RequireField(sb.szVGUUID, "a group UUID without its NUL");
        // An empty group path passes; any other path must start with /dev/vg.
        if (sb.szVGPath[0] != '\0' && strncmp(sb.szVGPath, "/dev/vg", 7) != 0) {
            qvxfuzz::Fail("a group path that is no group's");
        }
    } else if (op == 1) {
        Answer("vgs", lines);
        LVM_VG_SB_LIST* list = nullptr;
        // The walk and the search run only when the enumeration reports at least one group.
        if (TENVLVMVGSbEnum(&list) > 0) {
            for (const LVM_VG_SB_LIST* n = list; n != nullptr; n = n->next) {
                qvxfuzz::RequireField(n->pSb->szName, "a group name without its NUL");
                qvxfuzz::RequireField(n->pSb->szUUID, "a group UUID without its NUL");
                for (const LVM_LV_INFO* lv = n->pSb->pLVList; lv != nullptr; lv = lv->next) {
                    qvxfuzz::RequireField(lv->szName, "a logical volume's name without its NUL");
                    qvxfuzz::RequireField(lv->szPath, "a logical volume's path without its NUL");
                }
            }
            // The first group's own UUID must find exactly one match, shown by a return of 1, and
            // must hand back the record.
            const LVM_VG_SB_SEARCH search{list->pSb->szUUID, nullptr};
            LVM_VG_SB* found = nullptr;
            if (TENVLVMVGSbListSearch(list, &search, &found) != 1 || found == nullptr) {
                qvxfuzz::Fail("a group listed is not found by its UUID");
            }
        }
        TENVLVMVGSbListFree(list);
    } else if (op == 2) {
        Answer("pvs", lines);
        LVM_PV_SB_LIST* list = nullptr;
        int want = 0;
        // A line of fewer than two characters is not counted, so the check expects one volume for
        // each line of two or more characters.
        qvxfuzz::ForEachLine(lines, [&want](std::string_view line) { want += line.size() >= 2 ? 1 : 0; });
        const int n = TENVLVMPVSbEnum(&list);
        // A negative result skips the count check.
        if (n >= 0 && n != want) {
            qvxfuzz::Fail("the physical volumes are not one a line");
        }
        TENVLVMPVSbListFree(list);
        // A heap buffer of exactly cb bytes, so the sanitizer sees any write past it; on success
        // the path must hold its NUL inside those bytes.
        qvxfuzz::Room path(static_cast<size_t>(cb));
        if (TENVLVMLVPathGet("/dev/md2", path.data(), path.size()) == 0) {
            qvxfuzz::RequireTerminated(path, "a logical volume's path without its NUL");
        }
    } else {
        Answer("lvs", lines);
        // cb is at least 1, so cb - 1 below always lands inside the buffer.
        qvxfuzz::Room uuid(static_cast<size_t>(cb));
        // No output leaves the caller's text as it was.
        uuid.data()[cb - 1] = '\0';
        if (TENVLVMLVUUIDGet("/dev/vg1/lv", uuid.data(), uuid.size()) == 0) {
            qvxfuzz::RequireTerminated(uuid, "a logical volume's UUID without its NUL");
        }
    }
}

void Superblock(std::string_view text)
{
    Answer("mdadm", text);
    RAID_SB_INFO sb;
    // Every byte starts as 0x7f, and then both checked texts start empty, so a listing that fills
    // only one of them still passes, while any field that is written must keep its NUL.
    memset(&sb, 0x7f, sizeof(sb));
    sb.szUUID[0] = sb.szDevPath[0] = '\0';
    // A return of 1 means a superblock was found; the fields are checked only then.
    if (TENVRAIDSuperblockGet("/dev/sdb3", &sb) == 1) {
        qvxfuzz::RequireField(sb.szUUID, "a superblock UUID without its NUL");
        qvxfuzz::RequireField(sb.szDevPath, "a superblock's array without its NUL");
        // An empty array path passes; any other path must name an md device.
        if (sb.szDevPath[0] != '\0' && strncmp(sb.szDevPath, "/dev/md", 7) != 0) {
            qvxfuzz::Fail("a superblock's array that is no md device");
        }
    }
}

void Member(qvxfuzz::Input& in)
{
    qvxfuzz::MakeDirs(kMember);
    // The state and slot texts come straight from the input, up to 64 and 32 bytes, so the member
    // reader sees arbitrary sysfs content.
    qvxfuzz::WriteFile(std::string(kMember) + "/state", in.Text(64));
    qvxfuzz::WriteFile(std::string(kMember) + "/slot", in.Text(32));
    MD_ARRAY_FACTS facts{};
    // Seven levels, including -1 and 4; with raidDisks from 0 to 7, the status decision also gets
    // combinations that no well-formed array has.
    const int32_t levels[] = {0, 1, 5, 6, 10, -1, 4};
    facts.level = levels[in.Byte() % 7];
    facts.raidDisks = in.Byte() % 8;
    RAID_DISK_LIST* node = nullptr;
    // A member that cannot be read ends the run without further checks.
    if (TENVRAIDDiskCreate(kMember, &node) != 0) {
        return;
    }
    if (strcmp(node->szPath, "/dev/sdz1") != 0) {
        qvxfuzz::Fail("a member's device is not its sysfs name");
    }
    int status = -1;
    // A status that is decided must be normal, degraded or crashed; the -1 start also fails when
    // the call reports success without writing a status.
    if (TENVRAIDDecideStatus(&facts, node, &status) == 0 && status != RAID_STATUS_NORMAL &&
        status != RAID_STATUS_DEGRADED && status != RAID_STATUS_CRASHED) {
        qvxfuzz::Fail("an array status outside its kinds");
    }
    TENVRAIDDiskListFree(node);
}

// The disk model's identify texts and attributes; a text may hold no line
// end of the model file.
void Smart(qvxfuzz::Input& in)
{
    // Line ends are removed so that an identify text cannot add or break lines of the model file
    // written below.
    auto text = [&](size_t max) {
        std::string t = in.Text(max);
        std::erase_if(t, [](char c) { return c == '\n' || c == '\r'; });
        return t;
    };
    const std::string serial = text(24);
    const std::string firmware = text(12);
    // Buffers of 20 to 27 and 8 to 15 bytes, often shorter than the texts, so the cut to the
    // buffer is exercised.
    const int cbSerial = 20 + in.Byte() % 8;
    const int cbFirm = 8 + in.Byte() % 8;
    std::string attrs;
    int want = -1;
    int fallback = -1;
    // Each attribute takes 7 bytes, its id and six raw bytes, so a shorter tail makes no
    // attribute.
    for (int i = 0; i < SMART_ATTR_COUNT && in.Left() >= 7; i++) {
        const int id = in.Byte();
        // Built as "id:r0/r1/r2/r3/r4/r5", with entries joined by commas, e.g. "194:40/0/0/0/0/0".
        attrs += (attrs.empty() ? "" : ",") + std::to_string(id) + ":";
        unsigned char raw[6];
        for (int b = 0; b < 6; b++) {
            raw[b] = in.Byte();
            attrs += (b > 0 ? "/" : "") + std::to_string(raw[b]);
        }
        // The first 194 entry sets the expected temperature and the first 190 entry a fallback;
        // only the low raw byte counts, and above 200 means 0, so 40 gives 40 and 230 gives 0.
        if (id == 194 && want < 0) {
            want = raw[0] > 200 ? 0 : raw[0];
        } else if (id == 190 && fallback < 0) {
            fallback = raw[0] > 200 ? 0 : raw[0];
        }
        // The raw value of the entry as the attribute table holds it.
        unsigned char entry[SMART_ATTR_SIZE] = {static_cast<unsigned char>(id)};
        // The id sits at byte 0 and the six raw bytes start at byte 5; every other byte of the
        // entry is zero.
        memcpy(entry + 5, raw, sizeof(raw));
        uint64_t value = raw[0];
        // For other ids all six bytes count, with raw[5] most significant, so raw bytes
        // 1,2,0,0,0,0 give 0x0201 = 513.
        if (id != 190 && id != 194) {
            value = 0;
            for (int b = 5; b >= 0; b--) {
                value = value << 8 | raw[b];
            }
        }
        // Six bytes reach at most 281474976710655, which has 15 digits; 21 bytes hold any unsigned
        // 64-bit value and its NUL.
        char digits[21];
        // The parse must both return the value and write the same value as decimal digits.
        if (SmartAttribRawValueParse(digits, entry) != static_cast<int64_t>(value) || std::to_string(value) != digits) {
            qvxfuzz::Fail("an attribute's raw value read wrong");
        }
    }
    // The fixed lines around the fuzzed texts stay intact, because those texts hold no line ends.
    qvxfuzz::WriteFile("/var/lib/qvx-kdouble/ata/sdb", "model=FUZZ\nserial=" + serial + "\nfirmware=" + firmware +
                                                           "\nenabled=1\npower=255\nattrs=" + attrs + "\n");
    qvxfuzz::Room firm(static_cast<size_t>(cbFirm));
    qvxfuzz::Room ser(static_cast<size_t>(cbSerial));
    // On success, both texts must end inside their buffers and carry no leading blank.
    if (SmartFirmAndSerialRead(kDisk, firm.data(), firm.size(), ser.data(), ser.size()) == 0) {
        qvxfuzz::RequireTerminated(firm, "a firmware revision without its NUL");
        qvxfuzz::RequireTerminated(ser, "a serial number without its NUL");
        // Trimmed first, then cut to the buffer: a cut text may end in a blank.
        for (const std::string& got : {firm.Text(), ser.Text()}) {
            if (!got.empty() && got.front() == ' ') {
                qvxfuzz::Fail("an identify text with its padding");
            }
        }
        // Trimming and cutting only remove characters, so each result must appear inside the text
        // that was written.
        if (serial.find(ser.Text()) == std::string::npos || firmware.find(firm.Text()) == std::string::npos) {
            qvxfuzz::Fail("an identify text that the disk does not hold");
        }
    }
    const int degrees = TENVDiskTemperatureGet(kDisk);
    // With neither a 194 nor a 190 entry, the expected temperature is -1.
    if (degrees != (want >= 0 ? want : fallback)) {
        qvxfuzz::Fail("a temperature other than the attribute's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const int op = in.Byte();
    // cb ranges from 1 to 64 and sizes the caller buffers of the LVM reads.
    const int cb = in.Byte() % 64 + 1;
    // Values 0 to 3 go to Lvm, where 3 takes the lvs branch; 4 goes to the superblock, 5 to a RAID
    // member and 6 to the S.M.A.R.T. reads.
    switch (op % 7) {
    case 0:
    case 1:
    case 2:
    case 3:
        // Tool output: text, which the fakes cannot give with a NUL byte.
        Lvm(op % 7, in.Text(2048), cb);
        break;
    case 4:
        Superblock(in.Text(4096));
        break;
    case 5:
        Member(in);
        break;
    default:
        Smart(in);
        break;
    }
    return 0;
}
