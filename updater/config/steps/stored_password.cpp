#include "config/steps/stored_password.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "config/steps/settings_hold.h"
#include "core/conf.h"
#include "core/encoding.h"
#include "core/err.h"
#include "core/info.h"
#include "qvx/config_tables.h"
#include "qvx/raii.h"
#include "section_pairs.h"

namespace qvx::updater {

namespace {

// The marker's value: the value beside it is in the current form.
constexpr char kCurrentForm[] = "2";

bool Missing(const char* file)
{
    struct stat st;
    return lstat(file, &st) != 0 && errno == ENOENT;
}

// The stored value and its own mark, each read whole: 1, 0 when there is no
// value (no file, section or key, or an empty value), -1 (logged) when the
// store cannot be read.
int ReadValue(const StoredPassword& w, const std::string& marker, std::string* value, std::string* mark)
{
    mark->clear();
    if (w.section == nullptr) {
        const int r = ReadStoredValue(w.file, w.key, value);
        if (r <= 0) {
            return r;
        }
        return ReadStoredValue(w.file, marker.c_str(), mark) < 0 ? -1 : 1;
    }
    if (Missing(w.file)) {
        return 0;
    }
    qvx::SzHash pairs(1024);
    const int n = pairs ? ReadSectionPairs(w.file, w.section, pairs.addr()) : -1;
    if (n < 0) {
        TLIBC_LOG_ERR("failed to read [%s] of %s", w.section, w.file);
        return -1;
    }
    const char* v = n > 0 ? TLIBCSzHashGetValue(pairs.get(), w.key) : nullptr;
    if (v == nullptr || v[0] == '\0') {
        return 0;
    }
    const char* m = TLIBCSzHashGetValue(pairs.get(), marker.c_str());
    *value = v;
    *mark = m != nullptr ? m : "";
    return 1;
}

// The new value and its marker in one write of the file: a run killed
// between two writes would leave the value converted but unmarked, and the
// next run (the first boot) would convert it again into garbage.
bool SetMarked(const StoredPassword& w, const SettingsHold* settings, const char* value, const std::string& marker)
{
    qvx::SzHash pairs(1024);
    if (!pairs) {
        return false;
    }
    if (w.section != nullptr && ReadSectionPairs(w.file, w.section, pairs.addr()) <= 0) {
        return false;
    }
    if (TLIBCSzHashSetValue(pairs.addr(), w.key, value) < 0 ||
        TLIBCSzHashSetValue(pairs.addr(), marker.c_str(), kCurrentForm) < 0) {
        return false;
    }
    if (settings != nullptr) {
        return settings->SetKeys(pairs.get(), nullptr) >= 0;
    }
    if (w.section == nullptr) {
        return TLIBCFileSetKeys(w.file, pairs.get(), nullptr, "%s=\"%s\"\n") >= 0;
    }
    return TLIBCFileSetSection(w.file, w.section, nullptr, pairs.get(), "%s=\"%s\"\n") == 1;
}

// The scrambled-form value in the current enciphered form, written with its
// mark. 0 or -1 (logged).
int Reencipher(const StoredPassword& w, const SettingsHold* settings, const std::string& value,
               const std::string& marker)
{
    std::vector<unsigned char> decoded(value.size() + 1);
    int count = static_cast<int>(decoded.size());
    if (TENVEncodingBase64Decode(value.data(), value.size(), decoded.data(), &count) != 1) {
        TLIBC_LOG_ERR("TENVEncodingBase64Decode failed");
        return -1;
    }
    // A last 0 byte ends the form; a 0 byte before it is a scrambled byte.
    if (count > 0 && decoded[static_cast<size_t>(count) - 1] == 0) {
        --count;
    }
    std::vector<char> plain(static_cast<size_t>(count) + 1);
    int cap = static_cast<int>(plain.size());
    if (TENVBufCrypt(decoded.data(), count, plain.data(), &cap) != 0) {
        return -1;
    }
    std::vector<char> enciphered((static_cast<size_t>(count) + 2) / 3 * 4 + 1);
    if (TLIBCryptSzEncrypt(plain.data(), enciphered.data(), enciphered.size()) == nullptr) {
        TLIBC_LOG_ERR("TLIBCryptSzEncrypt failed");
        return -1;
    }
    if (!SetMarked(w, settings, enciphered.data(), marker)) {
        TLIBC_LOG_ERR("TLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}

}  // namespace

std::string FormMarker(const char* key) { return std::string(key) + "_form"; }

std::string ScrambledForm(const char* text)
{
    size_t len = strlen(text);
    // Zero-filled by the scrambler over its capacity: the byte after the
    // scrambled ones is the 0 the form ends with.
    std::vector<char> scrambled(len + 1);
    int cap = static_cast<int>(scrambled.size());
    if (TENVBufCrypt(text, static_cast<int>(len), scrambled.data(), &cap) != 0) {
        return "";
    }
    std::vector<char> encoded((scrambled.size() + 2) / 3 * 4 + 1);
    TENVEncodingBase64Encode(scrambled.data(), scrambled.size(), encoded.data(), encoded.size(), 0);
    return encoded.data();
}

int ReadStoredValue(const char* file, const char* key, std::string* value)
{
    if (Missing(file)) {
        return 0;
    }
    // The length first, then the value; a value that grew in between is
    // asked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int need = TLIBCFileGetKeyValue(file, key, nullptr, 0, 0);
        if (need <= 0) {
            if (need == 0 || Missing(file)) {
                return 0;
            }
            break;
        }
        std::vector<char> buf(static_cast<size_t>(need));
        const int got = TLIBCFileGetKeyValue(file, key, buf.data(), need, 0);
        if (got > 0) {
            value->assign(buf.data(), static_cast<size_t>(got) - 1);
            return 1;
        }
        if (got == 0) {
            return 0;
        }
        if (TLIBCErrGet() != TLIBC_ERR_BUF_TOO_SMALL) {
            break;
        }
    }
    TLIBC_LOG_ERR("failed to read %s of %s", key, file);
    return -1;
}

int ReencipherStoredPassword(const StoredPassword& w)
{
    // Every writer of the settings file holds its lock from its read through
    // its write; it holds the store's mark too. Another file of a stored
    // password has no lock of its own.
    SettingsHold settings(w.step);
    if (!settings.ok()) {
        return -1;
    }
    const std::string marker = FormMarker(w.key);
    const char* storeMark = w.storeMark != nullptr ? w.storeMark : marker.c_str();
    std::string mark;
    const int marked = ReadStoredValue(TLIBC_INFO_FILE, storeMark, &mark);
    if (marked < 0) {
        return -1;
    }
    if (marked > 0 && mark == kCurrentForm) {
        return 0;
    }
    std::string value;
    const int found = ReadValue(w, marker, &value, &mark);
    if (found < 0) {
        return -1;
    }
    const bool inSettings = w.section == nullptr && strcmp(w.file, TLIBC_INFO_FILE) == 0;
    if (found > 0 && mark != kCurrentForm) {
        if (Reencipher(w, inSettings ? &settings : nullptr, value, marker) != 0) {
            return -1;
        }
        if (w.storeMark == nullptr) {
            return 0;  // the value's mark is the store's
        }
    }
    if (ConfigBootRun() && settings.Set(storeMark, kCurrentForm) < 0) {
        TLIBC_LOG_ERR("TLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}

}  // namespace qvx::updater
