// What the storage manager keeps about spaces, damaged or planted: the space
// map file, the space block on a member disk (every stored version), a
// pool's metadata area, the space meta status and the layer status file.
// Each is read, written back by its own writer and read again: what was
// read comes back the same. The metadata area's operations find what they
// put, and the layer readers answer inside the caller's buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "space/space_map_write.h"
#include "storage/pool_meta.h"
#include "storage/space_block.h"
#include "storage/space_map.h"
#include "storage/space_meta.h"
#include "storage/vspace_layer.h"

namespace {

// A member disk of the sim's profile; its bytes at the block's offset lie
// before the first partition.
const char kDisk[] = "/dev/sdb";
const char kVG[] = "/tmp/fuzz-vg";
const char kMap[] = "/tmp/space/fuzz_map.xml";

// The type a space's reference attribute gives when read.
uint32_t ReferenceType(std::string_view ref)
{
    if (ref.starts_with("/volume")) {
        return SPACE_TYPE_VOLUME;
    }
    if (ref == "@storage_pool") {
        return SPACE_TYPE_POOL;
    }
    if (ref == "@unused") {
        return SPACE_TYPE_UNUSED;
    }
    return ref.starts_with("@ssd_cache") ? SPACE_TYPE_SSD_CACHE : SPACE_TYPE_ISCSI;
}

std::string MapText(const char* path)
{
    SPACE_INFO* list = nullptr;
    if (TENVSpaceMapFileParse(path, &list) <= 0) {
        return {};
    }
    // The dump writes an SSD cache's reference with its "@ssd_cache:" head,
    // which the reader takes off.
    for (SPACE_INFO* s = list; s != nullptr; s = s->next) {
        if (s->type == SPACE_TYPE_SSD_CACHE) {
            const std::string ref = std::string("@ssd_cache:") + s->szReference;
            snprintf(s->szReference, sizeof(s->szReference), "%s", ref.c_str());
        }
        // The reference attribute decides the type when read: a space without
        // one, or whose volume or LUN element set a reference of another kind
        // (a LUN named "/volume..."), is a record the dump never writes.
        if (s->type != ReferenceType(s->szReference)) {
            TENVSpaceInfoListFree(list);
            return {};
        }
    }
    std::string text;
    struct Sink : qvx::FileSink {
        std::string* out;
        void Write(std::string_view bytes) override { out->append(bytes); }
    } sink;
    sink.out = &text;
    storage_space::MapWrite(sink, list, false);
    TENVSpaceInfoListFree(list);
    return text;
}

void SpaceMap(std::string_view xml)
{
    qvxfuzz::WriteFile(kMap, xml);
    const std::string first = MapText(kMap);
    if (first.empty()) {
        return;
    }
    qvxfuzz::WriteFile(kMap, first);
    const std::string second = MapText(kMap);
    if (second != first) {
        fprintf(stderr, "first:\n%s\nagain:\n%s\n", first.c_str(), second.c_str());
        qvxfuzz::Fail("the space map written reads back differently");
    }
}

std::string BlockText(const TENV_BLOCK* b)
{
    std::string s = std::to_string(b->spaceType) + "|" + b->szReference + "|" + b->szReuseSpaceId + "|" + b->szDesc +
                    "|" + std::to_string(b->spare) + "|" + std::to_string(b->hasLVM) + "|" + b->szVGPath + "|" +
                    b->szVGUUID + "|" + std::to_string(b->designedPVCount);
    for (int i = 0; b->pRAIDNames != nullptr && i < b->pRAIDNames->nItem; i++) {
        s += std::string("|") + TLIBCSzListGet(b->pRAIDNames, i);
    }
    return s;
}

void SpaceBlock(std::string_view bytes)
{
    {
        qvx::Fd fd(open(kDisk, O_WRONLY | O_CLOEXEC));
        std::string area(bytes.substr(0, 11776));
        area.resize(11776, '\0');
        if (!fd || !qvx::WriteAllAt(fd.get(), area.data(), area.size(), TENV_BLOCK_OFFSET)) {
            qvxfuzz::Fail("cannot write the disk's block area");
        }
    }
    TENV_BLOCK* block = TENVSpaceBlockAlloc();
    if (TENVSpaceDiskBlockGet(kDisk, block) == 1) {
        const std::string first = BlockText(block);
        TLIBSZLIST* disks = TLIBCSzListAlloc(0);
        TLIBCSzListPush(&disks, kDisk);
        if (TENVSpaceDiskBlockSet(disks, block) == 0) {
            TENV_BLOCK* again = TENVSpaceBlockAlloc();
            if (TENVSpaceDiskBlockGet(kDisk, again) != 1 || again->version != TENV_BLOCK_VERSION ||
                BlockText(again) != first) {
                qvxfuzz::Fail("a space block written back reads differently");
            }
            TENVSpaceBlockFree(again);
        }
        TLIBCSzListFree(disks);
    }
    TENVSpaceBlockFree(block);
}

void PoolMeta(qvxfuzz::Input& in)
{
    const std::string key = in.Text(40);
    const std::string value = in.Text(40);
    const int op = in.Byte();
    mkdir(kVG, 0755);
    qvxfuzz::WriteFile(std::string(kVG) + "/" + SPACE_POOL_META_AREA_NAME, in.Rest());
    SPACE_POOL_META_OP meta{};
    SpacePoolMetaOps ops{};
    if (TENVSpacePoolMetaOpen(kVG, SPACE_POOL_META_RDWR, &meta, &ops) != 0) {
        return;
    }
    qvx::Fd hold(meta.fd);
    auto rewind = [&] { lseek(meta.fd, SPACE_POOL_META_HEADER_SIZE, SEEK_SET); };
    auto get = [&](const std::string& k, std::string* v) {
        qvxfuzz::Room buf(SPACE_POOL_META_FIELD_SIZE);
        rewind();
        const int r = ops.getByKey(&meta, k.c_str(), buf.data(), buf.size());
        if (r == 1) {
            qvxfuzz::RequireTerminated(buf, "a metadata value without its NUL");
            *v = buf.Text();
        }
        return r;
    };
    qvx::SzHash all(1024);
    rewind();
    if (ops.enumerate(&meta, all.addr()) != 0) {
        return;
    }
    qvx::SzList keys(512);
    TLIBCSzHashEnumKey(all.get(), keys.addr());
    std::string got;
    for (int i = 0; i < keys.get()->nItem; i++) {
        if (get(TLIBCSzListGet(keys.get(), i), &got) != 1) {
            qvxfuzz::Fail("a key the metadata area lists is not found");
        }
    }
    // A key of the free-slot mark is another matter.
    if (key == SPACE_POOL_META_DELETED) {
        return;
    }
    const bool live = TLIBCSzHashGetValue(all.get(), key.c_str()) != nullptr;
    rewind();
    switch (op % 3) {
    case 0:
        if (!live && ops.add(&meta, key.c_str(), value.c_str()) == 0 && (get(key, &got) != 1 || got != value)) {
            qvxfuzz::Fail("a pair added is not found with its value");
        }
        break;
    case 1:
        if (live && ops.update(&meta, key.c_str(), value.c_str()) == 1 && (get(key, &got) != 1 || got != value)) {
            qvxfuzz::Fail("a pair updated is not found with its new value");
        }
        break;
    default:
        if (ops.del(&meta, key.c_str()) == 1 && get(key, &got) == 1) {
            // A damaged area may hold a key twice; one deletion takes one.
            qvx::SzHash after(1024);
            rewind();
            if (ops.enumerate(&meta, after.addr()) == 0 && TLIBCSzHashGetValue(after.get(), key.c_str()) == nullptr) {
                qvxfuzz::Fail("a key deleted is still found");
            }
        }
        break;
    }
}

std::vector<std::string> MetaRecords()
{
    SPACE_META* list = nullptr;
    std::vector<std::string> out;
    if (TENVSpaceMetaEnum(nullptr, &list) < 0) {
        out.push_back("(failed)");
    }
    for (const SPACE_META* m = list; m != nullptr; m = m->next) {
        out.push_back(std::string(m->szSpacePath) + "|" + m->szReuseSpaceId + "|" + m->szDesc);
    }
    TENVSpaceMetaListFree(list);
    return out;
}

void MetaStatus(std::string_view text)
{
    qvxfuzz::WriteFile(SPACE_META_FILE, text);
    SPACE_META* list = nullptr;
    if (TENVSpaceMetaEnum(nullptr, &list) <= 0) {
        return;
    }
    // A text cut to its field is no longer what the file held (two names
    // may become one).
    for (const SPACE_META* m = list; m != nullptr; m = m->next) {
        if (strlen(m->szSpacePath) + 1 == sizeof(m->szSpacePath) || strlen(m->szDesc) + 1 == sizeof(m->szDesc) ||
            strlen(m->szReuseSpaceId) + 1 == sizeof(m->szReuseSpaceId)) {
            TENVSpaceMetaListFree(list);
            return;
        }
    }
    // A line end inside a value is written as a blank: one more line would
    // read as a record of its own.
    std::vector<std::string> first = MetaRecords();
    for (std::string& r : first) {
        std::replace_if(
            r.begin(), r.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    }
    if (TENVSpaceMetaDump2File(list) == 0 && MetaRecords() != first) {
        for (const std::string& r : first) {
            fprintf(stderr, "read:    [%s]\n", r.c_str());
        }
        for (const std::string& r : MetaRecords()) {
            fprintf(stderr, "again:   [%s]\n", r.c_str());
        }
        qvxfuzz::Fail("the space meta status written reads back differently");
    }
    TENVSpaceMetaListFree(list);
}

// The items an entry is written from, as one text.
std::string LayerItems(const TLIBSZHASH* hash)
{
    std::string out;
    for (const char* name : {kVSpaceItemSpace, kVSpaceLayerOrder[0].szName, kVSpaceLayerOrder[1].szName,
                             kVSpaceLayerOrder[2].szName, kVSpaceItemReference}) {
        const char* v = TLIBCSzHashGetValue(hash, name);
        if (v != nullptr && *v != '\0') {
            out += std::string(name) + ":" + v + "\n";
        }
    }
    return out;
}

void LayerStatus(qvxfuzz::Input& in)
{
    const std::string key = in.Text(40);
    const std::string dev = in.Text(40);
    const int cb = in.Byte() % 64 + 1;
    const int type = 1 << (in.Byte() % 3);
    qvxfuzz::WriteFile(kVSpaceLayerStatusFile, in.Text(8192));

    qvxfuzz::Room path(static_cast<size_t>(cb));
    if (TENVVSpaceLayerSpacePathGet(dev.c_str(), path.data(), path.size()) == 0) {
        qvxfuzz::RequireTerminated(path, "a layer's space path without its NUL");
    }
    qvxfuzz::Room layer(static_cast<size_t>(cb));
    const VSPACE_LAYER_PATH_SELECTOR bySpace{nullptr, dev.c_str()};
    if (TENVVSpaceLayerPathGet(type, &bySpace, layer.data(), layer.size()) == 0) {
        qvxfuzz::RequireTerminated(layer, "a layer's device without its NUL");
    }
    if (key.empty()) {
        return;
    }
    const VSPACE_LAYER_SELECTOR byKey{key.c_str(), nullptr};
    qvx::SzHash hash(512);
    VSPACE_LAYER_ENTRY* list = nullptr;
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &byKey, hash.addr(), &list) != 0) {
        return;
    }
    TENVVSpaceLayerEntryFree(list);
    const std::string first = LayerItems(hash.get());
    // A line without a layer is removed by the writer rather than written.
    bool layered = false;
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        const char* v = TLIBCSzHashGetValue(hash.get(), row.szName);
        layered = layered || (v != nullptr && *v != '\0');
    }
    if (!layered) {
        return;
    }
    if (TENVVSpaceLayerSet(key.c_str(), hash.get()) != 0) {
        return;
    }
    qvx::SzHash again(512);
    if (TENVVSpaceLayerGet(kVSpaceLayerStatusFile, &byKey, again.addr(), nullptr) != 0 ||
        LayerItems(again.get()) != first) {
        qvxfuzz::Fail("a space's layers written back read differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::MakeDirs("/tmp/space");
    qvxfuzz::Input in(data, size);
    switch (in.Byte() % 5) {
    case 0:
        SpaceMap(in.Rest());
        break;
    case 1:
        SpaceBlock(in.Rest());
        break;
    case 2:
        PoolMeta(in);
        break;
    case 3:
        // A text file: a NUL byte inside a line is outside what it holds.
        MetaStatus(in.Text(8192));
        break;
    default:
        LayerStatus(in);
        break;
    }
    return 0;
}
