/*
 * Parses one service definition file into a TENV_SERVICE_CONF node. TENVServiceConfGet lists the
 * file's sections, reads "[global]" through GlobalRead and passes every other validly named
 * section to TENVServiceConfSectionGet, which chains it onto the node. The node is put at the head
 * of the caller's list only when at least one service section was read. TENVServiceConfFree
 * releases a whole chain together with its sections.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

// Accepts a non-empty name made only of letters, digits, '-', '.' and '_'; for example "web-ui.v2"
// passes and "my svc" fails on the space.
static bool SectionNameValid(const char* name)
{
    if (name[0] == '\0') {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!(isalnum(c) || c == '-' || c == '.' || c == '_')) {
            return false;
        }
    }
    return true;
}

// "version", "support_key" and "run_key" of "[global]"; a read failure is
// only logged.
static void GlobalRead(const char* szPath, TENV_SERVICE_CONF* pConf)
{
    qvx::SzHash pairs(512);
    // A failed hash allocation gives n = -1 and takes the same logged return as a failed read.
    int n = pairs ? TLIBCFileGetSection(szPath, "global", pairs.addr()) : -1;
    if (n < 1) {
        SERVICE_LOG_ERRSTATE(
            "Failed to TLIBCFileGetSection, file: %s, section name: global, nHashRecords: %d, tenverr=", szPath, n);
        return;
    }
    if (const char* version = TLIBCSzHashGetValue(pairs.get(), "version")) {
        // Read in base 10; text with no leading digits gives 0.
        pConf->version = static_cast<int>(strtol(version, nullptr, 10));
    }
    if (const char* key = TLIBCSzHashGetValue(pairs.get(), "support_key")) {
        qvx::services::CopyText(pConf->szSupportKey, key);
    }
    if (const char* key = TLIBCSzHashGetValue(pairs.get(), "run_key")) {
        qvx::services::CopyText(pConf->szRunKey, key);
    }
}

int TENVServiceConfGet(const char* szPath, TENV_SERVICE_CONF** ppList)
{
    TLIBC_CHECK_ARG(szPath != nullptr && ppList != nullptr, -1);
    qvx::SzList names(512);
    int nSections = names ? TLIBCFileEnumSection(szPath, names.addr()) : -1;
    if (nSections < 1) {
        SERVICE_LOG_ERRSTATE("Failed to TLIBCFileEnumSection %s(ret: %d) or 0 section, tenverr=", szPath, nSections);
        return -1;
    }
    // A file whose only section is "[global]" defines no service and is rejected.
    if (nSections == 1 && strcmp(TLIBCSzListGet(names.get(), 0), "global") == 0) {
        SERVICE_LOG_ERRSTATE(
            "Configure file format error! (file: %s) Only [global] section, you should add at least "
            "one service section in the file. tenverr=",
            szPath);
        return -1;
    }
    // calloc zeroes the node, so pSections and next start null and both key texts start empty.
    auto* conf = static_cast<TENV_SERVICE_CONF*>(calloc(1, sizeof(TENV_SERVICE_CONF)));
    if (conf == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        SERVICE_LOG_ERRSTATE("Failed to allocate for service, tenverr=");
        return -1;
    }
    // The default version when "[global]" has no "version" key.
    conf->version = 1;
    int nRead = 0;
    for (int i = 0; i < nSections; ++i) {
        const char* name = TLIBCSzListGet(names.get(), i);
        if (!SectionNameValid(name)) {
            // Only an empty name sets the bad-parameter code; other bad names are logged and
            // skipped with the error state left as it was.
            if (name[0] == '\0') {
                TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            }
            SERVICE_LOG_ERRSTATE(
                "Section name format error (File: %s, Section Name: [%s])! It can not be empty, and "
                "just can composed of a~z, 0~9, `-`, '_', tenverr=",
                szPath, name);
            continue;
        }
        if (strcmp(name, "global") == 0) {
            GlobalRead(szPath, conf);
        } else if (TENVServiceConfSectionGet(szPath, name, &conf->pSections) == 0) {
            ++nRead;
        }
    }
    // nRead counts service sections only, so "[global]" plus sections that all failed still fails.
    if (nRead == 0) {
        SERVICE_LOG_ERRSTATE("Get service section fail. (file: %s), tenverr=", szPath);
        // conf->next is still null here, so only this node and its sections are freed.
        TENVServiceConfFree(conf);
        return -1;
    }
    conf->next = *ppList;
    *ppList = conf;
    return 0;
}

void TENVServiceConfFree(TENV_SERVICE_CONF* pList)
{
    while (pList != nullptr) {
        // next is taken before the node is freed.
        TENV_SERVICE_CONF* next = pList->next;
        TENVServiceSectionInfoFree(pList->pSections);
        free(pList);
        pList = next;
    }
}
