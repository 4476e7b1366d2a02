// The built-in firewall services and the port getters of the rows whose
// ports come from the settings.
#include <cstdio>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/szlist.h"
#include "services/firewall.h"
#include "services/ftp.h"

namespace {

// These short names are used in the table's side definitions. kTcp | kUdp marks a side that uses
// both protocols, as in the nfs row.
constexpr int kTcp = TENV_SERVICE_PROTO_TCP;
constexpr int kUdp = TENV_SERVICE_PROTO_UDP;

// A setting of "/etc/tenvinfo.conf" into a 16-byte buffer: its length + 1,
// 0 when absent or empty, -1 on a read error.
int SettingGet(const char* szKey, char (&value)[16])
{
    value[0] = '\0';
    return TLIBCFileGetKeyValue(TLIBC_INFO_FILE, szKey, value, sizeof(value), 0);
}

// Any negative push result becomes -1 and every other result becomes 0. This is the getter
// contract that BuiltinSideFill tests with < 0.
int Push(TLIBSZLIST** ppList, const char* szPort) { return TLIBCSzListPush(ppList, szPort) < 0 ? -1 : 0; }

// The management port or its secure form: the setting, or "5000".
int AdminPortGet(TLIBSZLIST** ppList, const char* szKey)
{
    if (ppList == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    char value[16];
    // A read error is logged but returns 0 with nothing pushed. BuiltinSideFill then sees an empty
    // list and drops the service without failing the enumeration.
    int got = SettingGet(szKey, value);
    if (got < 0) {
        TLIBC_LOG_ERR("Failed to get val of '%s', errno=0x%X", szKey, TLIBCErrGet());
        return 0;
    }
    // An absent or empty setting falls back on "5000".
    return Push(ppList, got > 0 ? value : "5000");
}

// Both management getters share AdminPortGet and differ only in the setting they read.
int KvrPortGet(TLIBSZLIST** ppList) { return AdminPortGet(ppList, "admin_port"); }
int KvrHttpsPortGet(TLIBSZLIST** ppList) { return AdminPortGet(ppList, "secure_admin_port"); }

// A port that only counts while its switch reads "yes" (absent counts as
// "yes"); an absent port leaves the list empty.
int SwitchedPortGet(TLIBSZLIST** ppList, const char* szSwitch, const char* szKey, int failRet)
{
    if (ppList == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // A switch that is not "yes" returns 0 with an empty list, so the service is dropped.
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, szSwitch, "yes", 1) != 1) {
        return 0;
    }
    char value[16];
    int got = SettingGet(szKey, value);
    if (got < 0) {
        TLIBC_LOG_ERR("Failed to get val of '%s', errno=0x%X", szKey, TLIBCErrGet());
        // failRet decides what a read error returns. HttpExtraPortGet passes 0, so the service is
        // dropped with this log only. The WebDav getters pass -1, which also makes BuiltinSideFill
        // log an enum failure before dropping the service.
        return failRet;
    }
    // An absent or empty port setting pushes nothing, so the service is dropped.
    return got > 0 ? Push(ppList, value) : 0;
}

int HttpExtraPortGet(TLIBSZLIST** ppList) { return SwitchedPortGet(ppList, "addport", "httpport", 0); }
int WebDavPortGet(TLIBSZLIST** ppList) { return SwitchedPortGet(ppList, "runWebDav", "WebDavPort", -1); }
int WebDavsPortGet(TLIBSZLIST** ppList) { return SwitchedPortGet(ppList, "runWebDavHTTPS", "secure_WebDavPort", -1); }

// The FTP port and, when both ends are set, the passive range; a read error
// leaves the list empty, so the service is dropped.
int FtpPortGet(TLIBSZLIST** ppList)
{
    if (ppList == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    char port[16];
    int got = SettingGet("ftpport", port);
    if (got < 0) {
        TLIBC_LOG_ERR("Failed to get val of '%s', errno=0x%X", "ftpport", TLIBCErrGet());
        // A failed read of the FTP port leaves the list empty, so the row is dropped.
        return 0;
    }
    char low[16];
    char high[16];
    int gotLow = SettingGet("ftplowport", low);
    // The high end is read only when the low end was read without error. Otherwise -1 stands in
    // for its result.
    int gotHigh = gotLow < 0 ? -1 : SettingGet("ftphighport", high);
    if (gotLow < 0 || gotHigh < 0) {
        TLIBC_LOG_ERR("Failed to get val of 'ftp low/high port', errno=0x%X", TLIBCErrGet());
        return 0;
    }
    char range[32] = {};
    // A range is added only when both ends are set. With one end missing, the list holds just the
    // control port.
    if (gotLow > 0 && gotHigh > 0) {
        int pasv[2];
        // Two nonzero ends are joined as they are written, as in "50000-50100". If either end is
        // "0", the default range from the model's service count is used instead.
        if (strcmp(low, "0") != 0 && strcmp(high, "0") != 0) {
            snprintf(range, sizeof(range), "%s-%s", low, high);
        } else if (TENVFtpDefaultPasvPortGet(pasv) == 0) {
            snprintf(range, sizeof(range), "%d-%d", pasv[0], pasv[1]);
        } else {
            // When the default range cannot be read, the -1 makes BuiltinSideFill log the failure
            // and drop the ftp row.
            return -1;
        }
    }
    // The control port is pushed first, and "21" is used when it is unset. A range follows it,
    // giving for example "21" then "55536-55543".
    if (Push(ppList, got > 0 ? port : "21") < 0 || (range[0] != '\0' && Push(ppList, range) < 0)) {
        return -1;
    }
    return 0;
}

int FixedRangeGet(TLIBSZLIST** ppList, int first, int last)
{
    if (ppList == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    char range[32];
    // For example, 55900 and 55910 give the single item "55900-55910", which is pushed as one
    // range entry.
    snprintf(range, sizeof(range), "%d-%d", first, last);
    return Push(ppList, range);
}

int IpCamPortGet(TLIBSZLIST** ppList) { return FixedRangeGet(ppList, 55900, 55910); }
int MfpPortGet(TLIBSZLIST** ppList) { return FixedRangeGet(ppList, 3240, 3259); }

// kNoSide has its first field, the present flag, at 0, so BuiltinMake skips that side and it stays
// zeroed.
constexpr TENV_FW_SERVICE_SIDE_DEF kNoSide = {0, 0, nullptr, nullptr};

// Fixed port text goes through FIREWALLIPortsParse, so it may hold only comma-separated plain port
// numbers. A range such as "1-2" would be rejected.
constexpr TENV_FW_SERVICE_SIDE_DEF Fixed(int protocol, const char* ports) { return {1, protocol, ports, nullptr}; }
// A getter side is read at each enumeration, so it follows the current settings and can leave the
// service out.
constexpr TENV_FW_SERVICE_SIDE_DEF Got(int protocol, TENV_FW_PORT_GETTER getter)
{
    return {1, protocol, nullptr, getter};
}

}  // namespace

// Rows 21 and 22 hold an "opt" id as description and a "desc" id as title:
// the string tables are keyed that way.
const TENV_FW_SERVICE_DEF g_tenvFwServiceTable[] = {
    {"telnet", nullptr, 1, 1, "firewall", "firewall_service_desc_telnet", "firewall", "firewall_service_opt_telnet",
     kNoSide, Fixed(kTcp, "23")},
    {"ssh", nullptr, 1, 1, "firewall", "firewall_service_desc_ssh", "firewall", "firewall_service_opt_ssh", kNoSide,
     Fixed(kTcp, "22")},
    {"kvr", nullptr, 1, 1, "firewall", "firewall_service_desc_qvx_http", "firewall", "firewall_service_opt_qvx_http",
     kNoSide, Got(kTcp, KvrPortGet)},
    {"kvr_https", nullptr, 1, 1, "firewall", "firewall_service_desc_qvx_https", "firewall",
     "firewall_service_opt_qvx_https", kNoSide, Got(kTcp, KvrHttpsPortGet)},
    {"mysql", "supportmysql", 1, 0, "firewall", "firewall_service_desc_mysql", "firewall", "firewall_service_opt_mysql",
     kNoSide, Fixed(kTcp, "3306")},
    {"netbkp", "netbkp", 1, 1, "firewall", "firewall_service_desc_netbkp", "firewall", "firewall_service_opt_netbkp",
     kNoSide, Fixed(kTcp, "873")},
    {"ups_server", "supportups", 1, 0, "firewall", "firewall_service_desc_ups", "tree", "leaf_ups", kNoSide,
     Fixed(kTcp, "3493")},
    {"findhostd", nullptr, 1, 0, "firewall", "firewall_service_desc_findhostd", "firewall",
     "firewall_service_opt_findhostd", kNoSide, Fixed(kUdp, "1234,9997,9998,9999")},
    {"http", nullptr, 1, 1, "firewall", "firewall_service_desc_http", "firewall", "firewall_service_opt_http", kNoSide,
     Fixed(kTcp, "80")},
    {"https", nullptr, 1, 1, "firewall", "firewall_service_desc_http", "firewall", "firewall_service_opt_https",
     kNoSide, Fixed(kTcp, "443")},
    {"http_extra", nullptr, 1, 1, "firewall", "firewall_service_desc_http", "firewall",
     "firewall_service_opt_http_extra", kNoSide, Got(kTcp, HttpExtraPortGet)},
    {"webdav_http", nullptr, 1, 1, "tree", "leaf_webdav", "tree", "leaf_webdav", kNoSide, Got(kTcp, WebDavPortGet)},
    {"webdavs_https", nullptr, 1, 1, "tree", "leaf_webdav", "firewall", "firewall_service_opt_https", kNoSide,
     Got(kTcp, WebDavsPortGet)},
    {"nfs", "supportNFS", 1, 1, "firewall", "firewall_service_desc_nfs", "tree", "leaf_nfs", kNoSide,
     Fixed(kTcp | kUdp, "111,2049,892")},
    {"cifs", nullptr, 1, 1, "firewall", "firewall_service_desc_smb", "firewall", "firewall_service_opt_smb",
     Fixed(kUdp, "137"), Fixed(kTcp, "137,138,139,445")},
    {"afp", nullptr, 1, 1, "firewall", "firewall_service_desc_afp", "network", "apple_subject", kNoSide,
     Fixed(kTcp, "548")},
    {"ftp", nullptr, 1, 1, "firewall", "firewall_service_desc_ftp", "tree", "leaf_ftp", kNoSide, Got(kTcp, FtpPortGet)},
    {"snmp", nullptr, 1, 0, "firewall", "firewall_service_desc_snmp", "tree", "leaf_snmp", kNoSide, Fixed(kUdp, "161")},
    {"surveillance_ipcam", nullptr, 1, 0, "firewall", "firewall_service_desc_upnp_msearch", "firewall",
     "firewall_service_opt_upnp_msearch", kNoSide, Got(kUdp, IpCamPortGet)},
    {"mfp", "supportMFP", 1, 0, "firewall", "firewall_service_desc_mfp", "firewall", "firewall_service_opt_mfp",
     kNoSide, Got(kTcp, MfpPortGet)},
    {"iscsitrg", "support_iscsi_target", 1, 1, "tree", "leaf_iscsitrg", "tree", "leaf_iscsitrg", kNoSide,
     Fixed(kTcp, "3260")},
    {"bonjour", nullptr, 1, 0, "firewall", "firewall_service_opt_bonjour", "firewall", "firewall_service_desc_bonjour",
     kNoSide, Fixed(kUdp, "5353")},
    {"pm84", "ch_pm", 1, 0, "firewall", "firewall_service_opt_pm84", "firewall", "firewall_service_desc_pm84", kNoSide,
     Fixed(kUdp, "19999")},
    {"lpr", nullptr, 1, 0, "firewall", "firewall_service_desc_lpr", "firewall", "firewall_service_opt_lpr", kNoSide,
     Fixed(kTcp, "515")},
    {"ipp", nullptr, 1, 0, "firewall", "firewall_service_desc_ipp", "firewall", "firewall_service_opt_ipp", kNoSide,
     Fixed(kTcp, "631")},
    {nullptr, nullptr, 0, 0, "", "", "", "", kNoSide, kNoSide},
};
