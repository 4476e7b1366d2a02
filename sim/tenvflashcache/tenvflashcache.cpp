// Stand-in for the appliance's flash-cache library ("/lib/libtenvflashcache.so",
// installed by sim/setup.d/56-tenvflashcache.sh), over the records of
// include/storage/flash_cache_lib.h. Its state lies in
// /.qvx-sim/state/tenvflashcache/ (empty again after every reset), so every
// process sees the same caches:
//   calls    one line per call: the symbol, then each argument, tab-separated
//            (a query as its kind and four fields, "(null)" for none)
//   control  "SYMBOL=RESULT" lines a test writes, or "SYMBOL#N=RESULT" for
//            the Nth call only: a negative RESULT makes the symbol do nothing
//            but record and return it
//   configs  one configuration per line: SSD UUID, SSD path, cached UUID,
//            cached path, cached reference, the four settings (tab-separated);
//            a configuration is filed under its cached UUID
//   devices  one cache device per line: device, device below, SSD-cache
//            space path, size in KiB (tab-separated)
// A cache device is "/dev/mapper/cachedevN" (the first free N from 1), a node
// of the device below (an empty file when that is no block device).
// The memory rule: a cache needs 16 bytes of memory per block it holds, so
// RamNeedGet answers size / block size * 16 and CountByMemSize memory / 16 *
// block size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../stand_in_state.h"

#include "storage/flash_cache_lib.h"

extern "C" {
// C linkage makes the definitions below export the unmangled symbol names, and those names are
// also the words written into "calls" and matched in "control".
int TENVFlashCacheConfigGet(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_CONFIG** ppList);
int TENVFlashCacheConfigSet(const FLASHCACHE_CONFIG* pConfig);
int TENVFlashCacheConfigDelete(const FLASHCACHE_QUERY* pQuery);
void TENVFlashCacheConfigFree(FLASHCACHE_CONFIG* pList);
int TENVFlashCacheConfSearch(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_CONFIG* pList, FLASHCACHE_CONFIG** ppFound);
int TENVFlashCacheStatGet(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_STAT** ppList);
void TENVFlashCacheStatFree(FLASHCACHE_STAT** ppList);
int TENVFlashCacheCreate(const FLASHCACHE_CREATE_REQ* pReq, char* szOut, int cbOut);
int TENVFlashCacheDelete(const char* szDev, FLASHCACHE_STAT* pStat);
int TENVFlashCacheRamNeedGet(uint64_t cacheBytes, int blockSize, int reserved, FLASHCACHE_MEM* pOut);
int TENVFlashCacheCountByMemSize(uint64_t memBytes, int blockSize, int reserved, uint64_t* pOut);
}

namespace {

const char kDir[] = "/.qvx-sim/state/tenvflashcache";
// Both memory calls derive from this figure: RamNeedGet multiplies blocks by it, and
// CountByMemSize divides memory by it.
constexpr uint64_t kMemPerBlock = 16;

using Fields = std::vector<std::string>;

std::string PathOf(const char* name) { return std::string(kDir) + "/" + name; }

// A null string is recorded and stored as the text "(null)", so a configuration set with a null
// field reads back as that text, not as null.
std::string Str(const char* s) { return s != nullptr ? s : "(null)"; }

std::string Join(const Fields& words)
{
    std::string line;
    for (size_t i = 0; i < words.size(); i++) {
        line += (i == 0 ? "" : "\t") + words[i];
    }
    return line;
}

// Always yields at least one field: "a\t\tb" gives "a", "", "b", and an empty line gives one empty
// field.
Fields Split(const std::string& line)
{
    Fields out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return out;
        }
        start = tab + 1;
    }
}

// Each public call records itself before calling Control, so the CallCount used there already
// includes this call.
void Record(Fields words)
{
    const std::string line = Join(words) + "\n";
    qvxsim::StateAppend(kDir, "calls", line);
}

std::vector<std::string> Lines(const char* name) { return qvxsim::StateLines(PathOf(name)); }

// The directory is made first because StateReplace writes its temporary file beside the target.
// The whole file is replaced, never edited.
void WriteLines(const char* name, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) {
        text += l + "\n";
    }
    mkdir(kDir, 0755);
    qvxsim::StateReplace(PathOf(name), text);
}

// How many calls of the symbol were recorded, this one included.
int CallCount(const std::string& symbol)
{
    int n = 0;
    for (const std::string& line : Lines("calls")) {
        // A call with no arguments is a bare symbol line. The tab after the symbol keeps a longer
        // symbol that starts with this one from being counted.
        n += line == symbol || line.compare(0, symbol.size() + 1, symbol + "\t") == 0 ? 1 : 0;
    }
    return n;
}

// The control result of a symbol: "SYMBOL#N=" for its Nth call, else
// "SYMBOL="; 0 without a line.
int Control(const char* symbol)
{
    // On the third ConfigGet call this looks for "TENVFlashCacheConfigGet#3=".
    const std::string nth = std::string(symbol) + "#" + std::to_string(CallCount(symbol)) + "=";
    const std::string any = std::string(symbol) + "=";
    int ret = 0;
    // A matching "#N=" line returns at once, wherever it stands; among plain "SYMBOL=" lines the
    // last one wins. atoi gives 0 for text that is not a number.
    for (const std::string& line : Lines("control")) {
        if (line.compare(0, nth.size(), nth) == 0) {
            return atoi(line.c_str() + nth.size());
        }
        if (line.compare(0, any.size(), any) == 0) {
            ret = atoi(line.c_str() + any.size());
        }
    }
    return ret;
}

// Gives five words (the kind and four strings), or the single word "(null)" when there is no
// query.
Fields QueryWords(const FLASHCACHE_QUERY* q)
{
    if (q == nullptr) {
        return {"(null)"};
    }
    return {std::to_string(q->kind), Str(q->szSSDUUID), Str(q->szUnused), Str(q->szKey), Str(q->szReference)};
}

// Configuration fields: 0 SSD UUID, 1 SSD path, 2 cached UUID, 3 cached
// path, 4 reference, 5..8 settings.
bool Matches(const FLASHCACHE_QUERY* q, const Fields& f)
{
    // A null query matches every configuration, so ConfigGet returns all of them and ConfigDelete
    // removes all of them.
    if (q == nullptr) {
        return true;
    }
    // A null wanted string never matches, not even a stored "(null)".
    auto is = [](const char* want, const std::string& have) { return want != nullptr && have == want; };
    switch (q->kind) {
    case FLASHCACHE_BY_SSD_UUID:
        return is(q->szSSDUUID, f[0]);
    case FLASHCACHE_BY_CACHED_UUID:
        return is(q->szKey, f[2]);
    case FLASHCACHE_BY_REFERENCE:
        return is(q->szReference, f[4]);
    // Any other kind matches nothing, so Get returns none and Delete keeps all.
    default:
        return false;
    }
}

std::vector<Fields> Configs()
{
    std::vector<Fields> out;
    for (const std::string& line : Lines("configs")) {
        Fields f = Split(line);
        // Lines without exactly nine fields are skipped, and they disappear at the next
        // WriteConfigs.
        if (f.size() == 9) {
            out.push_back(f);
        }
    }
    return out;
}

void WriteConfigs(const std::vector<Fields>& configs)
{
    std::vector<std::string> lines;
    for (const Fields& f : configs) {
        lines.push_back(Join(f));
    }
    WriteLines("configs", lines);
}

Fields ConfigWords(const FLASHCACHE_CONFIG* c)
{
    Fields f = {Str(c->szSSDUUID), Str(c->szSSDPath), Str(c->szCachedUUID), Str(c->szCachedPath), Str(c->szCachedRef)};
    // The settings follow the five strings in array order. Configs keeps only nine-field lines, so
    // a stored line must have exactly four settings.
    for (intptr_t s : c->settings) {
        f.push_back(std::to_string(s));
    }
    return f;
}

// The copies are released with free(), as TENVFlashCacheConfigFree does.
char* Dup(const std::string& s) { return strdup(s.c_str()); }

}  // namespace

int TENVFlashCacheConfigGet(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_CONFIG** ppList)
{
    Fields words = {"TENVFlashCacheConfigGet"};
    for (const std::string& w : QueryWords(pQuery)) {
        words.push_back(w);
    }
    Record(words);
    const int ret = Control("TENVFlashCacheConfigGet");
    // A negative control result is returned with *ppList untouched. A null ppList gives -1, but
    // only after the call has been recorded.
    if (ret < 0 || ppList == nullptr) {
        return ret < 0 ? ret : -1;
    }
    *ppList = nullptr;
    // tail points at the link to fill next, so elements keep file order. calloc leaves next null,
    // which ends the list at the last element.
    FLASHCACHE_CONFIG** tail = ppList;
    int n = 0;
    for (const Fields& f : Configs()) {
        if (!Matches(pQuery, f)) {
            continue;
        }
        auto* c = static_cast<FLASHCACHE_CONFIG*>(calloc(1, sizeof(FLASHCACHE_CONFIG)));
        c->szSSDUUID = Dup(f[0]);
        c->szSSDPath = Dup(f[1]);
        c->szCachedUUID = Dup(f[2]);
        c->szCachedPath = Dup(f[3]);
        c->szCachedRef = Dup(f[4]);
        for (int i = 0; i < 4; i++) {
            c->settings[i] = strtol(f[5 + i].c_str(), nullptr, 10);
        }
        *tail = c;
        tail = &c->next;
        n++;
    }
    // The count of matches; with none it is 0 and *ppList is null.
    return n;
}

int TENVFlashCacheConfigSet(const FLASHCACHE_CONFIG* pConfig)
{
    if (pConfig == nullptr) {
        Record({"TENVFlashCacheConfigSet", "(null)"});
        return -1;
    }
    Fields words = {"TENVFlashCacheConfigSet"};
    const Fields f = ConfigWords(pConfig);
    words.insert(words.end(), f.begin(), f.end());
    Record(words);
    const int ret = Control("TENVFlashCacheConfigSet");
    if (ret < 0) {
        return ret;
    }
    // Any configuration with the same cached UUID (field 2) is replaced, and the new one goes
    // last. Two sets for one cached UUID leave a single line.
    std::vector<Fields> kept;
    for (const Fields& have : Configs()) {
        if (have[2] != f[2]) {
            kept.push_back(have);
        }
    }
    kept.push_back(f);
    WriteConfigs(kept);
    return 0;
}

int TENVFlashCacheConfigDelete(const FLASHCACHE_QUERY* pQuery)
{
    Fields words = {"TENVFlashCacheConfigDelete"};
    for (const std::string& w : QueryWords(pQuery)) {
        words.push_back(w);
    }
    Record(words);
    const int ret = Control("TENVFlashCacheConfigDelete");
    if (ret < 0) {
        return ret;
    }
    std::vector<Fields> kept;
    for (const Fields& have : Configs()) {
        if (!Matches(pQuery, have)) {
            kept.push_back(have);
        }
    }
    WriteConfigs(kept);
    return 0;
}

void TENVFlashCacheConfigFree(FLASHCACHE_CONFIG* pList)
{
    Record({"TENVFlashCacheConfigFree"});
    while (pList != nullptr) {
        FLASHCACHE_CONFIG* next = pList->next;
        free(pList->szSSDUUID);
        free(pList->szSSDPath);
        free(pList->szCachedUUID);
        free(pList->szCachedPath);
        free(pList->szCachedRef);
        free(pList);
        pList = next;
    }
}

// Searches the caller's list rather than the state file, turning each element back into fields. A
// null query gives -1 here, unlike ConfigGet, where it means all.
int TENVFlashCacheConfSearch(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_CONFIG* pList, FLASHCACHE_CONFIG** ppFound)
{
    Fields words = {"TENVFlashCacheConfSearch"};
    for (const std::string& w : QueryWords(pQuery)) {
        words.push_back(w);
    }
    Record(words);
    const int ret = Control("TENVFlashCacheConfSearch");
    if (ret < 0 || pQuery == nullptr || ppFound == nullptr) {
        return ret < 0 ? ret : -1;
    }
    for (FLASHCACHE_CONFIG* c = pList; c != nullptr; c = c->next) {
        if (Matches(pQuery, ConfigWords(c))) {
            *ppFound = c;
            return 1;
        }
    }
    return 0;
}

int TENVFlashCacheStatGet(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_STAT** ppList)
{
    Fields words = {"TENVFlashCacheStatGet"};
    for (const std::string& w : QueryWords(pQuery)) {
        words.push_back(w);
    }
    Record(words);
    const int ret = Control("TENVFlashCacheStatGet");
    // Only device queries are answered; szKey is the device path, compared with field 0 of
    // "devices".
    if (ret < 0 || pQuery == nullptr || ppList == nullptr || pQuery->kind != FLASHCACHE_STAT_BY_DEVICE ||
        pQuery->szKey == nullptr) {
        return ret < 0 ? ret : -1;
    }
    *ppList = nullptr;
    for (const std::string& line : Lines("devices")) {
        Fields f = Split(line);
        // Only the first matching line is used, so the list has one element with a null next.
        if (f.size() == 4 && f[0] == pQuery->szKey) {
            auto* s = static_cast<FLASHCACHE_STAT*>(calloc(1, sizeof(FLASHCACHE_STAT)));
            s->szSSDPath = Dup(f[2]);
            s->szDevice = Dup(f[0]);
            s->szDevBelow = Dup(f[1]);
            s->sizeKiB = strtoull(f[3].c_str(), nullptr, 10);
            *ppList = s;
            return 1;
        }
    }
    return 0;
}

void TENVFlashCacheStatFree(FLASHCACHE_STAT** ppList)
{
    Record({"TENVFlashCacheStatFree"});
    if (ppList == nullptr) {
        return;
    }
    // Frees the whole chain and leaves *ppList null.
    while (*ppList != nullptr) {
        FLASHCACHE_STAT* s = *ppList;
        *ppList = s->next;
        free(s->szSSDPath);
        free(s->szDevice);
        free(s->szDevBelow);
        free(s);
    }
}

int TENVFlashCacheCreate(const FLASHCACHE_CREATE_REQ* pReq, char* szOut, int cbOut)
{
    if (pReq == nullptr) {
        Record({"TENVFlashCacheCreate", "(null)", std::to_string(cbOut)});
        return -1;
    }
    Fields words = {"TENVFlashCacheCreate",        Str(pReq->szSSDPath),          Str(pReq->szDevBelow),
                    std::to_string(pReq->zero[0]), std::to_string(pReq->zero[1]), std::to_string(pReq->sizeKiB)};
    for (intptr_t s : pReq->settings) {
        words.push_back(std::to_string(s));
    }
    words.push_back(std::to_string(cbOut));
    Record(words);
    const int ret = Control("TENVFlashCacheCreate");
    if (ret < 0 || pReq->szSSDPath == nullptr || pReq->szDevBelow == nullptr || szOut == nullptr) {
        return ret < 0 ? ret : -1;
    }
    mkdir("/dev/mapper", 0755);
    std::string dev;
    // Takes the first N from 1 whose path does not exist: with cachedev1 and cachedev2 present
    // this gives cachedev3, and a gap left by a delete is reused.
    for (int n = 1;; n++) {
        dev = "/dev/mapper/cachedev" + std::to_string(n);
        if (access(dev.c_str(), F_OK) != 0) {
            break;
        }
    }
    // The name and its terminator must fit: "/dev/mapper/cachedev1" is 21 characters, so cbOut
    // must be at least 22.
    if (static_cast<int>(dev.size()) >= cbOut) {
        return -1;
    }
    // The node is made before the "devices" line is written; if making it fails, nothing is added
    // to "devices".
    if (qvxsim::StateDeviceOver(dev, pReq->szDevBelow) != 0) {
        return -1;
    }
    std::vector<std::string> lines = Lines("devices");
    lines.push_back(Join({dev, pReq->szDevBelow, pReq->szSSDPath, std::to_string(pReq->sizeKiB)}));
    WriteLines("devices", lines);
    memcpy(szOut, dev.c_str(), dev.size() + 1);
    return 0;
}

int TENVFlashCacheDelete(const char* szDev, FLASHCACHE_STAT* pStat)
{
    // Of pStat only its SSD path is recorded, and "0" when it is null.
    Record({"TENVFlashCacheDelete", Str(szDev), pStat != nullptr ? Str(pStat->szSSDPath) : "0"});
    const int ret = Control("TENVFlashCacheDelete");
    if (ret < 0 || szDev == nullptr) {
        return ret < 0 ? ret : -1;
    }
    std::vector<std::string> kept;
    bool found = false;
    for (const std::string& line : Lines("devices")) {
        // Matching is on the first field. A device that is not listed gives -1, and nothing is
        // unlinked.
        if (Split(line)[0] == szDev) {
            found = true;
        } else {
            kept.push_back(line);
        }
    }
    if (!found) {
        return -1;
    }
    // The node is removed before the list is rewritten, and the result of unlink is not checked.
    unlink(szDev);
    WriteLines("devices", kept);
    return 0;
}

int TENVFlashCacheRamNeedGet(uint64_t cacheBytes, int blockSize, int reserved, FLASHCACHE_MEM* pOut)
{
    Record(
        {"TENVFlashCacheRamNeedGet", std::to_string(cacheBytes), std::to_string(blockSize), std::to_string(reserved)});
    const int ret = Control("TENVFlashCacheRamNeedGet");
    // reserved is only recorded; a block size of zero or less gives -1.
    if (ret < 0 || pOut == nullptr || blockSize <= 0) {
        return ret < 0 ? ret : -1;
    }
    // For example, 1073741824 bytes with 4096-byte blocks gives 262144 blocks, so 4194304 bytes.
    pOut->blocks = cacheBytes / blockSize;
    pOut->bytes = pOut->blocks * kMemPerBlock;
    return 0;
}

int TENVFlashCacheCountByMemSize(uint64_t memBytes, int blockSize, int reserved, uint64_t* pOut)
{
    Record({"TENVFlashCacheCountByMemSize", std::to_string(memBytes), std::to_string(blockSize),
            std::to_string(reserved)});
    const int ret = Control("TENVFlashCacheCountByMemSize");
    if (ret < 0 || pOut == nullptr || blockSize <= 0) {
        return ret < 0 ? ret : -1;
    }
    *pOut = memBytes / kMemPerBlock * blockSize;
    return 0;
}
