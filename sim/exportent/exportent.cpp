// Stand-in for the appliance's NFS exports library ("/lib/libexportent.so"):
// reads an exports file and hands out one entry per client clause, in file
// order. The syntax it takes: lines of a path (bytes written "\ooo" where the
// syntax needs it) followed by clauses "client(option,...)" separated by
// white space; blank lines and lines starting with '#' are skipped. Options
// set the entry's flags and numbers; an option it does not know, a path too
// long for the entry or a clause without its ')' is reported on standard
// error and skipped.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shares/exportent.h"

// The library's entry points, of the types the header gives its callers.
extern "C" {
void setexportent(const char* szFile, const char* szMode);
NfsExportEnt* getexportent(int fromKernel, int fromExports);
void endexportent(void);
}

namespace {

FILE* gFile = nullptr;
std::string gPath;  // path of the line being handed out
std::string gRest;  // its clauses not handed out yet
NfsExportEnt gEnt;  // the entry handed out last
std::string gClient, gMountPoint, gFsloc, gFsidText;
std::vector<int> gUids, gGids;

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// "\ooo" back to its byte.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
            out += static_cast<char>(strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The next white-space separated word of s from pos; "" at the end.
std::string NextWord(const std::string& s, size_t& pos)
{
    while (pos < s.size() && isspace(static_cast<unsigned char>(s[pos]))) {
        pos++;
    }
    size_t start = pos;
    while (pos < s.size() && !isspace(static_cast<unsigned char>(s[pos]))) {
        pos++;
    }
    return s.substr(start, pos - start);
}

bool IsIdRange(const std::string& t)
{
    size_t dash = t.find('-');
    auto digits = [](const std::string& d) {
        return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
    };
    return dash == std::string::npos ? digits(t) : digits(t.substr(0, dash)) && digits(t.substr(dash + 1));
}

void AddIdRange(std::vector<int>& ids, const std::string& t)
{
    size_t dash = t.find('-');
    ids.push_back(atoi(t.c_str()));
    ids.push_back(dash == std::string::npos ? atoi(t.c_str()) : atoi(t.c_str() + dash + 1));
}

void SetFlag(int flag, bool on) { gEnt.flags = on ? (gEnt.flags | flag) : (gEnt.flags & ~flag); }

void ParseOptions(const std::string& opts)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= opts.size()) {
        size_t comma = opts.find(',', start);
        if (comma == std::string::npos) {
            comma = opts.size();
        }
        if (comma > start) {
            words.push_back(opts.substr(start, comma - start));
        }
        start = comma + 1;
    }
    std::vector<int>* ids = nullptr;  // the squash list being continued
    for (const std::string& w : words) {
        if (ids != nullptr && IsIdRange(w)) {
            AddIdRange(*ids, w);
            continue;
        }
        ids = nullptr;
        size_t eq = w.find('=');
        std::string name = w.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
        static const struct {
            const char* name;
            int flag;
            bool on;
        } kFlags[] = {
            {"ro", NFS_EXP_READONLY, true},
            {"rw", NFS_EXP_READONLY, false},
            {"async", NFS_EXP_ASYNC, true},
            {"sync", NFS_EXP_ASYNC, false},
            {"nohide", NFS_EXP_NOHIDE, true},
            {"hide", NFS_EXP_NOHIDE, false},
            {"crossmnt", NFS_EXP_CROSSMOUNT, true},
            {"nocrossmnt", NFS_EXP_CROSSMOUNT, false},
            {"insecure", NFS_EXP_INSECURE_PORT, true},
            {"secure", NFS_EXP_INSECURE_PORT, false},
            {"root_squash", NFS_EXP_ROOT_SQUASH, true},
            {"no_root_squash", NFS_EXP_ROOT_SQUASH, false},
            {"all_squash", NFS_EXP_ALL_SQUASH, true},
            {"no_all_squash", NFS_EXP_ALL_SQUASH, false},
            {"subtree_check", NFS_EXP_NO_SUBTREE_CHECK, false},
            {"no_subtree_check", NFS_EXP_NO_SUBTREE_CHECK, true},
            {"insecure_locks", NFS_EXP_INSECURE_LOCKS, true},
            {"secure_locks", NFS_EXP_INSECURE_LOCKS, false},
            {"noacl", NFS_EXP_NOACL, true},
            {"no_acl", NFS_EXP_NOACL, true},
            {"acl", NFS_EXP_NOACL, false},
        };
        bool known = false;
        for (const auto& f : kFlags) {
            if (eq == std::string::npos && name == f.name) {
                SetFlag(f.flag, f.on);
                known = true;
            }
        }
        if (known || name == "wdelay" || name == "no_wdelay") {
            continue;
        }
        if (name == "anonuid") {
            gEnt.anonUid = atoi(value.c_str());
        } else if (name == "anongid") {
            gEnt.anonGid = atoi(value.c_str());
        } else if (name == "fsid" && IsIdRange(value) && value.find('-') == std::string::npos) {
            gEnt.flags |= NFS_EXP_FSID;
            gEnt.fsid = atoi(value.c_str());
        } else if (name == "fsid") {
            gFsidText = value;
            gEnt.szFsidText = gFsidText.data();
        } else if (name == "mountpoint" || name == "mp") {
            gMountPoint = value;
            gEnt.szMountPoint = gMountPoint.data();
        } else if (name == "refer" || name == "replicas") {
            gFsloc = value;
            gEnt.szFslocData = gFsloc.data();
            gEnt.fslocMethod = name == "refer" ? NFS_FSLOC_REFER : NFS_FSLOC_REPLICAS;
        } else if (name == "squash_uids" || name == "squash_gids") {
            ids = name == "squash_uids" ? &gUids : &gGids;
            if (!value.empty()) {
                AddIdRange(*ids, value);
            }
        } else {
            fprintf(stderr, "libexportent: unknown option %s\n", w.c_str());
        }
    }
}

// Fills the entry from one clause of the current path; false for a clause
// it cannot take.
bool FillEntry(const std::string& clause)
{
    gEnt = NfsExportEnt{};
    gMountPoint.clear();
    gFsloc.clear();
    gFsidText.clear();
    gUids.clear();
    gGids.clear();
    gEnt.flags = NFS_EXP_READONLY | NFS_EXP_ROOT_SQUASH | NFS_EXP_NO_SUBTREE_CHECK;
    gEnt.anonUid = 65534;
    gEnt.anonGid = 65534;
    size_t open = clause.find('(');
    gClient = clause.substr(0, open);
    if (open != std::string::npos) {
        if (clause.back() != ')') {
            fprintf(stderr, "libexportent: clause without ')': %s\n", clause.c_str());
            return false;
        }
        ParseOptions(clause.substr(open + 1, clause.size() - open - 2));
    }
    if (gPath.size() >= sizeof(gEnt.szPath)) {
        fprintf(stderr, "libexportent: path too long: %s\n", gPath.c_str());
        return false;
    }
    memcpy(gEnt.szPath, gPath.c_str(), gPath.size() + 1);
    gEnt.szClient = gClient.data();
    if (!gUids.empty()) {
        gEnt.pSquashUids = gUids.data();
        gEnt.nSquashUids = static_cast<int>(gUids.size());
    }
    if (!gGids.empty()) {
        gEnt.pSquashGids = gGids.data();
        gEnt.nSquashGids = static_cast<int>(gGids.size());
    }
    return true;
}

bool ReadLine(std::string& line)
{
    line.clear();
    int c;
    while ((c = fgetc(gFile)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    return c != EOF || !line.empty();
}

}  // namespace

extern "C" {

void setexportent(const char* szFile, const char* szMode)
{
    if (gFile != nullptr) {
        fclose(gFile);
    }
    gPath.clear();
    gRest.clear();
    gFile = fopen(szFile, szMode != nullptr ? szMode : "r");
}

NfsExportEnt* getexportent(int, int)
{
    while (gFile != nullptr) {
        size_t pos = 0;
        std::string clause = NextWord(gRest, pos);
        if (!clause.empty()) {
            gRest.erase(0, pos);
            if (FillEntry(clause)) {
                return &gEnt;
            }
            continue;
        }
        std::string line;
        if (!ReadLine(line)) {
            return nullptr;
        }
        pos = 0;
        std::string path = NextWord(line, pos);
        if (path.empty() || path[0] == '#') {
            gRest.clear();
            continue;
        }
        gPath = Unescape(path);
        gRest = line.substr(pos);
    }
    return nullptr;
}

void endexportent(void)
{
    if (gFile != nullptr) {
        fclose(gFile);
        gFile = nullptr;
    }
}

}  // extern "C"
