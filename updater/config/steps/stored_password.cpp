#include "config/steps/stored_password.h"

#include <cstring>
#include <optional>
#include <vector>

#include "config/steps/settings_hold.h"
#include "core/conf.h"
#include "core/encoding.h"
#include "core/err.h"
#include "core/info.h"
#include "qvx/raii.h"
#include "section_pairs.h"

namespace qvx::updater {

namespace {

// The marker's value: the value beside it is in the current form.
constexpr char kCurrentForm[] = "2";

bool Get(const StoredPassword& w, const char* key, char* buf, int size)
{
    if (w.section == nullptr) {
        return TLIBCFileGetKeyValue(w.file, key, buf, size, 0) > 0;
    }
    return TLIBCFileGetSectionValue(w.file, w.section, key, buf, size) == 0 && buf[0] != '\0';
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

int ReencipherStoredPassword(const StoredPassword& w)
{
    // Every writer of the settings file holds its lock from its read through
    // its write; another file of a stored password has no lock of its own.
    std::optional<SettingsHold> settings;
    if (w.section == nullptr && strcmp(w.file, TLIBC_INFO_FILE) == 0) {
        settings.emplace(w.step);
        if (!settings->ok()) {
            return -1;
        }
    }
    std::vector<char> value(static_cast<size_t>(w.size));
    if (!Get(w, w.key, value.data(), w.size)) {
        return 0;
    }
    const std::string marker = FormMarker(w.key);
    char form[8] = "";
    if (Get(w, marker.c_str(), form, sizeof(form)) && strcmp(form, kCurrentForm) == 0) {
        return 0;
    }
    size_t len = strlen(value.data());
    std::vector<unsigned char> decoded(len + 1);
    int count = static_cast<int>(decoded.size());
    if (TENVEncodingBase64Decode(value.data(), len, decoded.data(), &count) != 1) {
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
    if (!SetMarked(w, settings ? &*settings : nullptr, enciphered.data(), marker)) {
        TLIBC_LOG_ERR("TLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}

}  // namespace qvx::updater
