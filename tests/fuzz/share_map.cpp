// The share map of USB and eSATA shares and the NFS exports file, damaged or
// planted. A share the map gives is one the share cache can hold; the rules
// read for a path, written back, read back the same, and writing them
// leaves every entry of another path as it was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "fuzz_input.h"
#include "shares/nfs.h"
#include "shares/share.h"

namespace {

const char kExports[] = "/tmp/fuzz-exports";

void ShareMap(const std::string& name, std::string_view map)
{
    qvxfuzz::WriteFile(TENV_SHARE_MAP, map);
    TENV_SHARE* share = nullptr;
    const int rc = TENVShareMapGet(name.c_str(), &share);
    if (rc < -1 || rc > 2 || (rc > 0) != (share != nullptr)) {
        qvxfuzz::Fail("the share map's answer and its record disagree");
    }
    if (share != nullptr) {
        void* packed = TENVShareDBPack(share);
        if (packed == nullptr) {
            qvxfuzz::Fail("a share of the map that the share cache cannot hold");
        }
        free(packed);
    }
    TENVShareFree(share);
}

// Every entry of the file as the exports library hands it out, in order.
std::vector<std::string> Entries(const char* file)
{
    NfsSetExportEntFn setEnt = nullptr;
    NfsGetExportEntFn getEnt = nullptr;
    NfsEndExportEntFn endEnt = nullptr;
    if (TENVNfsDlOpenFunc(&setEnt, &getEnt, &endEnt) != 0) {
        qvxfuzz::Fail("the exports library does not load");
    }
    std::vector<std::string> out;
    setEnt(file, "r");
    while (const NfsExportEnt* e = getEnt(0, 1)) {
        std::string s = std::string(e->szPath) + '\n' + (e->szClient != nullptr ? e->szClient : "(null)");
        for (int v : {e->flags, e->anonUid, e->anonGid, e->fsid, e->fslocMethod, e->nSquashUids, e->nSquashGids}) {
            s += ' ' + std::to_string(v);
        }
        for (int i = 0; e->pSquashUids != nullptr && i < e->nSquashUids; i++) {
            s += " u" + std::to_string(e->pSquashUids[i]);
        }
        for (int i = 0; e->pSquashGids != nullptr && i < e->nSquashGids; i++) {
            s += " g" + std::to_string(e->pSquashGids[i]);
        }
        for (const char* t : {e->szMountPoint, e->szFslocData, e->szFsidText}) {
            s += '\n';
            s += t != nullptr ? t : "(null)";
        }
        out.push_back(s);
    }
    endEnt();
    TENVNfsDlClose();
    return out;
}

std::vector<std::string> OtherPaths(const std::vector<std::string>& entries, const std::string& path)
{
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        if (TLIBCUnicodeUTF8StrCaseCmp(e.substr(0, e.find('\n')).c_str(), path.c_str()) != 0) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> Rules(const TENV_NFS_RULE_LIST* list)
{
    std::vector<std::string> out;
    for (const NfsClientRule* r = list != nullptr ? list->pClients : nullptr; r != nullptr; r = r->pNext) {
        out.push_back(std::string(r->szHost) + ' ' + std::to_string(r->bWritable) + std::to_string(r->squash) +
                      std::to_string(r->bSync));
    }
    return out;
}

void Exports(const std::string& path, std::string_view exports)
{
    // The library reads C strings: a NUL byte inside a line is outside what
    // a text file holds.
    if (exports.find('\0') != std::string_view::npos) {
        return;
    }
    qvxfuzz::WriteFile(kExports, exports);
    const std::vector<std::string> before = Entries(kExports);
    TENV_NFS_RULE_LIST* list = nullptr;
    const int got = TENVNfsRuleGet(kExports, path.c_str(), &list);
    if (got < 0) {
        return;
    }
    if (TENVNfsRuleSet(kExports, path.c_str(), list) != 0) {
        TENVNfsRuleFree(list);
        return;
    }
    if (OtherPaths(Entries(kExports), path) != OtherPaths(before, path)) {
        for (const std::string& e : OtherPaths(before, path)) {
            fprintf(stderr, "before: [%s]\n", e.c_str());
        }
        for (const std::string& e : OtherPaths(Entries(kExports), path)) {
            fprintf(stderr, "after:  [%s]\n", e.c_str());
        }
        qvxfuzz::Fail("writing one path's rules changed another path's entries");
    }
    TENV_NFS_RULE_LIST* again = nullptr;
    const int gotAgain = TENVNfsRuleGet(kExports, path.c_str(), &again);
    // The reader hands the rules out in reverse file order, and they are
    // written in list order.
    std::vector<std::string> want = Rules(list);
    std::reverse(want.begin(), want.end());
    if (gotAgain != got || Rules(again) != want) {
        qvxfuzz::Fail("the rules written do not read back the same");
    }
    TENVNfsRuleFree(again);
    TENVNfsRuleFree(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const std::string name = in.Text(64);
    const std::string path = "/volume1/" + in.Text(64);
    const std::string map = in.Text(4096);
    ShareMap(name, map);
    Exports(path, in.Rest());
    return 0;
}
