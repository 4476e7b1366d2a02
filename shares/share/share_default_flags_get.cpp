/*
 * Works out a share's default flags: ACL when USB volumes are supported, service when the name has
 * a service id, and media index when the name matches a listed media folder regardless of case.
 */
#include <strings.h>

#include <cstring>
#include <string_view>

#include "core/info.h"
#include "services/service.h"
#include "shares/share.h"

unsigned TENVShareDefaultFlagsGet(const char* szName)
{
    unsigned flags = 0;
    if (TLIBCConfKeyIsYes("support_usb_volume") == 1) {
        flags |= TENV_SHARE_FLAG_ACL;
    }
    if (szName == nullptr) {
        return flags;
    }
    if (TENVServiceIdGet(szName) > 0) {
        flags |= TENV_SHARE_FLAG_SERVICE;
    }
    // The media folders the index service watches from the start.
    std::string_view media = "photo,video,music,homes";
    while (!media.empty()) {
        const size_t comma = media.find(',');
        const std::string_view item = media.substr(0, comma);
        // Lengths are compared first, so "photos" or "pho" does not match "photo".
        if (item.size() == strlen(szName) && strncasecmp(item.data(), szName, item.size()) == 0) {
            flags |= TENV_SHARE_FLAG_MEDIAINDEX;
            break;
        }
        media = comma == std::string_view::npos ? std::string_view() : media.substr(comma + 1);
    }
    return flags;
}
