// The user cache against the plain account files, with 100, 1,000 and 10,000
// local users (writes the appliance's /etc: run it in the sim only).
//
//   UserGet / Getpwnam          TENVUserGet beside getpwnam_r on the same
//                               "/etc/passwd" (names spread over the file)
//   UserGetByUid / Getpwuid     TENVUserGetByUid beside getpwuid_r
//   Rebuild / PlainRead         TENVUserDBRebuild beside one line-by-line read
//                               of the same five source files
//   ValidUserList               TENVUserGetValidUserList2 on 10, 100 and 1,000
//                               names (1,000 users), the caches held open
//
//   sim/appliance -- $PWD/build/bench/bench/bench_user_db_bench
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "appliance.h"
#include "shares/user.h"

namespace {

// User count now in the files and cache; -1 until the first setup, set only after a successful
// rebuild.
int g_users = -1;

// Any failed write ends the process rather than benchmarking stale files.
void Write(const char* path, const std::string& text)
{
    if (!qvxtest::ApplianceTest::WriteFile(path, text)) {
        abort();
    }
}

// n local users user0..user(n-1), uids from 2000; the cache built for them.
void Accounts(int n)
{
    // Cached by count, so setup runs only when n changes and always before the timed loop.
    if (g_users == n) {
        return;
    }
    qvxtest::ApplianceTest::RequireAppliance();
    std::string passwd = "root:x:0:0::/root:/bin/sh\n";
    std::string shadow = "root:*:19000:0:99999:7:::\n";
    std::string misc;
    std::string smb;
    for (int i = 0; i < n; i++) {
        const std::string name = "user" + std::to_string(i);
        // For i = 5 this gives user5:x:2005:100:User 5:/home/user5:/bin/sh; uids run from 2000 to
        // 1999 + n.
        passwd += name + ":x:" + std::to_string(2000 + i) + ":100:User " + std::to_string(i) + ":/home/" + name +
                  ":/bin/sh\n";
        shadow += name + ":$1$salt$hash:19000:0:99999:7:::\n";
        misc += name + ":1:\n";
        // The smbpasswd uid field matches the passwd uid, e.g. 2005 for user5.
        smb += name + ":" + std::to_string(2000 + i) + ":XX:YY:[U ]:LCT-0:\n";
    }
    Write("/etc/passwd", passwd);
    Write("/etc/shadow", shadow);
    Write("/etc/tenvuser.conf", misc);
    // Only user0 appears in the app privilege file.
    Write("/etc/tenvappprivilege.conf", "user0:a:b\n");
    Write("/usr/tenv/etc/private/smbpasswd", smb);
    // Group users (gid 100) lists no members; the generated accounts join it only through their
    // gid 100 field.
    Write("/etc/group", "users:x:100:\n");
    Write("/etc/group_desc", "users:all\n");
    // Rebuilt after every file is written, so the cache is built from all of them.
    if (TENVUserDBRebuild() != 0) {
        abort();
    }
    g_users = n;
}

void UserGet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Accounts(n);
    int i = 0;
    for (auto _ : state) {
        TENV_USER* u = nullptr;
        // Stride 7919 spreads the names: with n = 100, i = 0, 1, 2 gives user0, user19, user38.
        const std::string name = "user" + std::to_string((i++ * 7919) % n);
        if (TENVUserGet(name.c_str(), &u) != 0) {
            state.SkipWithError("TENVUserGet failed");
        }
        // Freed each iteration, so the free is in the timed work.
        TENVUserFree(u);
    }
}

void Getpwnam(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Accounts(n);
    int i = 0;
    char buf[4096];
    for (auto _ : state) {
        struct passwd pw {};
        struct passwd* res = nullptr;
        const std::string name = "user" + std::to_string((i++ * 7919) % n);
        // The return is not checked; res is set to null when no entry matches, and DoNotOptimize
        // keeps the call.
        getpwnam_r(name.c_str(), &pw, buf, sizeof(buf), &res);
        benchmark::DoNotOptimize(res);
    }
}

void UserGetByUid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Accounts(n);
    int i = 0;
    for (auto _ : state) {
        TENV_USER* u = nullptr;
        // Same stride on uids: with n = 100 the first three are 2000, 2019, 2038.
        if (TENVUserGetByUid(static_cast<unsigned>(2000 + (i++ * 7919) % n), &u) != 0) {
            state.SkipWithError("TENVUserGetByUid failed");
        }
        TENVUserFree(u);
    }
}

void Getpwuid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Accounts(n);
    int i = 0;
    char buf[4096];
    for (auto _ : state) {
        struct passwd pw {};
        struct passwd* res = nullptr;
        getpwuid_r(static_cast<uid_t>(2000 + (i++ * 7919) % n), &pw, buf, sizeof(buf), &res);
        benchmark::DoNotOptimize(res);
    }
}

void Rebuild(benchmark::State& state)
{
    Accounts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (TENVUserDBRebuild() != 0) {
            state.SkipWithError("TENVUserDBRebuild failed");
        }
    }
}

void PlainRead(benchmark::State& state)
{
    Accounts(static_cast<int>(state.range(0)));
    // fgets stops at 1,023 bytes, so a longer line would count twice; the generated lines are far
    // shorter.
    char line[1024];
    for (auto _ : state) {
        size_t lines = 0;
        // /etc/group and /etc/group_desc, which Accounts also writes, are not read here.
        for (const char* path : {"/etc/passwd", "/etc/shadow", "/etc/tenvuser.conf", "/usr/tenv/etc/private/smbpasswd",
                                 "/etc/tenvappprivilege.conf"}) {
            FILE* fp = fopen(path, "r");
            while (fgets(line, sizeof(line), fp) != nullptr) {
                lines++;
            }
            fclose(fp);
        }
        benchmark::DoNotOptimize(lines);
    }
}

void ValidUserList(benchmark::State& state)
{
    // Always 1,000 users; the argument sets only how many names the list holds.
    Accounts(1000);
    const int names = static_cast<int>(state.range(0));
    std::string list;
    for (int i = 0; i < names; i++) {
        // For i = 0, 1, 2 the list starts user0,user919,user838; as 7919 and 1,000 share no
        // factor, 1,000 names cover every user once.
        list += (i ? "," : "") + std::string("user") + std::to_string((i * 7919) % 1000);
    }
    // Both databases are opened once outside the loop and closed after it.
    TENV_USER_DB* users = TENVUserDBOpen();
    TENV_GROUP_DB* groups = TENVGroupDBOpen();
    char* out = nullptr;
    int cb = 0;
    // out and cb go to every call; out is freed once after the loop.
    for (auto _ : state) {
        if (TENVUserGetValidUserList2(list.c_str(), &out, &cb, groups, users) != 0) {
            state.SkipWithError("TENVUserGetValidUserList2 failed");
        }
    }
    free(out);
    TENVGroupDBClose(groups);
    TENVUserDBClose(users);
}

}  // namespace

// Lookups run at 100, 1,000 and 10,000 users; ValidUserList's argument is a name count instead.
BENCHMARK(UserGet)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(Getpwnam)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(UserGetByUid)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(Getpwuid)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(Rebuild)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidUserList)->Arg(10)->Arg(100)->Arg(1000);
