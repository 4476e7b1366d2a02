/*
 * Talks to the kernel double through two files: a control file of rule lines that the double's
 * processes reread at each call, and a records file they append one tab-separated line to per
 * answered call. The rule setters rebuild the control text and replace it whole, while Records
 * parses record lines into KdRecord values and filters them. Writing the rules and emptying the
 * records throw when the file is missing, rather than creating it.
 */
#include "kdouble.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <stdexcept>

#include "appliance.h"

namespace qvxtest {

namespace {

constexpr const char* kControl = "/var/lib/qvx-kdouble/control";
constexpr const char* kRecords = "/var/lib/qvx-kdouble/records";

void Require(const char* path)
{
    if (!ApplianceTest::PathExists(path)) {
        throw std::runtime_error(std::string("kernel double file missing (outside the sim?): ") + path);
    }
}

// Every process reads the rules at each call: they are replaced whole.
void WriteControl(const std::string& text)
{
    Require(kControl);
    ApplianceTest::WriteFileWhole(kControl, text, 0666);
}

// Backslash-t, -n and -s become tab, newline and space, and any other escaped character stands for
// itself, e.g. "a\sb" gives "a b"; a lone trailing backslash is kept.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 's' ? ' ' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every tab splits, with no merging, so "a\t\tb" gives three fields with an empty middle one and
// an empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> f;
    std::string cur;
    for (char ch : line) {
        if (ch == '\t') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    f.push_back(cur);
    return f;
}

}  // namespace

std::string KdRecord::Key(const std::string& name) const
{
    // Returns the first pair with that name; later duplicates are never seen.
    for (const auto& [k, v] : keys) {
        if (k == name) {
            return v;
        }
    }
    return "";
}

// Read-modify-write of the whole file: the current text plus the new line replaces the file.
void KDouble::AddRule(const std::string& line) { WriteControl(ApplianceTest::ReadFile(kControl) + line + "\n"); }

void KDouble::SetRules(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    WriteControl(text);
}

void KDouble::SetClock(long now, bool running)
{
    std::string kept;
    // Any earlier clock line is dropped, so at most one clock rule remains.
    for (const std::string& line : ApplianceTest::RecordLines(kControl)) {
        if (line.rfind("clock ", 0) != 0) {
            kept += line + "\n";
        }
    }
    std::string rule = "clock now=" + std::to_string(now);
    if (running) {
        // The real time: this process asks the double too, so the old rule
        // goes first.
        WriteControl(kept);
        rule += " at=" + std::to_string(::time(nullptr));
    }
    WriteControl(kept + rule + "\n");
}

void KDouble::Clear()
{
    WriteControl("");
    ClearRecords();
}

// Emptied in place: the processes append to the file by its name.
void KDouble::ClearRecords()
{
    Require(kRecords);
    if (truncate(kRecords, 0) != 0) {
        throw std::runtime_error(std::string("cannot empty ") + kRecords);
    }
}

std::vector<KdRecord> KDouble::Records(const std::string& call, const std::string& request)
{
    std::vector<KdRecord> out;
    for (const std::string& line : ApplianceTest::RecordLines(kRecords)) {
        std::vector<std::string> fl = SplitTabs(line);
        // Lines with fewer than eight fields are skipped; fields past the eighth are ignored.
        if (fl.size() < 8) {
            continue;
        }
        KdRecord r;
        r.call = Unescape(fl[0]);
        // "-" marks a record with no path; the keys field uses it the same way.
        r.path = fl[1] == "-" ? "" : Unescape(fl[1]);
        r.request = Unescape(fl[2]);
        // stol and stoi throw on a non-numeric field, so one malformed numeric column aborts the
        // whole read.
        r.in = std::stol(fl[3]);
        r.out = std::stol(fl[4]);
        r.result = std::stol(fl[5]);
        r.err = std::stoi(fl[6]);
        if (fl[7] != "-") {
            // The keys field is space-separated key=value words; a word without '=' gets an empty
            // value.
            std::istringstream ks(fl[7]);
            std::string kv;
            while (ks >> kv) {
                size_t eq = kv.find('=');
                r.keys.emplace_back(Unescape(kv.substr(0, eq)),
                                    eq == std::string::npos ? "" : Unescape(kv.substr(eq + 1)));
            }
        }
        // An empty filter matches everything, so Records() with no arguments returns every parsed
        // line.
        if ((call.empty() || r.call == call) && (request.empty() || r.request == request)) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

bool KDouble::IsRecord(int fd)
{
    struct stat held;
    struct stat record;
    // The same device and inode mean the descriptor is the records file itself, whatever path it
    // was opened by.
    return fstat(fd, &held) == 0 && stat(kRecords, &record) == 0 && held.st_dev == record.st_dev &&
           held.st_ino == record.st_ino;
}

std::vector<int> KDouble::Stopped()
{
    std::vector<int> pids;
    for (const std::string& line : ApplianceTest::RecordLines("/var/lib/qvx-kdouble/stopped")) {
        // One PID per line; stoi throws on a line that is not a number.
        pids.push_back(std::stoi(line));
    }
    return pids;
}

}  // namespace qvxtest
