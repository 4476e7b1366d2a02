// smb.conf, the share cache and records for the share tests.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "../../../shares/index/index_internal.h"
#include "shares/share.h"
#include "storage/space_map.h"
#include "users_fixture.h"

namespace qvxtest {

class SharesTest : public UsersTest {
public:
    // Accounts (alice, Admin, group users) and an empty share cache.
    void SetUp() override
    {
        UsersTest::SetUp();
        WriteAccounts();
        WriteFile("/etc.defaults/tenvinfo.conf", "maxdisks=\"4\"\n");
    }
    void TearDown() override
    {
        qvx::shares::IndexSwitchesForget();
        UsersTest::TearDown();
    }
    // The unmount program's calls, a folder passed as held open
    // ("/proc/self/fd/N/") shown as "<held>/".
    static std::vector<std::string> UmountCalls()
    {
        std::vector<std::string> calls = ToolCalls("umount");
        for (std::string& call : calls) {
            const size_t at = call.find("/proc/self/fd/");
            const size_t slash = at == std::string::npos ? at : call.find('/', at + 14);
            if (slash != std::string::npos) {
                call.replace(at, slash - at, "<held>");
            }
        }
        return calls;
    }
    static void WriteConf(const std::string& text) { WriteFile(TENV_SHARE_CONF, text); }
    static void AddDefault(const std::string& key, const std::string& value)
    {
        AppendFile("/etc.defaults/tenvinfo.conf", key + "=\"" + value + "\"\n");
    }
    // The file- and media-index switches of the index tests: file index on,
    // photo station off, personal photo station on. A process reads them once:
    // read again from here on, and again after the test (TearDown).
    static void AddIndexSwitches()
    {
        AddDefault("supportfileindex", "YES");
        AddDefault("supportphoto", "no");
        AddDefault("supportphotopersonal", "yes");
        qvx::shares::IndexSwitchesForget();
    }
    // A second internal volume in the space map, mounted by the caller.
    static void MapVolume2()
    {
        const std::string map =
            "space /dev/md2 /volume1\n"
            "raid /dev/md2 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d raid1 1.2\n"
            "volume /volume1 /dev/md2\n"
            "space /dev/md4 /volume2\n"
            "volume /volume2 /dev/md4\n";
        RunResult r = Run({BinaryDir() + "/sim/qvx-space", "map", SPACE_MAP_FILE}, map);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // A share section of the usual keys.
    static std::string Section(const std::string& name, const std::string& path, const std::string& extra = "")
    {
        return "[" + name + "]\n\tpath=" + path + "\n\tguest ok=yes\n\twriteable=yes\n" + extra;
    }
    // A template record of the caller's strings: read-write for guests.
    static TENV_SHARE Template(const char* name, const char* path, int fType = 2)
    {
        TENV_SHARE t{};
        t.szName = const_cast<char*>(name);
        t.szPath = const_cast<char*>(path);
        t.fType = fType;
        t.browseable = 1;
        t.lenEncKey = 32;
        return t;
    }
    // The share by name through the cache, as a copy; "" name when absent.
    struct Got {
        int rc = -1;
        int err = 0;
        std::string name, comment, path, deny, rw, ro;
        int fType = 0, browseable = 0, ftpFlags = 0, lenEncKey = 0;
        unsigned flags = 0;
    };
    static Got From(const TENV_SHARE* s)
    {
        Got g;
        g.rc = 0;
        g.name = s->szName;
        g.comment = s->szComment;
        g.path = s->szPath;
        g.deny = s->szDenyList;
        g.rw = s->szRWList;
        g.ro = s->szROList;
        g.fType = s->fType;
        g.browseable = s->browseable;
        g.ftpFlags = s->ftpFlags;
        g.flags = s->flags;
        g.lenEncKey = s->lenEncKey;
        return g;
    }
    static Got Get(const char* name)
    {
        TENV_SHARE* s = nullptr;
        Got g;
        if (TENVShareGet(name, &s) == 0) {
            g = From(s);
        } else {
            g.err = TLIBCErrGet();
        }
        TENVShareFree(s);
        return g;
    }
};

}  // namespace qvxtest
