// The name-service switch and the domain's small files, damaged or planted:
// "/etc/nsswitch.conf" edited for a source, and the readers of the share
// configuration's [global] keys, "workgroup", "domain_info", "kdc_ip" and
// "pdc_ip". An added source stands on its database's line, adding it again
// changes nothing, no other line changes; every answer is terminated inside
// the caller's buffer.
#include <string>
#include <vector>

#include "core/conf.h"
#include "fuzz_input.h"
#include "shares/ldap.h"
#include "shares/win.h"

namespace {

// The lines of a text, the first one that starts with prefix left out.
std::vector<std::string> LinesBut(std::string_view text, const std::string& prefix)
{
    std::vector<std::string> out;
    bool skipped = false;
    qvxfuzz::ForEachLine(text, [&](std::string_view line) {
        // Only the first line with the prefix is dropped, so a second line for the same database
        // still counts as another line and must stay unchanged.
        if (!skipped && line.starts_with(prefix)) {
            skipped = true;
        } else {
            out.emplace_back(line);
        }
    });
    return out;
}

// Decodes op bit by bit: op 13 gives 13 % 3 = 1, so "shadow", and bits 2 and 3 are both set, so
// "ldap" is added. A call that returns nonzero is not checked further.
void NssSwitch(int op, std::string_view before)
{
    static const char* const kDatabases[] = {"passwd", "shadow", "group"};
    static const char* const kSources[] = {"winbind", "ldap"};
    const char* database = kDatabases[op % 3];
    const char* source = kSources[(op >> 2) & 1];
    const int add = (op >> 3) & 1;
    qvxfuzz::WriteFile(TENV_NSSWITCH_CONF, before);
    if (TENVLdapNssSet(database, source, add) != 0) {
        return;
    }
    const std::string after = qvxfuzz::ReadFile(TENV_NSSWITCH_CONF);
    const std::string prefix = std::string(database) + ":";
    // Both texts lose their first line for this database, so any other difference means another
    // line was touched. This check holds for removing a source as well as adding one.
    if (LinesBut(after, prefix) != LinesBut(before, prefix)) {
        qvxfuzz::Fail("a line of another database changed");
    }
    if (!add) {
        return;
    }
    qvxfuzz::Room line(1024);
    if (TLIBCFileGetLine(TENV_NSSWITCH_CONF, prefix.c_str(), line.data(), line.size(), TLIBC_FILE_PREFIX) <= 0 ||
        TLIBCFileLineMatch(line.data(), source, 0) != 1) {
        qvxfuzz::Fail("the source added is not on its line");
    }
    // Adding again must be a no-op: the file must stay byte for byte what the first add left.
    if (TENVLdapNssSet(database, source, 1) != 0 || qvxfuzz::ReadFile(TENV_NSSWITCH_CONF) != after) {
        qvxfuzz::Fail("adding a source that is on its line changed the file");
    }
}

// cb runs from 1 to 64, so every reader is handed buffers as small as one byte; a reader that
// reports success must still end its answer with a NUL inside that room.
void DomainFiles(int cb)
{
    qvxfuzz::Room buf(static_cast<size_t>(cb));
    int domain = -1;
    if (WINIQuery1(buf.data(), buf.size(), &domain, nullptr) == 0) {
        qvxfuzz::RequireTerminated(buf, "the realm or workgroup without its NUL");
        // The domain flag is checked only when the query succeeds.
        if (domain != 0 && domain != 1) {
            qvxfuzz::Fail("a domain flag neither 0 nor 1");
        }
    }
    TENVWinIsADS();
    qvxfuzz::Room workgroup(static_cast<size_t>(cb));
    if (TENVWinWorkgroupGet(workgroup.data(), workgroup.size()) == 0) {
        qvxfuzz::RequireTerminated(workgroup, "the workgroup without its NUL");
    }
    qvxfuzz::Room ads(static_cast<size_t>(cb));
    if (WINIReadADSWorkgroup(ads.data(), ads.size()) == 0) {
        qvxfuzz::RequireTerminated(ads, "the workgroup file's name without its NUL");
    }
    qvxfuzz::Room info(static_cast<size_t>(cb));
    if (TENVWinDomainInfoGet("ads:dc_name", info.data(), info.size()) > 0) {
        qvxfuzz::RequireTerminated(info, "a domain_info value without its NUL");
    }
    qvxfuzz::Room dc(static_cast<size_t>(cb));
    if (TENVWinDomainInfoIsFresh("ads:dc_name", "ads:mtime", dc.data(), dc.size()) > 0) {
        qvxfuzz::RequireTerminated(dc, "a fresh controller without its NUL");
    }
    qvxfuzz::Room kdc(static_cast<size_t>(cb));
    if (TENVWinIGetKDCIP(kdc.data(), kdc.size()) == 1) {
        qvxfuzz::RequireTerminated(kdc, "the KDC list without its NUL");
    }
    // This call takes no size, so the room is a fixed 16 bytes rather than cb.
    qvxfuzz::Room pdc(16);
    if (TENVWinGetPDCIP(pdc.data()) == 1) {
        qvxfuzz::RequireTerminated(pdc, "the PDC address without its NUL");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    // The whole byte is kept; NssSwitch takes the database, source and add-or-remove from separate
    // bits of it.
    const int op = in.Byte();
    const int cb = in.Byte() % 64 + 1;
    // The switch text is read now but written only inside NssSwitch, after the domain files are in
    // place.
    const std::string nss = in.Text(4096);
    qvxfuzz::WriteFile(TENV_SMB_CONF, in.Text(4096));
    qvxfuzz::WriteFile(TENV_WIN_WORKGROUP_FILE, in.Text(512));
    qvxfuzz::WriteFile(TENV_WIN_DOMAIN_INFO_FILE, in.Text(1024));
    qvxfuzz::WriteFile(TENV_WIN_KDC_IP_FILE, in.Text(1024));
    // The PDC file takes whatever input is left. Reordering these reads changes which bytes of a
    // saved input land in which file.
    qvxfuzz::WriteFile(TENV_WIN_PDC_IP_FILE, in.Rest());
    NssSwitch(op, nss);
    DomainFiles(cb);
    return 0;
}
