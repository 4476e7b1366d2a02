// The share cache against plain reads and writes of smb.conf, with 10, 100
// and 1,000 shares (writes the appliance's /usr/tenv/etc and /tmp: run it in
// the sim only).
//
//   ShareGet                 TENVShareGet of names spread over the shares
//   ShareEnum                TENVShareEnum of every share
//   ShareByPath              TENVShareGetByAttrStr of the last share's path
//   Rebuild / PlainRead      TENVShareDBRebuild beside one line-by-line read
//                            of the same smb.conf
//   Dump / StdioWrite        TENVShareDBDump beside writing the same bytes
//                            with stdio (and one fsync, as the dump does)
//
//   sim/appliance -- $PWD/build/bench/bench/bench_share_db_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "appliance.h"
#include "core/szlist.h"
#include "shares/share.h"

namespace {

// Share count now on disk and in the cache; -1 until the first setup, set only after a successful
// rebuild.
int g_shares = -1;
std::string g_conf;

// Any failed write ends the process rather than benchmarking stale files.
void Write(const char* path, const std::string& text)
{
    if (!qvxtest::ApplianceTest::WriteFile(path, text)) {
        abort();
    }
}

// n shares share0..share(n-1) on /volume1; the cache built for them.
void Shares(int n)
{
    // Setup is cached by count and runs only when n changes, e.g. from 10 to 100; it sits before
    // each timed loop, so it is never measured.
    if (g_shares == n) {
        return;
    }
    qvxtest::ApplianceTest::RequireAppliance();
    Write("/etc/passwd", "root:x:0:0::/root:/bin/sh\nalice:x:1001:100::/home/alice:/bin/sh\n");
    Write("/etc/shadow", "root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\n");
    Write("/etc/tenvuser.conf", "");
    Write("/etc/tenvappprivilege.conf", "");
    Write("/usr/tenv/etc/private/smbpasswd", "");
    // Group users (gid 100) holds alice, the one real name in the shares' user lists below.
    Write("/etc/group", "users:x:100:alice\n");
    Write("/etc/group_desc", "users:all\n");
    std::string conf = "[global]\n\tworkgroup = EXAMPLE\n\tsecurity = user\n";
    for (int i = 0; i < n; i++) {
        const std::string name = "share" + std::to_string(i);
        // For i = 3 this gives [share3] with comment "share3" and path=/volume1/share3; every
        // other key is the same for all shares.
        conf += "[" + name + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,alice,nobody\n\tcomment=\"" +
                name + "\"\n\tpath=/volume1/" + name +
                "\n\tguest ok=yes\n\tbrowseable=yes\n\tfileindex=no\n\tmediaindex=no\n\tedit tenvacl=no\n"
                "\tenable recycle bin=yes\n\trecycle bin admin only=no\n\thide unreadable=no\n"
                "\tftp disable list=no\n\tftp disable modify=no\n\tftp disable download=no\n"
                "\tread list=nobody,nobody\n\twrite list=nobody,alice,nobody\n\twriteable=yes\n";
    }
    // Written before the rebuild so the cache comes from this text.
    Write(TENV_SHARE_CONF, conf);
    g_conf = conf;
    if (TENVShareDBRebuild() != 0) {
        abort();
    }
    g_shares = n;
}

void ShareGet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Shares(n);
    int i = 0;
    TENV_SHARE* s = nullptr;
    for (auto _ : state) {
        // Stride 7919 spreads the names: with n = 10, i = 0, 1, 2 gives share0, share9, share8.
        const std::string name = "share" + std::to_string((i++ * 7919) % n);
        if (TENVShareGet(name.c_str(), &s) != 0) {
            state.SkipWithError("TENVShareGet failed");
        }
    }
    TENVShareFree(s);
}

void ShareEnum(benchmark::State& state)
{
    Shares(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh list each iteration keeps its allocation and free in the timed work.
        TLIBSZLIST* list = TLIBCSzListAlloc(512);
        // Correct only when the count equals n, the number of share sections written.
        if (TENVShareEnum(&list, TENV_SHARE_ENUM_ALL) != state.range(0)) {
            state.SkipWithError("TENVShareEnum failed");
        }
        TLIBCSzListFree(list);
    }
}

void ShareByPath(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Shares(n);
    // Key order is byte order: share99... sorts last among 100.
    const std::string path = "/volume1/share" + std::to_string(n - 1) + "/dir/file";
    TENV_SHARE* s = nullptr;
    for (auto _ : state) {
        // With n = 10 the path is /volume1/share9/dir/file, below the share's directory rather
        // than the directory itself.
        if (TENVShareGetByAttrStr(path.c_str(), TENV_SHARE_ATTR_PATH, &s) != 0) {
            state.SkipWithError("TENVShareGetByAttrStr failed");
        }
    }
    TENVShareFree(s);
}

void Rebuild(benchmark::State& state)
{
    Shares(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (TENVShareDBRebuild() != 0) {
            state.SkipWithError("TENVShareDBRebuild failed");
        }
    }
}

void PlainRead(benchmark::State& state)
{
    Shares(static_cast<int>(state.range(0)));
    // line and cb persist across iterations, so getline reuses one buffer, freed once after the
    // loop.
    char* line = nullptr;
    size_t cb = 0;
    for (auto _ : state) {
        FILE* fp = fopen(TENV_SHARE_CONF, "r");
        size_t bytes = 0;
        // getline returns -1 at end of file; the byte total feeds DoNotOptimize so the reads are
        // kept.
        for (ssize_t r; (r = getline(&line, &cb, fp)) > 0;) {
            bytes += static_cast<size_t>(r);
        }
        fclose(fp);
        benchmark::DoNotOptimize(bytes);
    }
    free(line);
}

void Dump(benchmark::State& state)
{
    Shares(static_cast<int>(state.range(0)));
    // Opened once outside the loop, so only the dumps are timed.
    TENV_SHARE_DB* db = TENVShareDBOpen();
    for (auto _ : state) {
        if (TENVShareDBDump(db) != 0) {
            state.SkipWithError("TENVShareDBDump failed");
        }
    }
    TENVShareDBClose(db);
}

void StdioWrite(benchmark::State& state)
{
    Shares(static_cast<int>(state.range(0)));
    const std::string text = qvxtest::ApplianceTest::ReadFile(TENV_SHARE_CONF);
    for (auto _ : state) {
        // A separate file, so the smb.conf the cache reads stays unchanged.
        FILE* fp = fopen("/usr/tenv/etc/smb.conf.plain", "w");
        fwrite(text.data(), 1, text.size(), fp);
        // fsync acts on the descriptor, so stdio's buffer must be flushed first or its bytes would
        // miss the sync.
        fflush(fp);
        fsync(fileno(fp));
        fclose(fp);
    }
}

}  // namespace

// Each size change triggers one untimed setup in Shares.
BENCHMARK(ShareGet)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(ShareEnum)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(ShareByPath)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Rebuild)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(PlainRead)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Dump)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(StdioWrite)->Arg(10)->Arg(100)->Arg(1000);
