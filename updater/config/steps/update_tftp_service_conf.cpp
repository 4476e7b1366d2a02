/*
 * Registers TFTP as a system service definition. UpdateTftpServiceConf first makes sure the system
 * definition directory exists, then hands Register two empty lists. Register composes one UDP port
 * entry for port 69 into the port list and one section named TFTP, pointing at that list, into the
 * section list. It then writes the section into tenv_tftpsys.sc and asks for a firewall reload.
 * Register never frees either list; the caller frees both whatever Register returns.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "services/service_conf.h"
#include "services/service_conf_set.h"
#include "updater/config.h"

namespace {

constexpr char kFileName[] = "tenv_tftpsys.sc";

// Writes the TFTP section into its definition file; the lists stay the
// caller's. 0 or -1.
int Register(TENV_SERVICE_CONF_PORT** ppPorts, TENV_SERVICE_CONF_SECTION** ppSections)
{
    TENV_SERVICE_CONF_PORT port{};
    port.direction = 1;
    port.kind = 0;
    // Only first is set, so the entry names the single port 69 over UDP.
    port.protocol = TENV_SERVICE_PROTO_UDP;
    port.first = 69;
    if (TENVServicePortInfoCompose(&port, ppPorts) < 0) {
        return -1;
    }
    TENV_SERVICE_CONF_SECTION section{};
    qvx::CopyText(section.szName, "TFTP");
    qvx::CopyText(section.szTitleSection, "firewall");
    qvx::CopyText(section.szTitleKey, "firewall_service_opt_tftp");
    qvx::CopyText(section.szTitle, "TFTP");
    qvx::CopyText(section.szDescSection, "firewall");
    qvx::CopyText(section.szDescKey, "firewall_service_desc_tftp");
    qvx::CopyText(section.szDesc, "TFTP");
    section.bPortForward = 1;
    // The section refers into the port list, so that list stays alive until after the write below.
    // Both lists are freed only once Register returns.
    section.pDstPorts = *ppPorts;
    if (TENVServiceSectionInfoCompose(&section, ppSections) < 0) {
        return -1;
    }
    TENV_SERVICE_CONF_SET_INFO request{};
    request.action = TENV_SERVICE_CONF_WRITE;
    request.reloadFlags = TENV_SERVICE_CONF_RELOAD_FIREWALL;
    // The same name goes into the file name and the service id: the definition file is
    // tenv_tftpsys.sc, and its service is TFTP.
    request.writeMode = 1;
    request.checkMask = TENV_SERVICE_CONF_CHECK_SERVICE;
    qvx::CopyText(request.szFileName, kFileName);
    qvx::CopyText(request.szServiceId, "TFTP");
    request.directory = TENV_SERVICE_CONF_SYSTEM;
    if (TENVServiceConfSectionSet(&request, *ppSections) < 0) {
        TLIBC_LOG_ERR("set section fail! (%s, %s)\n", kFileName, strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace

int UpdateTftpServiceConf(void)
{
    static const char kDir[] = TENV_SERVICE_CONF_DIR_SYSTEM "/";
    struct stat st {};
    // Only root may add service definitions: they become firewall and router
    // rules.
    if (stat(kDir, &st) != 0 && mkdir(kDir, 0755) != 0) {
        // A failed mkdir is only logged, and the step still goes on to Register.
        TLIBC_LOG_ERR("failed to mkdir %s", kDir);
    }
    TENV_SERVICE_CONF_PORT* ports = nullptr;
    TENV_SERVICE_CONF_SECTION* sections = nullptr;
    const int ret = Register(&ports, &sections);
    TENVServiceSectionInfoFree(sections);
    TENVServicePortInfoFree(ports);
    return ret;
}
