// What a destructive step (stopping an array, wiping a superblock, removing
// a volume, a space or a layer) is told to act on: identifiers read from a
// tool, a file or a caller. A damaged one must never stand for something
// else, so every such comparison and check goes through these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct RAID_INFO;

namespace storage_ident {

// Two identifiers (UUIDs, names) read from a tool or a file name the same
// thing only when both are non-empty and equal: a read that came back empty
// or cut names nothing. (A value that does not fit its field is a failed
// read, so what reaches here is whole.)
bool SameId(std::string_view a, std::string_view b);

// Whether two device paths name one device: the same path however spelt, a
// link to the other, or another node of its device numbers. A name that is
// no absolute path is only ever itself.
bool SameDevice(std::string_view a, std::string_view b);

// A single name from a caller for something to remove (a logical volume):
// non-empty, neither "." nor "..", no "/". Anything else could make a tool
// act on the folder or group that holds it.
bool IsPlainName(std::string_view name);

// A device path in the one form paths are compared in: repeated "/" and "."
// components dropped, ".." taken with the component before it.
std::string CanonicalDevPath(std::string_view path);

// A path from a caller that a tool gets with a name after it (a volume
// group): non-empty and already in that form, so that no "." or ".." in it
// makes the tool reach another group, or none at all.
bool IsCanonicalPath(std::string_view path);

// Whether path names the system array (md0) or the swap array (md1), however
// it is spelt, a link to one of them, or another node of the same device
// numbers. The appliance runs on both.
bool IsSystemArray(std::string_view path);

// Whether dev holds blocks of a member of the system or swap array as the
// kernel lists them now (also when their members cannot be read): the member
// by name, through a link, or as another node of its device numbers; the
// disk a member is a partition of; a partition of a member that is a whole
// disk.
bool IsSystemArrayMember(std::string_view dev);

// Either of the two: a device whose labels are never wiped, however a
// damaged list names it.
bool IsSystemDevice(std::string_view dev);

// Whether dev holds blocks of a member of any array the kernel holds now (the
// system arrays among them; also when the arrays or a member list cannot be
// read), told apart as IsSystemArrayMember does. What a tool lists on such a
// member (an LVM label a RAID1 member shows) is the array's data, never the
// member's own, and its superblock is its array's, also where a tool shows
// it on the member's disk.
bool IsRunningArrayMember(std::string_view dev);

// What the members of an md array say of it, read right before it is acted
// on.
struct ArrayMembers {
    // The members the kernel lists for the array now (never a record's own
    // list, which may be stale).
    std::vector<std::string> members;
    // The UUID at least one member's superblock gives and none contradicts;
    // "" when no member gives one (dead disks, damaged answers) or two give
    // different ones.
    std::string uuid;
};

// Reads the superblock of every member the kernel lists for the array at
// path (a member whose read fails or finds no superblock counts neither
// way).
void ReadArrayMembers(const char* szPath, ArrayMembers* pLive);

// Whether the md array at the record's path is still the array the record
// describes. md numbers move when arrays are stopped and assembled again, so
// a record stored earlier (the space map) may name another array's number
// now: with a UUID in the record, the members' confirmed UUID
// (ReadArrayMembers) must equal it. A record without a UUID (the kernel's
// own, TENVRAIDInfoGet) describes whatever array is at its path. What the
// members said in *pLive. false (logged, 0x0D00) when the array there is
// another, or cannot be told.
bool ArrayIsRecorded(const RAID_INFO* pRecord, ArrayMembers* pLive);

}  // namespace storage_ident
