#include "kdouble.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvxtest {

namespace {

constexpr const char* kControl = "/var/lib/qvx-kdouble/control";
constexpr const char* kRecords = "/var/lib/qvx-kdouble/records";

void Write(const char* path, const std::string& text, bool append)
{
    std::ofstream f(path, append ? std::ios::app : std::ios::trunc);
    if (!f) {
        throw std::runtime_error(std::string("kernel double file missing (outside the sim?): ") + path);
    }
    f << text;
}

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
    for (const auto& [k, v] : keys) {
        if (k == name) {
            return v;
        }
    }
    return "";
}

void KDouble::AddRule(const std::string& line) { Write(kControl, line + "\n", true); }

void KDouble::SetRules(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    Write(kControl, text, false);
}

void KDouble::SetClock(long now, bool running)
{
    std::string kept;
    {
        std::ifstream f(kControl);
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind("clock ", 0) != 0) {
                kept += line + "\n";
            }
        }
    }
    std::string rule = "clock now=" + std::to_string(now);
    if (running) {
        // The real time: this process asks the double too, so the old rule
        // goes first.
        Write(kControl, kept, false);
        rule += " at=" + std::to_string(::time(nullptr));
    }
    Write(kControl, kept + rule + "\n", false);
}

void KDouble::Clear()
{
    Write(kControl, "", false);
    ClearRecords();
}

void KDouble::ClearRecords() { Write(kRecords, "", false); }

std::vector<KdRecord> KDouble::Records(const std::string& call, const std::string& request)
{
    std::vector<KdRecord> out;
    std::ifstream f(kRecords);
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> fl = SplitTabs(line);
        if (fl.size() < 8) {
            continue;
        }
        KdRecord r;
        r.call = Unescape(fl[0]);
        r.path = fl[1] == "-" ? "" : Unescape(fl[1]);
        r.request = Unescape(fl[2]);
        r.in = std::stol(fl[3]);
        r.out = std::stol(fl[4]);
        r.result = std::stol(fl[5]);
        r.err = std::stoi(fl[6]);
        if (fl[7] != "-") {
            std::istringstream ks(fl[7]);
            std::string kv;
            while (ks >> kv) {
                size_t eq = kv.find('=');
                r.keys.emplace_back(Unescape(kv.substr(0, eq)),
                                    eq == std::string::npos ? "" : Unescape(kv.substr(eq + 1)));
            }
        }
        if ((call.empty() || r.call == call) && (request.empty() || r.request == request)) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace qvxtest
