// The sim's own encoder of the storage manager's space records, written from
// their stored formats and never from the library's code, so that tests
// check the library against a second, independent writer:
//
//   qvx-space block DEV [KEY=VALUE...]
//       writes a space block at byte 20480 of DEV, each field at its offset
//       for the version. Keys: version (default 4; any number is written,
//       fields are laid out for 1 to 4), order (big, or little for the
//       integers of old blocks), signature (default TENVARIX_SUPER_BLOCK),
//       type, reference, reuse, desc, spare, lvm, vg_path, vg_uuid,
//       designed, names (comma-separated array UUIDs), count (the stored
//       name count, default the number of names). Only the fields given are
//       written (and the signature and version). Texts are copied up to
//       their field's width, so a text of the full width is stored without
//       its NUL.
//
//   qvx-space map FILE
//       writes a space map in the storage manager's own format from a
//       description on standard input, one line each:
//         space PATH REFERENCE
//         lvm PATH UUID DESIGNED_PV_COUNTS STATUS TOTAL FREE PE
//         raid PATH UUID LEVEL VERSION
//         volume PATH DEV_PATH
//         iscsitrg PATH DEV_PATH
//       (every line after a "space" line belongs to that space).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& msg)
{
    std::cerr << "qvx-space: " << msg << "\n";
    exit(1);
}

// Offsets of the fields by version (index 1..4); -1: not in that version.
struct Field {
    const char* key;
    int width;  // 4 for an integer
    bool text;
    int at[5];
};

const Field kFields[] = {
    {"signature", 64, true, {0, 0, 0, 0, 0}},         {"version", 4, false, {0, 64, 64, 64, 64}},
    {"type", 4, false, {0, 68, 68, 68, 68}},          {"reference", 256, true, {0, 72, 72, 72, 72}},
    {"reuse", 128, true, {0, -1, -1, -1, 328}},       {"desc", 512, true, {0, -1, -1, -1, 456}},
    {"spare", 4, false, {0, -1, -1, 328, 968}},       {"lvm", 4, false, {0, 328, 328, 332, 972}},
    {"vg_path", 128, true, {0, 332, 332, 336, 976}},  {"vg_uuid", 256, true, {0, 460, 460, 464, 1104}},
    {"designed", 4, false, {0, 716, 716, 720, 1360}}, {"count", 4, false, {0, -1, 720, 724, 1364}},
};
const int kNamesAt[5] = {0, -1, 724, 728, 1368};
constexpr off_t kBlockAt = 20480;

void Put(int fd, off_t at, const void* data, size_t len)
{
    if (pwrite(fd, data, len, kBlockAt + at) != static_cast<ssize_t>(len)) {
        Die("write failed: " + std::string(strerror(errno)));
    }
}

int Block(const char* dev, int argc, char** argv)
{
    std::map<std::string, std::string> kv = {{"version", "4"}, {"order", "big"}, {"signature", "TENVARIX_SUPER_BLOCK"}};
    for (int i = 0; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        if (eq == nullptr) {
            Die(std::string("not KEY=VALUE: ") + argv[i]);
        }
        kv[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
    }
    std::vector<std::string> names;
    if (!kv["names"].empty()) {
        std::stringstream ss(kv["names"]);
        for (std::string n; std::getline(ss, n, ',');) {
            names.push_back(n);
        }
    }
    if (kv.count("count") == 0 && !names.empty()) {
        kv["count"] = std::to_string(names.size());
    }
    int version = atoi(kv["version"].c_str());
    int layout = version >= 1 && version <= 4 ? version : 4;
    bool little = kv["order"] == "little";
    int fd = open(dev, O_WRONLY);
    if (fd < 0) {
        Die(std::string("cannot open ") + dev);
    }
    for (const Field& f : kFields) {
        int at = f.at[layout];
        if (at < 0 || kv.count(f.key) == 0) {
            continue;
        }
        const std::string& v = kv[f.key];
        if (f.text) {
            std::vector<char> field(static_cast<size_t>(f.width), '\0');
            memcpy(field.data(), v.data(), std::min(v.size(), field.size()));
            Put(fd, at, field.data(), field.size());
        } else {
            auto n = static_cast<uint32_t>(strtoll(v.c_str(), nullptr, 0));
            unsigned char b[4];
            for (int i = 0; i < 4; ++i) {
                b[i] = static_cast<unsigned char>(little ? n >> (8 * i) : n >> (8 * (3 - i)));
            }
            Put(fd, at, b, 4);
        }
    }
    if (kNamesAt[layout] >= 0) {
        for (size_t i = 0; i < names.size(); ++i) {
            char field[64] = {};
            memcpy(field, names[i].data(), std::min(names[i].size(), sizeof field));
            Put(fd, kNamesAt[layout] + static_cast<off_t>(64 * i), field, sizeof field);
        }
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        Die("cannot write the block");
    }
    return 0;
}

struct Space {
    std::string path, reference;
    std::vector<std::string> lvm;  // the lvm line's words, when it has one
    std::vector<std::vector<std::string>> raids, volumes, luns;
};

std::string Tabs(int n) { return std::string(static_cast<size_t>(n), '\t'); }

int TypeOf(const std::string& ref)
{
    if (ref.rfind("/volume", 0) == 0) {
        return 1;
    }
    if (ref == "@storage_pool") {
        return 4;
    }
    if (ref == "@unused") {
        return 16;
    }
    if (ref.rfind("@ssd_cache", 0) == 0) {
        return 8;
    }
    return 2;
}

void Raid(std::ostream& o, int level, const std::vector<std::string>& r)
{
    o << Tabs(level) << "<raid path=\"" << r[0] << "\" uuid=\"" << r[1] << "\" level=\"" << r[2] << "\" version=\""
      << r[3] << "\">\n"
      << Tabs(level) << "</raid>\n";
}

void Pairs(std::ostream& o, int level, const char* tag, const std::vector<std::vector<std::string>>& pairs)
{
    for (const auto& p : pairs) {
        o << Tabs(level) << "<" << tag << " path=\"" << p[0] << "\" dev_path=\"" << p[1] << "\">\n"
          << Tabs(level) << "</" << tag << ">\n";
    }
}

int Map(const char* file)
{
    std::vector<Space> spaces;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string s; ws >> s;) {
            w.push_back(s);
        }
        if (w.empty()) {
            continue;
        }
        std::string kind = w[0];
        w.erase(w.begin());
        if (kind == "space" && w.size() == 2) {
            spaces.push_back({w[0], w[1], {}, {}, {}, {}});
        } else if (spaces.empty()) {
            Die("a line before the first space: " + line);
        } else if (kind == "lvm" && w.size() == 7) {
            spaces.back().lvm = w;
        } else if (kind == "raid" && w.size() == 4) {
            spaces.back().raids.push_back(w);
        } else if (kind == "volume" && w.size() == 2) {
            spaces.back().volumes.push_back(w);
        } else if (kind == "iscsitrg" && w.size() == 2) {
            spaces.back().luns.push_back(w);
        } else {
            Die("bad line: " + line);
        }
    }
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n";
    for (const Space& s : spaces) {
        int type = TypeOf(s.reference);
        bool vg = !s.lvm.empty();
        o << Tabs(1) << "<space path=\"" << s.path << "\" reference=\"" << s.reference << "\" >\n";
        o << Tabs(2) << "<device>\n";
        if (vg) {
            const auto& l = s.lvm;
            o << Tabs(3) << "<lvm path=\"" << l[0] << "\" uuid=\"" << l[1] << "\" designed_pv_counts=\"" << l[2]
              << "\" status=\"" << l[3] << "\" total_size=\"" << l[4] << "\" free_size=\"" << l[5] << "\" pe_size=\""
              << l[6] << "\">\n";
            o << Tabs(4) << "<raids>\n";
            for (const auto& r : s.raids) {
                Raid(o, 5, r);
            }
            o << Tabs(4) << "</raids>\n" << Tabs(3) << "</lvm>\n";
        } else if (!s.raids.empty()) {
            Raid(o, 3, s.raids.front());
        }
        o << Tabs(2) << "</device>\n" << Tabs(2) << "<reference>\n";
        if (!vg && type == 1) {
            Pairs(o, 3, "volume", s.volumes);
        } else if (!vg && type == 2) {
            Pairs(o, 3, "iscsitrg", s.luns);
        } else if (type == 4 || (vg && (type == 1 || type == 2))) {
            o << Tabs(3) << "<volumes>\n";
            Pairs(o, 4, "volume", s.volumes);
            o << Tabs(3) << "</volumes>\n";
            if (type != 1) {
                o << Tabs(3) << "<iscsitrgs>\n";
                Pairs(o, 4, "iscsitrg", s.luns);
                o << Tabs(3) << "</iscsitrgs>\n";
            }
        }
        o << Tabs(2) << "</reference>\n" << Tabs(1) << "</space>\n";
    }
    o << "</spaces>\n";
    FILE* fp = fopen(file, "w");
    if (fp == nullptr) {
        Die(std::string("cannot write ") + file);
    }
    std::string text = o.str();
    if (fwrite(text.data(), 1, text.size(), fp) != text.size() || fclose(fp) != 0) {
        Die(std::string("cannot write ") + file);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "block") == 0) {
        return Block(argv[2], argc - 3, argv + 3);
    }
    if (argc == 3 && strcmp(argv[1], "map") == 0) {
        return Map(argv[2]);
    }
    Die("usage: qvx-space block DEV [KEY=VALUE...] | qvx-space map FILE");
}
