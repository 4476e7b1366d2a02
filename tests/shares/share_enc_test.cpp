// Encrypted shares: key files and their backups, export and import, the
// store path, renames and deletion, through the sim's key tools (a wrapped
// file is a tag of the wrapping password, the text, zeros to 16 bytes).
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/err.h"
#include "shares/share_enc.h"
#include "as_user.h"
#include "at_once.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

using ShareHolder = std::unique_ptr<TENV_SHARE, decltype(&TENVShareFree)>;

class EncTest : public SharesTest {
public:
    void SetUp() override
    {
        SharesTest::SetUp();
        req_ = std::make_unique<TENV_SHARE_ENC_REQ>();
    }

    static ShareHolder Share(const char* name, const char* path, unsigned flags)
    {
        TENV_SHARE t = Template(name, path);
        t.flags = flags;
        TENV_SHARE* s = TENVShareAlloc(&t);
        EXPECT_NE(nullptr, s) << std::hex << TLIBCErrGet();
        return ShareHolder(s, TENVShareFree);
    }
    // A fresh request (the caller's zero-filled record).
    TENV_SHARE_ENC_REQ* Req(const char* name, int mode, const char* pass = "", TENV_SHARE* target = nullptr)
    {
        req_ = std::make_unique<TENV_SHARE_ENC_REQ>();
        snprintf(req_->szName, sizeof(req_->szName), "%s", name);
        snprintf(req_->szPassphrase, sizeof(req_->szPassphrase), "%s", pass);
        req_->keyFileMode = mode;
        req_->lenKey = 32;
        req_->pTarget = target;
        return req_.get();
    }
    static std::string KeyPath(const std::string& name) { return std::string(TENV_SHARE_ENC_KEY_DIR "/") + name; }
    static long long Size(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }
    // The backups of a share's key file: "<name>@<seconds>".
    static std::vector<std::string> Backups(const std::string& name)
    {
        std::vector<std::string> out;
        DIR* d = opendir(TENV_SHARE_ENC_KEY_DIR);
        if (d == nullptr) {
            return out;
        }
        while (struct dirent* e = readdir(d)) {
            if (strncmp(e->d_name, (name + "@").c_str(), name.size() + 1) == 0) {
                out.push_back(std::string(TENV_SHARE_ENC_KEY_DIR "/") + e->d_name);
            }
        }
        closedir(d);
        return out;
    }
    int Act(int action) { return TENVShareEncryptionAction(action, req_.get()); }
    // Runs an action with standard output in a file; what it printed.
    std::string ActCapturing(int action, int* rc)
    {
        fflush(stdout);
        std::string path = "/tmp/enc_test.out";
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int saved = dup(1);
        dup2(out, 1);
        close(out);
        *rc = Act(action);
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::string text = ReadFile(path);
        unlink(path.c_str());
        return text;
    }

    std::unique_ptr<TENV_SHARE_ENC_REQ> req_;
};

TEST_F(EncTest, BadRequestsAndUnknownActions)
{
    TLIBCErrSetCode(0x1400);
    EXPECT_EQ(-1, TENVShareEncryptionAction(3, nullptr));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    EXPECT_EQ(-1, TENVShareEncryptionAction(9, Req("secret", 2, "pw")));
    EXPECT_EQ(0x8000, TLIBCErrGet());
    EXPECT_NE(std::string::npos, SyslogText().find("Unknown action: 9"));
    // Names that cannot name a key file, and modes outside the table.
    for (const char* name : {"", "..", "a/b"}) {
        EXPECT_EQ(-1, TENVShareEncryptionAction(3, Req(name, 2, "pw"))) << name;
        EXPECT_EQ(0x0D00, TLIBCErrGet()) << name;
    }
    EXPECT_EQ(-1, TENVShareEncryptionAction(3, Req("secret", 1, "pw")));
    EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 6, "pw")));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    // The passphrase is one line of what the key tools read: a line end in
    // it would hand them a line of its own, whichever action carries it (a
    // check that finds no key file writes one with it).
    for (int mode : {2, 3, 5}) {
        EXPECT_EQ(-1, TENVShareEncryptionAction(3, Req("secret", mode, "pw\nx"))) << mode;
        EXPECT_EQ(0x0D00, TLIBCErrGet()) << mode;
    }
    EXPECT_EQ(-1, TENVShareEncryptionAction(2, Req("secret", 2, "pw\rpassphrase_passwd_file=/x")));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("r1", 2, "pw\nINJECTED")));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    ShareHolder locked = Share("secret", "/volume1/secret", 0x3);
    for (int action = 1; action <= 8; ++action) {
        EXPECT_EQ(-1, TENVShareEncryptionAction(action, Req("secret", 2, "pw\nINJECTED", locked.get()))) << action;
        EXPECT_EQ(0x0D00, TLIBCErrGet()) << action;
    }
    for (const char* tool : {"ecryptfs-wrap-passphrase", "ecryptfs-unwrap-passphrase", "ecryptfs-rewrap-passphrase",
                             "mount.ecryptfs", "umount"}) {
        EXPECT_TRUE(ToolCalls(tool).empty()) << tool;
    }
    EXPECT_FALSE(PathExists(KeyPath("secret")));
    EXPECT_FALSE(PathExists(KeyPath("r1")));
}

TEST_F(EncTest, StorePathLiesBesideTheShareFolder)
{
    struct Case {
        const char* path;
        int rc;
        const char* store;
    };
    for (const Case& c : std::vector<Case>{{"/volume1/secret", 0, "/volume1/@secret@"},
                                           {"/secret", 0, "/@secret@"},
                                           {"/volume1/a b/c", 0, "/volume1/a b/@c@"}}) {
        ShareHolder s = Share("secret", c.path, 2);
        EXPECT_EQ(c.rc, TENVShareEncryptionAction(6, Req("secret", 0, "", s.get()))) << c.path;
        EXPECT_STREQ(c.store, req_->szStorePath) << c.path;
    }
    // A store path the caller gave stays; no share: nothing to compute.
    ShareHolder s = Share("secret", "/volume1/secret", 2);
    Req("secret", 0, "", s.get());
    strcpy(req_->szStorePath, "/volume1/@given@");
    EXPECT_EQ(0, Act(6));
    EXPECT_STREQ("/volume1/@given@", req_->szStorePath);
    EXPECT_EQ(-1, TENVShareEncryptionAction(6, Req("secret", 0)));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
}

// Each mode writes its own form, and the check accepts the right passphrase
// only; the first write also makes the backup.
TEST_F(EncTest, WrapThenCheckEachMode)
{
    struct Case {
        int mode;
        unsigned flags;  // for the check in mode 1
        long long size;
    };
    for (const Case& c : std::vector<Case>{{2, 0x2 | 0x4, 32}, {3, 0x2, 64}}) {
        ResetAppliance();
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", c.mode, "open sesame")));
        EXPECT_EQ(c.size, Size(KeyPath("secret")));
        struct stat st;
        ASSERT_EQ(0, stat(TENV_SHARE_ENC_KEY_DIR, &st));
        EXPECT_EQ(0700U, st.st_mode & 07777);
        ASSERT_EQ(0, stat(KeyPath("secret").c_str(), &st));
        EXPECT_EQ(0600U, st.st_mode & 07777);
        std::vector<std::string> backups = Backups("secret");
        ASSERT_EQ(1U, backups.size());
        EXPECT_EQ(c.size, Size(backups[0]));
        ASSERT_EQ(0, stat(backups[0].c_str(), &st));
        EXPECT_EQ(0600U, st.st_mode & 07777);
        // The tool got the text and the password on its standard input, the
        // file it writes alone as its argument: a private one, which is
        // written to a private file beside the key file, renamed over it.
        std::vector<std::string> argv = ToolCalls("ecryptfs-wrap-passphrase");
        ASSERT_EQ(1U, argv.size());
        EXPECT_EQ(0U, argv[0].rfind(KeyPath("@key."), 0)) << argv[0];
        std::string in = ToolInputs("ecryptfs-wrap-passphrase")[0];
        EXPECT_EQ(0U, in.find(c.mode == 2 ? "open sesame\n$1$Kq7mWx2c$" : "$1$Kq7mWx2c$")) << in;

        EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", c.mode, "open sesame")));
        EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", c.mode, "open sesame!")));
        EXPECT_EQ(0xA800, TLIBCErrGet());
        ShareHolder s = Share("secret", "/volume1/secret", c.flags);
        EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 1, "open sesame", s.get())));
        // The verifier (what the tool got first in mode 3) is no passphrase:
        // it opens nothing, and the key file stays as it is.
        if (c.mode != 3) {
            continue;
        }
        const std::string key = ReadFile(KeyPath("secret"));
        const std::string verifier = in.substr(0, in.find('\n'));
        EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 1, verifier.c_str(), s.get())));
        EXPECT_EQ(0xA800, TLIBCErrGet());
        EXPECT_EQ(key, ReadFile(KeyPath("secret")));
    }
}

TEST_F(EncTest, SaltSettingChangesTheWrappingPassword)
{
    WriteFile("/etc/tenvinfo.conf", "share_enc_salt=\"abcdEFGH\"\n");
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 2, "pw")));
    EXPECT_NE(std::string::npos, ToolInputs("ecryptfs-wrap-passphrase")[0].find("\n$1$abcdEFGH$"));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 2, "pw")));
    // A changed salt no longer opens the key files written with the old one.
    WriteFile("/etc/tenvinfo.conf", "share_enc_salt=\"Kq7mWx2c\"\n");
    EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 2, "pw")));
    EXPECT_EQ(0xA800, TLIBCErrGet());
}

// A key file of the wrong size is replaced by a backup of the right one; a
// missing one comes back from such a backup or, without one, is written
// anew from the passphrase.
TEST_F(EncTest, CheckRestoresTheKeyFile)
{
    // 32 bytes where mode 3 expects 64, with a 64-byte backup.
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 3, "pw")));
    ASSERT_TRUE(WriteFile(KeyPath("secret"), std::string(32, 'x'), 0600));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));
    EXPECT_EQ(64, Size(KeyPath("secret")));
    EXPECT_NE(std::string::npos, SyslogText().find("size error! dump"));

    // Missing, with that backup.
    ASSERT_EQ(0, unlink(KeyPath("secret").c_str()));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));
    EXPECT_EQ(64, Size(KeyPath("secret")));
    EXPECT_NE(std::string::npos, SyslogText().find("not found, dump"));

    // Missing, without a backup: written anew (and backed up).
    ResetAppliance();
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));
    EXPECT_EQ(64, Size(KeyPath("secret")));
    EXPECT_EQ(1U, Backups("secret").size());
    EXPECT_NE(std::string::npos, SyslogText().find("not found. restore!"));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));

    // Nothing to recover from.
    ResetAppliance();
    EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 4)));
    EXPECT_EQ(0xA900, TLIBCErrGet());

    // Of the right size but not opening (damaged, or wrapped for another
    // name): the backup that opens takes its place; without one that
    // opens, the key file stays as it is.
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 3, "pw")));
    const std::string good = ReadFile(KeyPath("secret"));
    ASSERT_TRUE(WriteFile(KeyPath("secret"), std::string(64, 'x'), 0600));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));
    EXPECT_EQ(good, ReadFile(KeyPath("secret")));
    ASSERT_TRUE(WriteFile(KeyPath("secret"), std::string(64, 'x'), 0600));
    ASSERT_TRUE(WriteFile(Backups("secret").at(0), std::string(64, 'y'), 0600));
    EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));
    EXPECT_EQ(0xA800, TLIBCErrGet());
    EXPECT_EQ(std::string(64, 'x'), ReadFile(KeyPath("secret")));
}

// A mode-4 write reads the passphrase back from a mode-2 key file and keeps
// only its verifier; the 32-byte backup gives way to the new file.
TEST_F(EncTest, PassphraseKeyRewrittenAsVerifier)
{
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 2, "open sesame")));
    ASSERT_EQ(32, Size(Backups("secret").at(0)));
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 4)));
    EXPECT_STREQ("open sesame", req_->szPassphrase);
    EXPECT_EQ(64, Size(KeyPath("secret")));
    std::vector<std::string> backups = Backups("secret");
    ASSERT_EQ(1U, backups.size());
    EXPECT_EQ(64, Size(backups[0]));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "open sesame")));
}

// The backup rules of a write by the size of the backup found.
TEST_F(EncTest, BackupFollowsTheWrittenMode)
{
    struct Case {
        int mode;
        long long backup;  // size of the backup before the write
        long long after;   // after it (-1: none)
    };
    for (const Case& c : std::vector<Case>{{3, 64, 64}, {3, 32, -1}, {2, 32, 32}, {2, 64, 32}, {2, 10, -1}}) {
        ResetAppliance();
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.backup));
        const std::string old = KeyPath("secret@100");
        ASSERT_TRUE(WriteFile(old, std::string(c.backup, 'b'), 0600));
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", c.mode, "pw")));
        std::vector<std::string> backups = Backups("secret");
        if (c.after < 0) {
            EXPECT_TRUE(backups.empty());
        } else {
            ASSERT_EQ(1U, backups.size());
            EXPECT_EQ(c.after, Size(backups[0]));
            EXPECT_EQ(c.after == c.backup, backups[0] == old);  // kept, or a new one
        }
    }
    // A backup is found ignoring case, at the part before the first '@'.
    ResetAppliance();
    ASSERT_TRUE(WriteFile(KeyPath("SECRET@100"), std::string(64, 'b'), 0600));
    ASSERT_TRUE(WriteFile(KeyPath("secretive@100"), std::string(10, 'b'), 0600));
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 3, "pw")));
    EXPECT_EQ(64, Size(KeyPath("SECRET@100")));
    EXPECT_TRUE(Backups("secret").empty());
}

// A failed tool fails the action and touches nothing else.
TEST_F(EncTest, FailedToolsChangeNothing)
{
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 2, "pw")));
    const std::string backup = Backups("secret").at(0);
    const std::string saved = ReadFile(backup);

    SetToolAnswer("ecryptfs-wrap-passphrase", "", 1);
    EXPECT_EQ(-1, TENVShareEncryptionAction(3, Req("secret", 3, "pw")));
    EXPECT_EQ(0x2A00, TLIBCErrGet());
    EXPECT_EQ(std::vector<std::string>{backup}, Backups("secret"));
    EXPECT_EQ(saved, ReadFile(backup));

    ShareHolder old = Share("secret", "/volume1/secret", 0x2 | 0x4);
    SetToolAnswer("ecryptfs-rewrap-passphrase", "", 1);
    EXPECT_EQ(-1, TENVShareEncryptionAction(7, Req("hidden", 0, "", old.get())));
    EXPECT_TRUE(PathExists(KeyPath("secret")));
    EXPECT_FALSE(PathExists(KeyPath("hidden")));

    // The unwrap tool printing no second line: the key cannot be read.
    SetToolAnswer("ecryptfs-unwrap-passphrase", "Passphrase:\n");
    EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 2, "pw")));
    EXPECT_EQ(0xA800, TLIBCErrGet());
}

// A rename rewraps the key file for the new name (also when only the case
// differs) and moves it; backups keep their names.
TEST_F(EncTest, RenameRewrapsTheKeyFile)
{
    for (const char* to : {"hidden", "SECRET"}) {
        ResetAppliance();
        SCOPED_TRACE(to);
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 2, "pw")));
        const std::string backup = Backups("secret").at(0);
        ShareHolder old = Share("secret", "/volume1/secret", 0x2 | 0x4);
        ASSERT_EQ(0, TENVShareEncryptionAction(7, Req(to, 0, "", old.get())));
        EXPECT_EQ(1U, ToolCalls("ecryptfs-rewrap-passphrase").size());
        EXPECT_FALSE(PathExists(KeyPath("secret")));
        EXPECT_EQ(0, TENVShareEncryptionAction(4, Req(to, 2, "pw")));
        EXPECT_TRUE(PathExists(backup));
    }
    // The same name: nothing to do.
    ResetAppliance();
    ShareHolder old = Share("secret", "/volume1/secret", 0x2);
    EXPECT_EQ(0, TENVShareEncryptionAction(7, Req("secret", 0, "", old.get())));
    EXPECT_TRUE(ToolCalls("ecryptfs-rewrap-passphrase").empty());
    EXPECT_EQ(-1, TENVShareEncryptionAction(7, Req("hidden", 0)));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
}

// A rename killed right after the key tool rewrapped for the new name: the
// share keeps its old name, and its key file, never changed in place, opens
// with the passphrase. The next rename finishes the job.
TEST_F(EncTest, AKeyRenameKilledAfterTheRewrapLeavesAKeyThatOpens)
{
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 3, "pw")));
    const std::string key = ReadFile(KeyPath("secret"));
    const std::string tool = "/usr/tenv/sbin/ecryptfs-rewrap-passphrase";
    ASSERT_EQ(0, rename(tool.c_str(), (tool + ".real").c_str()));
    ASSERT_TRUE(WriteFile(
        tool, "#!/bin/bash\nFAKE_NAME=ecryptfs-rewrap-passphrase " + tool + ".real \"$@\" || exit\nkill -KILL $PPID\n",
        0755));
    EXPECT_EQ(128 + SIGKILL, InChild([this] {
                  ShareHolder old = Share("secret", "/volume1/secret", 0x2);
                  return TENVShareEncryptionAction(7, Req("hidden", 0, "", old.get()));
              }));
    EXPECT_EQ(1U, ToolCalls("ecryptfs-rewrap-passphrase").size());
    EXPECT_EQ(key, ReadFile(KeyPath("secret")));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "pw")));

    ASSERT_EQ(0, rename((tool + ".real").c_str(), tool.c_str()));
    ShareHolder old = Share("secret", "/volume1/secret", 0x2);
    ASSERT_EQ(0, TENVShareEncryptionAction(7, Req("hidden", 0, "", old.get())));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("hidden", 3, "pw")));
    EXPECT_FALSE(PathExists(KeyPath("secret")));
    // Nothing of the killed rename is left in the key folder.
    DIR* d = opendir(TENV_SHARE_ENC_KEY_DIR);
    ASSERT_NE(nullptr, d);
    size_t entries = 0;
    while (const dirent* e = readdir(d)) {
        entries += e->d_name[0] != '.' ? 1 : 0;
    }
    closedir(d);
    EXPECT_EQ(2U, entries);  // the key file and the backup of its old name
}

// A key write cut as the wrap tool opens the file it writes (the tool
// empties it, then the call dies), in each mode and for a share renamed
// before (whose name has no backup of its own): the key file and its backups
// stay as they were, the passphrase opens the share by its record, and a
// wrong one does not.
TEST_F(EncTest, AKeyWriteCutAsTheToolOpensItsFileLeavesTheKeyThatOpens)
{
    struct Case {
        int first;       // the mode the key file was written in
        int mode;        // the write cut
        unsigned flags;  // the share's record
        bool renamed;    // written as "before", renamed to "secret"
    } cases[] = {{2, 2, 0x2 | 0x4, false}, {3, 3, 0x2, false}, {2, 4, 0x2 | 0x4, false}, {2, 4, 0x2 | 0x4, true}};
    const std::string tool = "/usr/tenv/sbin/ecryptfs-wrap-passphrase";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.renamed ? " renamed" : ""));
        ResetAppliance();
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req(c.renamed ? "before" : "secret", c.first, "pw")));
        if (c.renamed) {
            ShareHolder old = Share("before", "/volume1/secret", c.flags);
            ASSERT_EQ(0, TENVShareEncryptionAction(7, Req("secret", 0, "", old.get())));
        }
        const std::string key = ReadFile(KeyPath("secret"));
        std::vector<std::string> backups = Backups("secret");
        std::vector<std::string> saved;
        for (const std::string& b : backups) {
            saved.push_back(ReadFile(b));
        }
        ASSERT_EQ(0, rename(tool.c_str(), (tool + ".real").c_str()));
        ASSERT_TRUE(WriteFile(tool, "#!/bin/bash\n: >\"$1\"\nkill -KILL $PPID\n", 0755));
        EXPECT_EQ(128 + SIGKILL,
                  InChild([this, &c] { return TENVShareEncryptionAction(3, Req("secret", c.mode, "pw")); }));
        ASSERT_EQ(0, rename((tool + ".real").c_str(), tool.c_str()));
        EXPECT_EQ(key, ReadFile(KeyPath("secret")));
        EXPECT_EQ(backups, Backups("secret"));
        for (size_t i = 0; i < backups.size() && i < saved.size(); ++i) {
            EXPECT_EQ(saved[i], ReadFile(backups[i]));
        }
        ShareHolder share = Share("secret", "/volume1/secret", c.flags);
        EXPECT_EQ(-1, TENVShareEncryptionAction(4, Req("secret", 1, "not pw", share.get())));
        EXPECT_EQ(0xA800, TLIBCErrGet());
        EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 1, "pw", share.get()))) << std::hex << TLIBCErrGet();
        // The cut write's file goes at the next write.
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", c.mode, "pw")));
        EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", c.mode == 2 ? 2 : 3, "pw")));
        DIR* d = opendir(TENV_SHARE_ENC_KEY_DIR);
        ASSERT_NE(nullptr, d);
        while (const dirent* e = readdir(d)) {
            EXPECT_NE(0, strncmp(e->d_name, "@key.", 5)) << e->d_name;
        }
        closedir(d);
    }
}

// An export copy, wrapped with the bare salt, goes out once with its headers
// and comes back as the share's own key file.
TEST_F(EncTest, ExportThenImport)
{
    const std::string exportPath = TENV_SHARE_ENC_EXPORT_PREFIX "secret";
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 5, "open sesame")));
    struct stat st;
    ASSERT_EQ(0, lstat(exportPath.c_str(), &st));
    EXPECT_EQ(0600U, st.st_mode & 07777);
    EXPECT_EQ(0, ToolInputs("ecryptfs-wrap-passphrase")[0].find("open sesame\n$1$Kq7mWx2c\n"));
    EXPECT_FALSE(PathExists(KeyPath("secret")));
    const std::string copy = ReadFile(exportPath);

    Req("secret", 0);
    int rc = -1;
    std::string out = ActCapturing(5, &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ("Content-Type:application/octet-stream\nContent-Disposition:inline; filename=\"secret.key\"\n\n" + copy,
              out);
    EXPECT_FALSE(PathExists(exportPath));
    Req("secret", 0);
    ActCapturing(5, &rc);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(0x0700, TLIBCErrGet());

    // The name goes into a header line of the export: one that could end the
    // line or the quotes is no share's name, refused before anything is made.
    // So is one with an '@', whose key file another share's backup scan
    // would take for its own.
    for (const char* name : {"x\nInjected: yes", "x\r", "x\"; y", "secret@1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, TENVShareEncryptionAction(3, Req(name, 5, "open sesame")));
        EXPECT_EQ(0x0D00, TLIBCErrGet());
        EXPECT_FALSE(PathExists(std::string(TENV_SHARE_ENC_EXPORT_PREFIX) + name));
        Req(name, 0);
        EXPECT_EQ("", ActCapturing(5, &rc));
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(0x0D00, TLIBCErrGet());
    }

    // Import: the uploaded copy gives the passphrase, the share gets its own
    // key file in its mode, and the copy goes.
    const std::string upload = "/tmp/upload.key";
    ASSERT_TRUE(WriteFile(upload, copy, 0600));
    ShareHolder s = Share("secret", "/volume1/secret", 0x2);
    Req("secret", 5, "", s.get());
    strcpy(req_->szKeyPath, upload.c_str());
    ASSERT_EQ(0, Act(4));
    EXPECT_STREQ("open sesame", req_->szPassphrase);
    EXPECT_FALSE(PathExists(upload));
    EXPECT_EQ(64, Size(KeyPath("secret")));
    EXPECT_EQ(0, TENVShareEncryptionAction(4, Req("secret", 3, "open sesame")));
}

// Anyone can put something at the export name in /tmp first. The wrap
// removes whatever stands there (never following it) and makes its own file;
// the export reads only root's own regular file, never following a link or
// waiting on a FIFO (0x0700 for anything else), and the name goes either way.
TEST_F(EncTest, ExportNameTakesNothingPlantedThere)
{
    const std::string exportPath = TENV_SHARE_ENC_EXPORT_PREFIX "secret";
    ASSERT_TRUE(WriteFile("/tmp/victim", "keep", 0644));
    const std::vector<std::function<void()>> plants = {
        [&] { ASSERT_EQ(0, symlink("/tmp/victim", exportPath.c_str())); },
        [&] { ASSERT_EQ(0, mkfifo(exportPath.c_str(), 0666)); },
        [&] { ASSERT_TRUE(WriteFile(exportPath + "/inside", "x")); },
        [&] { ASSERT_TRUE(WriteFile(exportPath, "old", 0644)); },
    };
    for (size_t i = 0; i < plants.size(); ++i) {
        SCOPED_TRACE(i);
        plants[i]();
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 5, "pw")));
        struct stat st;
        ASSERT_EQ(0, lstat(exportPath.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0600U, st.st_mode & 07777);
        EXPECT_EQ(32, Size(exportPath));
        ASSERT_EQ(0, unlink(exportPath.c_str()));
    }
    EXPECT_EQ("keep", ReadFile("/tmp/victim"));

    // What the export refuses to send. A FIFO with a writer waiting on it
    // would hand over the writer's text, one without would stall the call.
    pid_t writer = -1;
    const std::vector<std::function<void()>> refused = {
        [&] { ASSERT_EQ(0, symlink("/tmp/victim", exportPath.c_str())); },
        [&] {
            ASSERT_EQ(0, mkfifo(exportPath.c_str(), 0666));
            writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                int fd = open(exportPath.c_str(), O_WRONLY);
                _exit(fd >= 0 && write(fd, "planted", 7) == 7 ? 0 : 1);
            }
        },
        [&] {
            ASSERT_TRUE(WriteFile(exportPath, "not root's", 0600));
            ASSERT_EQ(0, chown(exportPath.c_str(), 1001, 100));
        },
        [&] { ASSERT_TRUE(WriteFile(exportPath, "writable by all", 0666)); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        refused[i]();
        Req("secret", 0);
        int rc = 0;
        EXPECT_EQ("", ActCapturing(5, &rc));
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(0x0700, TLIBCErrGet());
        struct stat st;
        EXPECT_NE(0, lstat(exportPath.c_str(), &st));
        if (writer > 0) {
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
            writer = -1;
        }
    }
    EXPECT_EQ("keep", ReadFile("/tmp/victim"));
}

// Two first wraps at once, while the key folder does not exist yet: the
// folder one makes is the other's too, and both key files are written.
TEST_F(EncTest, FirstWrapsAtOnceBothSucceed)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        RunChecked({"rm", "-rf", TENV_SHARE_ENC_KEY_DIR});
        EXPECT_TRUE(qvxtest::BothAtOnce(
            [this](int i) { return TENVShareEncryptionAction(3, Req(i == 0 ? "one" : "two", 3, "pw")) == 0 ? 0 : 1; }));
        EXPECT_EQ(64, Size(KeyPath("one")));
        EXPECT_EQ(64, Size(KeyPath("two")));
    }
}

// Deleting an unlocked share: its clear view is unmounted, its key files go
// and the store takes the share folder's place.
TEST_F(EncTest, DeleteLeavesTheStoreAtTheSharePath)
{
    ASSERT_EQ(0, mkdir("/volume1/@secret@", 0700));
    ASSERT_TRUE(WriteFile("/volume1/@secret@/data", "cipher"));
    ASSERT_EQ(0, mkdir("/volume1/secret", 0777));
    ASSERT_EQ(0, Run({"mount", "--bind", "/volume1/@secret@", "/volume1/secret"}).exitCode);
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 3, "pw")));
    ShareHolder s = Share("secret", "/volume1/secret", 0x2);

    // An unmount that fails leaves everything as it was.
    SetToolAnswer("umount", "", 1);
    EXPECT_EQ(-1, TENVShareEncryptionAction(8, Req("secret", 0, "", s.get())));
    EXPECT_EQ("cipher", ReadFile("/volume1/secret/data"));
    EXPECT_TRUE(PathExists(KeyPath("secret")));
    EXPECT_EQ(0x2U, s->flags & 0x3);

    // Without an answer the fake unmounts for real.
    RunChecked({"rm", "-rf", "/.qvx-sim/answers/umount"});
    EXPECT_EQ(0, TENVShareEncryptionAction(8, Req("secret", 0, "", s.get())));
    EXPECT_EQ(std::vector<std::string>(2, "-fk <held>/secret"), UmountCalls());
    EXPECT_EQ(std::vector<std::string>{"clear @u"}, ToolCalls("keyctl"));
    EXPECT_EQ("cipher", ReadFile("/volume1/secret/data"));
    EXPECT_FALSE(PathExists("/volume1/@secret@"));
    EXPECT_FALSE(PathExists(KeyPath("secret")));
    EXPECT_TRUE(Backups("secret").empty());
}

// Lock, unlock and delete act on the share's folder and the store beside it:
// a path that climbs off its volume ("..", ".", a link) is refused before
// anything is unmounted, made, removed or moved, and what stands there stays.
TEST_F(EncTest, FolderActionsKeepToTheSharesVolume)
{
    ASSERT_EQ(0, symlink("/tmp", "/volume1/out"));
    ASSERT_TRUE(WriteFile("/tmp/@victim@/data", "cipher"));  // a store, were it one
    ASSERT_TRUE(WriteFile("/tmp/@clear@", "a file"));        // "removed to make room"
    ASSERT_EQ(0, mkdir("/tmp/mnt", 0755));
    struct Case {
        int action;
        const char* path;
        unsigned flags;
    } cases[] = {
        {8, "/volume1/../tmp/victim", 0x2}, {8, "/volume1/out/victim", 0x2}, {2, "/volume1/../tmp/clear", 0x3},
        {2, "/volume1/./out/clear", 0x3},   {1, "/volume1/../tmp/mnt", 0x2}, {1, "/volume1/out/mnt", 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " " + c.path);
        ShareHolder s = Share("victim", c.path, c.flags);
        TLIBCErrSetCode(0);
        EXPECT_EQ(-1, TENVShareEncryptionAction(c.action, Req("victim", 3, "pw", s.get())));
        EXPECT_EQ(0x0D00, TLIBCErrGet());
        EXPECT_EQ(c.flags, s->flags & 0x3);
    }
    EXPECT_EQ("cipher", ReadFile("/tmp/@victim@/data"));
    EXPECT_FALSE(PathExists("/tmp/victim"));
    EXPECT_EQ("a file", ReadFile("/tmp/@clear@"));
    EXPECT_TRUE(PathExists("/tmp/mnt"));
    EXPECT_TRUE(ToolCalls("umount").empty());
    EXPECT_TRUE(ToolCalls("mount.ecryptfs").empty());
    EXPECT_TRUE(ToolCalls("keyctl").empty());
}

}  // namespace

// Lock and unlock of a share read by name: the clear view comes and goes, the
// new state is stored, and the plug-ins hear each action and its result.
class EncLockTest : public EncTest {
public:
    static constexpr const char* kPass = "s3cr3t-Phrase";
    void SetUp() override
    {
        EncTest::SetUp();
        WriteConf(Section("secret", "/volume1/secret", "\tencryption=show\n"));
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("secret", 3, kPass)));
        // A plug-in that notes what it was told after each action.
        WriteFile("/usr/libexec/share_encryption_action/note",
                  "#!/bin/sh\n[ \"$1\" = --sdk-mod-ver ] && { echo 2.0; exit 0; }\n"
                  "[ \"$1\" = --post ] && echo \"$ENC_ACTION $SHARE_NAME $SHARE_PATH $RESULT\" >>/tmp/plugin.notes\n",
                  0755);
    }
    static unsigned State(const char* name = "secret") { return Get(name).flags & 0x3; }
};

TEST_F(EncLockTest, UnlockAndLockRoundTrip)
{
    ASSERT_EQ(0, TENVShareEncryptionAction(2, Req("secret", 1, kPass))) << std::hex << TLIBCErrGet();
    EXPECT_EQ(0x2U, State());
    // The store and the share folder go as the folders the unlock holds
    // open: the view below shows they were these.
    std::vector<std::vector<std::string>> mounts = ToolArgvs("mount.ecryptfs");
    ASSERT_EQ(1U, mounts.size());
    ASSERT_EQ(4U, mounts[0].size());
    EXPECT_EQ(0U, mounts[0][0].rfind("/proc/self/fd/", 0));
    EXPECT_EQ(0U, mounts[0][1].rfind("/proc/self/fd/", 0));
    EXPECT_EQ((std::vector<std::string>{"-o",
                                        "key=passphrase:passphrase_passwd_fd=0,ecryptfs_cipher=aes,"
                                        "ecryptfs_key_bytes=32,ecryptfs_passthrough=n,no_sig_cache,"
                                        "ecryptfs_enable_filename_crypto"}),
              std::vector<std::string>(mounts[0].begin() + 2, mounts[0].end()));
    EXPECT_EQ(std::string("passwd=") + kPass + "\n", ToolInputs("mount.ecryptfs")[0]);
    ASSERT_TRUE(WriteFile("/volume1/secret/report.txt", "clear"));
    EXPECT_TRUE(PathExists("/volume1/@secret@/report.txt"));

    ASSERT_EQ(0, TENVShareEncryptionAction(1, Req("secret", 0))) << std::hex << TLIBCErrGet();
    EXPECT_EQ(0x3U, State());
    EXPECT_FALSE(PathExists("/volume1/secret"));
    EXPECT_TRUE(PathExists("/volume1/@secret@/report.txt"));
    EXPECT_EQ(std::vector<std::string>{"clear @u"}, ToolCalls("keyctl"));
    EXPECT_EQ("decrypt secret /volume1/secret 0\nencrypt secret /volume1/secret 0\n", ReadFile("/tmp/plugin.notes"));

    // The passphrase went only through standard input and the descriptor.
    for (const std::string& call : ToolCallOrder()) {
        EXPECT_EQ(std::string::npos, call.find(kPass)) << call;
    }
    EXPECT_EQ(std::string::npos, SyslogText().find(kPass));
}

// What stands where the unlock needs a folder (the share's, the store) and is
// no folder is the user's or another program's: the unlock is refused and it
// stays.
TEST_F(EncLockTest, UnlockRemovesNothingToMakeRoom)
{
    ASSERT_EQ(0, mkdir("/volume1/other", 0777));
    struct Case {
        const char* path;
        const char* link;  // "" a file
    } cases[] = {{"/volume1/@secret@", ""}, {"/volume1/secret", ""}, {"/volume1/secret", "/volume1/other"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.link);
        if (*c.link != '\0') {
            ASSERT_EQ(0, symlink(c.link, c.path));
        } else {
            ASSERT_TRUE(WriteFile(c.path, "mine"));
        }
        TLIBCErrSetCode(0);
        EXPECT_EQ(-1, TENVShareEncryptionAction(2, Req("secret", 3, kPass)));
        EXPECT_EQ(0x0D00, TLIBCErrGet());
        EXPECT_EQ(0x3U, State());
        char target[64] = "";
        if (*c.link != '\0') {
            EXPECT_EQ(static_cast<ssize_t>(strlen(c.link)), readlink(c.path, target, sizeof target));
        } else {
            EXPECT_EQ("mine", ReadFile(c.path));
        }
        ASSERT_EQ(0, unlink(c.path));
    }
    EXPECT_TRUE(ToolCalls("mount.ecryptfs").empty());
}

// Each action leaves a share that is already in its target state alone, and
// a failure leaves the state where it was.
TEST_F(EncLockTest, WrongStatesAndFailuresChangeNothing)
{
    // Locking a locked share, unlocking with the wrong passphrase.
    EXPECT_EQ(0, TENVShareEncryptionAction(1, Req("secret", 0)));
    EXPECT_TRUE(ToolCalls("umount").empty());
    EXPECT_EQ(-1, TENVShareEncryptionAction(2, Req("secret", 3, "wrong")));
    EXPECT_EQ(0xA800, TLIBCErrGet());
    EXPECT_TRUE(ToolCalls("mount.ecryptfs").empty());
    EXPECT_EQ(0x3U, State());
    // A mount that fails.
    SetToolAnswer("mount.ecryptfs", "", 1);
    EXPECT_EQ(-1, TENVShareEncryptionAction(2, Req("secret", 3, kPass)));
    EXPECT_EQ(0x3U, State());
    EXPECT_FALSE(PathExists("/volume1/secret"));
    EXPECT_EQ(
        "encrypt secret /volume1/secret 0\ndecrypt secret /volume1/secret -1\n"
        "decrypt secret /volume1/secret -1\n",
        ReadFile("/tmp/plugin.notes"));

    // With a target the caller stores: an unmount that fails keeps the state
    // and the folder; unlocking an unlocked share does nothing.
    ShareHolder s = Share("secret", "/volume1/secret", 0x2);
    ASSERT_EQ(0, mkdir("/volume1/secret", 0777));
    ASSERT_EQ(0, mount("tmpfs", "/volume1/secret", "tmpfs", 0, "size=1m"));
    SetToolAnswer("umount", "", 1);
    EXPECT_EQ(-1, TENVShareEncryptionAction(1, Req("secret", 0, "", s.get())));
    EXPECT_EQ(0x2U, s->flags & 0x3);
    EXPECT_TRUE(PathExists("/volume1/secret"));
    EXPECT_EQ(0, TENVShareEncryptionAction(2, Req("secret", 3, kPass, s.get())));
    EXPECT_EQ(1U, ToolCalls("mount.ecryptfs").size());
    EXPECT_EQ(0x3U, State());
    ASSERT_EQ(0, umount2("/volume1/secret", MNT_DETACH));
    // Recorded unlocked with nothing mounted (as made, or as a cut left it):
    // locked with nothing to take away, its empty folder gone.
    EXPECT_EQ(0, TENVShareEncryptionAction(1, Req("secret", 0, "", s.get())));
    EXPECT_EQ(0x3U, s->flags & 0x3);
    EXPECT_FALSE(PathExists("/volume1/secret"));
}

namespace {

// The mounts below /volume1 (not the volume itself): the folder each
// shows, as "<root of the mounted folder> on <mount point>".
std::vector<std::string> VolumeMounts()
{
    std::vector<std::string> out;
    std::istringstream table(EncTest::ReadFile("/proc/self/mountinfo"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        if (point.rfind("/volume1/", 0) == 0) {
            out.push_back(root + " on " + point);
        }
    }
    return out;
}

}  // namespace

// A share inside another share: a user of the outer one swaps the folder the
// unlock made, or the store, for a link to a folder of root's just before the
// mount program runs. The store is mounted from the folder held onto the
// folder made, or not at all: never over root's folder, never from it, never
// where the user moved the folder.
TEST_F(EncLockTest, UnlockMountsOnlyOnTheFolderItMade)
{
    struct Case {
        const char* what;
        const char* swap;  // run by the user as the mount program starts
        int rc;
        std::vector<std::string> mounts;
    } cases[] = {
        {"the share's folder",
         "mv /volume1/pub/sec /volume1/pub/aside && ln -s /volume1/rootonly /volume1/pub/sec",
         -1,
         {}},
        {"the store",
         "mv /volume1/pub/@sec@ /volume1/pub/@aside@ && ln -s /volume1/rootonly /volume1/pub/@sec@",
         0,
         {"/pub/@aside@ on /volume1/pub/sec"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh appliance for each
        WriteConf(Section("pub", "/volume1/pub") + Section("sec", "/volume1/pub/sec", "\tencryption=show\n"));
        ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("sec", 3, kPass)));
        RunChecked({"mkdir", "-m", "0777", "/volume1/pub", "/volume1/pub/@sec@"});
        RunChecked({"mkdir", "-m", "0700", "/volume1/rootonly"});
        ASSERT_TRUE(WriteFile("/volume1/rootonly/marker", "root's", 0600));
        const std::string tool = "/usr/tenv/sbin/mount.ecryptfs";
        ASSERT_EQ(0, rename(tool.c_str(), (tool + ".real").c_str()));
        ASSERT_TRUE(WriteFile(tool,
                              "#!/bin/bash\nsetpriv --reuid=1000 --regid=100 --clear-groups -- /bin/sh -c '" +
                                  std::string(c.swap) + "' || exit 99\nFAKE_NAME=mount.ecryptfs exec " + tool +
                                  ".real \"$@\"\n",
                              0755));

        EXPECT_EQ(c.rc, TENVShareEncryptionAction(2, Req("sec", 1, kPass)));
        EXPECT_EQ(1U, ToolCalls("mount.ecryptfs").size());
        EXPECT_EQ(c.mounts, VolumeMounts());
        EXPECT_EQ("root's", ReadFile("/volume1/rootonly/marker"));
        EXPECT_EQ(c.rc == 0 ? 0x2U : 0x3U, State("sec"));
        if (c.rc == 0) {
            ASSERT_TRUE(WriteFile("/volume1/pub/sec/new.txt", "clear"));
            EXPECT_EQ("clear", ReadFile("/volume1/pub/@aside@/new.txt"));
        }
    }
}

// A user who moves the folder above an unlocked share's view aside and puts
// a link at the view's name: the lock unmounts the share's own view or
// nothing, never the mount the link leads to (another share's view).
TEST_F(EncLockTest, LockUnmountsNothingALinkLeadsTo)
{
    WriteConf(Section("pub", "/volume1/pub") + Section("sec", "/volume1/pub/x/sec", "\tencryption=show\n"));
    ASSERT_EQ(0, TENVShareEncryptionAction(3, Req("sec", 3, kPass)));
    RunChecked({"mkdir", "-m", "0777", "/volume1/pub", "/volume1/pub/x", "/volume1/other"});
    ASSERT_EQ(0, chown("/volume1/pub/x", qvxtest::kUserUid, qvxtest::kUserGid));
    ASSERT_EQ(0, mount("tmpfs", "/volume1/other", "tmpfs", 0, "size=1m"));
    ASSERT_EQ(0, TENVShareEncryptionAction(2, Req("sec", 1, kPass))) << std::hex << TLIBCErrGet();
    ASSERT_TRUE(qvxtest::AsUser([] {
        return rename("/volume1/pub/x", "/volume1/pub/x2") == 0 && mkdir("/volume1/pub/x", 0755) == 0 &&
                       symlink("/volume1/other", "/volume1/pub/x/sec") == 0
                   ? 0
                   : 1;
    }));
    const std::vector<std::string> before = VolumeMounts();
    EXPECT_EQ(-1, TENVShareEncryptionAction(1, Req("sec", 0)));
    EXPECT_EQ(before, VolumeMounts());
    EXPECT_EQ(0x2U, State("sec"));
    umount2("/volume1/pub/x2/sec", MNT_DETACH);
    umount2("/volume1/other", MNT_DETACH);
}
