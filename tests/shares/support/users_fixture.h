// Account files and cache helpers for the user and group cache tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "appliance.h"
#include "core/bdb.h"
#include "qvx/le.h"

namespace qvxtest {

class UsersTest : public ApplianceTest {
public:
    // Local users Admin (uid 0, password locked) and alice; a domain and an
    // LDAP user that the name service answers for from the same files.
    static void WriteAccounts(const std::string& tenvuserConf = "Admin:7:x:y\n")
    {
        WriteFile("/etc/passwd",
                  "Admin:x:0:0:Admin;;x:/root:/bin/sh\n"
                  "# a comment\n"
                  "alice:x:1001:100:Alice;,A:/home/alice:/bin/sh\n"
                  "EXAMPLE\\alice:x:900:100::/home/ex:/bin/sh\n"
                  "bob@ldap.example:x:901:100::/home/bob:/bin/sh\n");
        WriteFile("/etc/shadow",
                  "Admin:$1$admin:19000:0:0:7:::\n"
                  "alice:$1$alice:19000:0:99999:7::20000:\n",
                  0600);
        WriteFile("/etc/tenvuser.conf", tenvuserConf);
        WriteFile("/etc/tenvappprivilege.conf", "alice:z:a;,b\n");
        WriteFile("/usr/tenv/etc/private/smbpasswd", "alice:1001:XX:YY:[U ]:LCT-0:\n", 0600);
        WriteGroups("users:x:100:admin,nobody,ADMIN,ghost\n");
    }
    static void WriteGroups(const std::string& group, const std::string& desc = "users:all users\n")
    {
        WriteFile("/etc/group", "root:x:0:\n" + group);
        WriteFile("/etc/group_desc", desc);
    }
    // Waits until no job forked from this process runs any more.
    static void WaitJobs()
    {
        char self[256] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        for (int i = 0; i < 1000; ++i) {
            bool any = false;
            DIR* d = opendir("/proc");
            while (struct dirent* e = readdir(d)) {
                int pid = atoi(e->d_name);
                if (pid <= 0 || pid == getpid()) {
                    continue;
                }
                char exe[256] = {};
                std::string link = std::string("/proc/") + e->d_name + "/exe";
                if (readlink(link.c_str(), exe, sizeof(exe) - 1) > 0 && strcmp(exe, self) == 0) {
                    any = true;
                }
            }
            closedir(d);
            if (!any) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "a job forked from the test did not end";
    }
    static void AppendFile(const std::string& path, const std::string& text) { WriteFile(path, ReadFile(path) + text); }
    // The text with every line feed made a CR LF.
    static std::string CrLf(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return out;
    }
    // Appends and puts the modification time back to the nanosecond: to a
    // record of whole seconds, a change made within the same second.
    static void AppendKeepingTime(const std::string& path, const std::string& text)
    {
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
        AppendFile(path, text);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
    }
    static void RemoveCache()
    {
        for (const char* suffix : {".name", ".misc", ".shadow", ".smb", ".uid", ".appprivilege"}) {
            unlink((std::string("/tmp/.db.user") + suffix + ".3211").c_str());
        }
        for (const char* suffix : {".name", ".id", ".desc"}) {
            unlink((std::string("/tmp/.db.group") + suffix + ".3211").c_str());
        }
    }
    // File sharing on, with domain security or with user security.
    static void SetDomain(bool domain)
    {
        WriteFile("/usr/tenv/etc/smb.conf",
                  std::string("[global]\n\tworkgroup = EXAMPLE\n\tsecurity = ") + (domain ? "domain" : "user") + "\n");
        WriteFile("/etc/tenvinfo.conf", "runsamba=yes\n");
    }
    static unsigned CurrentId(TLIBBDB* table, const char* key)
    {
        void* data = nullptr;
        size_t cb = 0;
        unsigned id = ~0u;
        if (TLIBCBdbGet(table, key, 12, &data, &cb) == 0 && cb == 4) {
            id = qvx::le::Get32(static_cast<const unsigned char*>(data));
        }
        TLIBCBdbFree(data);
        return id;
    }
    static void Touch(const char* path, long mtime)
    {
        struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        EXPECT_EQ(0, utimes(path, tv)) << path;
    }
    static ino_t Inode(const char* path)
    {
        struct stat st {};
        return stat(path, &st) == 0 ? st.st_ino : 0;
    }
    // Names of temporary sets left in /tmp.
    static std::string TmpLeftovers()
    {
        std::string out;
        DIR* d = opendir("/tmp");
        while (struct dirent* e = d != nullptr ? readdir(d) : nullptr) {
            if (strncmp(e->d_name, ".db.user.tmp", 12) == 0 || strncmp(e->d_name, ".db.group.tmp", 13) == 0 ||
                strncmp(e->d_name, ".db.tenvshare.tmp", 17) == 0) {
                out += std::string(e->d_name) + " ";
            }
        }
        if (d != nullptr) {
            closedir(d);
        }
        return out;
    }
};

}  // namespace qvxtest
