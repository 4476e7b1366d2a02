#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "qvx/rewrite.h"
#include "qvx/set_keys.h"
#include "qvx/store_lock.h"
#include "services/network.h"

namespace {

constexpr const char* kIfcfg = "/etc/sysconfig/network-scripts/ifcfg-";

bool Put(qvx::SzHash& hash, const char* key, const char* value)
{
    return TLIBCSzHashSetValue(hash.addr(), key, value) >= 0;
}

// The start-up scripts fall back on "<path>.saved" when the new file fails
// them: it becomes a whole copy of the file as it stands, or stays as it
// was. 0, or -1 with the code (0x0B00 when the copy cannot be written).
int SavedCopyMake(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    // Read as the readers of the file read it: never waiting on a FIFO.
    qvx::conf::FileLines lines;
    if (!lines.Open(path.c_str())) {
        return -1;
    }
    const int ret = qvx::ReplaceFile((path + ".saved").c_str(), [&lines](qvx::FileSink& out) {
        while (lines.Next()) {
            out.Write(lines.view());
        }
        return !lines.Failed() || (TLIBC_ERR_SET(TLIBC_ERR_READ), false);
    });
    if (ret != 0) {
        TLIBC_LOG_ERR("copy %s failed", path.c_str());
    }
    return ret;
}

}  // namespace

int TENVNetBridgeConfigSet(const TENV_NET_IP_CONF* pIp, const TENV_NET_IF_CONF* pIf)
{
    if (pIf == nullptr) {
        TLIBC_LOG_ERR("Wrong Parameter.");
        return -1;
    }
    // The names become a file name and values the start-up scripts read.
    std::string name(pIf->ifname, strnlen(pIf->ifname, sizeof(pIf->ifname)));
    std::string peer(pIf->peer, strnlen(pIf->peer, sizeof(pIf->peer)));
    bool needsPeer = pIf->kind >= TENV_NET_IF_BRIDGE && pIf->kind <= TENV_NET_IF_BRIDGE_MEMBER;
    if (!qvx::services::NetNameIsValid(name.c_str()) || (needsPeer && !qvx::services::NetNameIsValid(peer.c_str()))) {
        TLIBC_LOG_ERR("Wrong Parameter.");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzHash set(TLIBCSzHashAlloc(512));
    qvx::SzHash remove(TLIBCSzHashAlloc(512));
    if (!set || !remove) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    bool ok = Put(set, "DEVICE", name.c_str());
    switch (pIf->kind) {
    case TENV_NET_IF_PLAIN:
        ok = ok && Put(remove, "TYPE", "1") && Put(remove, "PRIMARY", "1") && Put(remove, "BRIDGE", "1");
        break;
    case TENV_NET_IF_BRIDGE:
    case TENV_NET_IF_BRIDGE_LAN:
        ok = ok && Put(set, "TYPE", "bridge") && Put(set, "PRIMARY", peer.c_str()) && Put(remove, "BRIDGE", "1");
        break;
    case TENV_NET_IF_BRIDGE_MEMBER:
        ok = ok && Put(set, "BRIDGE", peer.c_str()) && Put(remove, "TYPE", "1") && Put(remove, "PRIMARY", "1");
        break;
    default:
        TLIBC_LOG_ERR("Failed to set bridge config with wrong type.");
        return -1;
    }
    ok = ok && (pIf->kind == TENV_NET_IF_BRIDGE_LAN ? Put(set, "LOCAL_LAN", "yes") : Put(remove, "LOCAL_LAN", "1"));
    if (pIp != nullptr) {
        ok = ok && Put(set, "ONBOOT", pIp->onBoot ? "yes" : "no");
        if (pIp->isStatic) {
            std::string addr(pIp->address, strnlen(pIp->address, sizeof(pIp->address)));
            std::string mask(pIp->netmask, strnlen(pIp->netmask, sizeof(pIp->netmask)));
            // The start-up scripts read the file through a shell: only the
            // text of an address goes in.
            if (NETIIpFamilyGet(addr.c_str()) != AF_INET || NETIIpFamilyGet(mask.c_str()) != AF_INET) {
                TLIBC_LOG_ERR("Wrong Parameter.");
                return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
            }
            ok = ok && Put(set, "IPADDR", addr.c_str()) && Put(set, "NETMASK", mask.c_str()) &&
                 Put(set, "BOOTPROTO", "static");
        } else {
            ok = ok && Put(set, "BOOTPROTO", "dhcp") && Put(remove, "IPADDR", "1") && Put(remove, "NETMASK", "1");
        }
    }
    if (!ok) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    const std::string path = kIfcfg + name;
    // From the read through the saved copy and the write: another writer's
    // change made in between would be written back over.
    qvx::StoreLock lock(("ifcfg-" + name).c_str());
    if (!lock.ok() || SavedCopyMake(path) != 0) {
        return -1;
    }
    // The start-up scripts read the file through a shell, which takes the
    // last line of a key: no older line of a key written or removed stays.
    if (qvx::conf::SetKeysOnce(path.c_str(), set.get(), remove.get(), "%s=%s\n") < 0) {
        return -1;
    }
    return 0;
}
