// The staging family: Begin, Commit and Abort over the same selection.
#include <unistd.h>

#include <string>
#include <vector>

#include "core/err.h"
#include "services/firewall.h"
#include "services/service_conf_set.h"
#include "services/vhost.h"

namespace {

struct Item {
    std::string path;
    std::string twin;
};

// The items the request selects, in staging order; false for a request that
// selects none or a services directory without a directory bit.
bool ItemsSelect(const TENV_SERVICE_CONF_SET_INFO* pInfo, std::vector<Item>* pItems)
{
    if (pInfo == nullptr || (pInfo->checkMask & 0xF) == 0 ||
        ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_SERVICE) != 0 && (pInfo->directory & 0x3) == 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Invalid Argument!!");
        return false;
    }
    std::vector<std::string> paths;
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_SERVICE) != 0) {
        // Both directory bits select neither directory.
        if (pInfo->directory == TENV_SERVICE_CONF_SYSTEM) {
            paths.emplace_back(TENV_SERVICE_CONF_DIR_SYSTEM);
        } else if (pInfo->directory == TENV_SERVICE_CONF_PACKAGE) {
            paths.emplace_back(TENV_SERVICE_CONF_DIR_PACKAGE);
        }
    }
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_FIREWALL) != 0) {
        paths.emplace_back(TENV_FW_RULE_DIR);
    }
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_ROUTER) != 0) {
        paths.emplace_back(TENVPortForwardConfPathGet());
    }
    const std::string suffix = ".tmp." + std::to_string(getpid());
    for (std::string& path : paths) {
        std::string twin = path + suffix;
        pItems->push_back({std::move(path), std::move(twin)});
    }
    return true;
}

}  // namespace

int TENVServiceConfBegin(const TENV_SERVICE_CONF_SET_INFO* pInfo)
{
    std::vector<Item> items;
    if (!ItemsSelect(pInfo, &items)) {
        return -1;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (SERVICEIPathCopy(items[i].path.c_str(), items[i].twin.c_str(), 0) < 0) {
            // The first failure is the one reported; the clean-up only logs.
            for (size_t j = 0; j <= i; ++j) {
                SERVICEIPathRemove(items[j].twin.c_str());
            }
            return -1;
        }
    }
    return 0;
}

int TENVServiceConfCommit(const TENV_SERVICE_CONF_SET_INFO* pInfo)
{
    std::vector<Item> items;
    if (!ItemsSelect(pInfo, &items)) {
        return -1;
    }
    for (const Item& item : items) {
        if (SERVICEIPathCopy(item.twin.c_str(), item.path.c_str(), 1) < 0) {
            return -1;
        }
    }
    return 0;
}

int TENVServiceConfAbort(const TENV_SERVICE_CONF_SET_INFO* pInfo)
{
    std::vector<Item> items;
    if (!ItemsSelect(pInfo, &items)) {
        return -1;
    }
    int ret = 0;
    for (const Item& item : items) {
        if (SERVICEIPathRemove(item.twin.c_str()) < 0) {
            ret = -1;
        }
    }
    return ret;
}
