#include "qvx/source_proof.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/err.h"
#include "qvx/le.h"

namespace qvx::bdb {

namespace {

// "#QVX@SYNC@PROOF@" and the source's path, stored with its NUL; cursor walks
// that skip bookkeeping keys skip it.
std::string ProofKey(const char* path) { return std::string("#QVX@SYNC@PROOF@") + path; }

// Little-endian: flags (1 settled), mtime nsec, mtime sec, size, inode,
// device.
constexpr size_t kRecordSize = 40;
constexpr uint32_t kSettled = 1;

void Encode(const SourceProof& p, unsigned char* out)
{
    le::Put32(out, p.settled ? kSettled : 0);
    le::Put32(out + 4, static_cast<uint32_t>(p.st.st_mtim.tv_nsec));
    le::Put64(out + 8, static_cast<uint64_t>(p.st.st_mtim.tv_sec));
    le::Put64(out + 16, static_cast<uint64_t>(p.st.st_size));
    le::Put64(out + 24, static_cast<uint64_t>(p.st.st_ino));
    le::Put64(out + 32, static_cast<uint64_t>(p.st.st_dev));
}

// The wall clock's second as file times take it (the coarse clock they are
// stamped from, where there is one).
int64_t NowSec()
{
    struct timespec ts {};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) {
        return static_cast<int64_t>(time(nullptr));
    }
    return static_cast<int64_t>(ts.tv_sec);
}

}  // namespace

bool SourceProofTake(const char* path, int fd, SourceProof* out)
{
    const int64_t before = NowSec();
    if ((fd >= 0 ? fstat(fd, &out->st) : stat(path, &out->st)) != 0) {
        return false;
    }
    const int64_t after = NowSec();
    // Times to the nanosecond tell every later write apart. A file system
    // that keeps whole seconds cannot: a change made later in the second the
    // source last changed would leave all of it as it is.
    auto inWindow = [&](const struct timespec& t) {
        return t.tv_nsec == 0 && static_cast<int64_t>(t.tv_sec) >= before && static_cast<int64_t>(t.tv_sec) <= after;
    };
    out->settled = !inWindow(out->st.st_mtim) && !inWindow(out->st.st_ctim);
    return true;
}

int SourceProofSet(TLIBBDB* db, const char* path, const SourceProof& proof)
{
    TLIBC_CHECK_ARG(nullptr != db && nullptr != path, -1);
    const std::string key = ProofKey(path);
    unsigned char record[kRecordSize];
    Encode(proof, record);
    return TLIBCBdbSet(db, key.c_str(), static_cast<int>(key.size() + 1), record, sizeof(record));
}

bool SourceProofHolds(TLIBBDB* db, const char* path, const struct stat& st)
{
    if (db == nullptr || path == nullptr) {
        return false;
    }
    const std::string key = ProofKey(path);
    void* data = nullptr;
    size_t cb = 0;
    if (TLIBCBdbGet(db, key.c_str(), static_cast<int>(key.size() + 1), &data, &cb) != 0) {
        TLIBCBdbFree(data);
        return false;
    }
    unsigned char now[kRecordSize];
    Encode(SourceProof{st, true}, now);
    const bool holds = cb == kRecordSize && memcmp(data, now, kRecordSize) == 0;
    TLIBCBdbFree(data);
    return holds;
}

}  // namespace qvx::bdb
