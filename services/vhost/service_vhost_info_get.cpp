/*
 * Reads the web server's virtual-host configuration files line by line. TENVVHostPortGet copies
 * the Listen port numbers into a caller's array. SERVICEIVHostFileRead builds a heap-allocated
 * linked list with one node per complete <VirtualHost> block, each tagged with the file's ssl
 * flag. TENVVHostInfoGet reads the plain file and then the SSL file and joins their lists, which
 * the caller frees with TENVVHostInfoFree. While reading a file, the block state (open, wildcard,
 * current node) carries from line to line, so blocks must open and close in order.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "services/vhost.h"

namespace {

// The text after the line's last blank, or else after its last tab; NULL for
// a line with neither.
const char* DirectiveValue(const char* line)
{
    // For the trimmed line "Listen 8080" this yields "8080"; for "ServerName a b" it yields "b".
    const char* sep = strrchr(line, ' ');
    if (sep == nullptr) {
        sep = strrchr(line, '\t');
    }
    if (sep == nullptr) {
        TLIBC_LOG_ERR("The line format is wrong!! szLine=%s.", line);
        return nullptr;
    }
    return sep + 1;
}

bool StartsWith(const char* line, const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

// The lines of a virtual-host file. The web server's settings are only
// read here: a FIFO or anything else at the name is refused at once rather
// than waited on.
class Lines : public qvx::conf::LineSource {
public:
    bool Open(const char* path)
    {
        struct stat st {};
        if (qvx::OpenRegular(path, O_RDONLY, qvx::Trust::kAny, &fd_, &st) != qvx::Opened::kOk) {
            TLIBC_LOG_ERR("Fail to open [%s] file. errno=%d/%m", path, errno);
            return false;
        }
        Attach(fd_.get(), st.st_size);
        return true;
    }

private:
    qvx::Fd fd_;
};

struct NodeDeleter {
    void operator()(TENV_VHOST_INFO* p) const { SERVICEIVHostNodeFree(p); }
};
using NodeHolder = std::unique_ptr<TENV_VHOST_INFO, NodeDeleter>;

}  // namespace

const char* TENVPortForwardConfPathGet(void) { return "/etc/portforward/rule.conf"; }

void SERVICEIVHostNodeFree(TENV_VHOST_INFO* pNode)
{
    if (pNode != nullptr) {
        free(pNode->szServerName);
        free(pNode->szDocRoot);
        free(pNode);
    }
}

void TENVVHostInfoFree(TENV_VHOST_INFO* pList)
{
    while (pList != nullptr) {
        TENV_VHOST_INFO* next = pList->next;
        SERVICEIVHostNodeFree(pList);
        pList = next;
    }
}

void SERVICEIVHostListAppend(TENV_VHOST_INFO** ppList, TENV_VHOST_INFO* pTail)
{
    // This walks to the last node's null next pointer, so each append costs one pass over the
    // list; appending null leaves the list as it was.
    while (*ppList != nullptr) {
        ppList = &(*ppList)->next;
    }
    *ppList = pTail;
}

int TENVVHostPortGet(const char* szPath, int* pPorts, int capacity)
{
    if (szPath == nullptr || pPorts == nullptr || capacity <= 0) {
        TLIBC_LOG_ERR("Bad parameter!!");
        return -1;
    }
    Lines lines;
    if (!lines.Open(szPath)) {
        // A file that cannot be opened counts as zero ports rather than an error, unlike
        // SERVICEIVHostFileRead, which returns -1.
        return 0;
    }
    int count = 0;
    while (lines.Next()) {
        char* line = lines.CString();
        if (TLIBCStrTrimSpace(line, nullptr) < 0) {
            syslog(LOG_DEBUG, "%s:%d TLIBCStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", __FILE_NAME__, __LINE__,
                   line, TLIBCErrGet());
            return -1;
        }
        if (line[0] == '\0' || !StartsWith(line, "Listen")) {
            continue;
        }
        // The limit is checked before the value is parsed, so a surplus Listen line fails the
        // whole call even if its value would not parse. With capacity 2, a third Listen line
        // returns -1.
        if (count >= capacity) {
            TLIBC_LOG_ERR("The number of virtual host port is greater than %d!!", capacity);
            return -1;
        }
        const char* value = DirectiveValue(line);
        if (value == nullptr) {
            TLIBC_LOG_ERR("Failed to parse value in the virtual host file [%s], szBuf=[%s]", szPath, line);
            continue;
        }
        // An unparsable value is stored as 0.
        pPorts[count++] = static_cast<int>(strtol(value, nullptr, 10));
    }
    // A read error partway through returns -1, even though some ports may already be written into
    // pPorts.
    return lines.Failed() ? -1 : count;
}

int SERVICEIVHostFileRead(const char* szPath, int ssl, TENV_VHOST_INFO** ppList)
{
    TLIBC_CHECK_ARG(szPath != nullptr && (ssl == 0 || ssl == 1) && ppList != nullptr, -1);
    Lines lines;
    if (!lines.Open(szPath)) {
        return -1;
    }
    // found collects finished nodes and reaches *ppList only at the end, so on failure the
    // caller's list is untouched and fail() frees what was gathered. node holds the block in
    // progress, and NodeHolder frees it if it is never appended.
    TENV_VHOST_INFO* found = nullptr;
    int count = 0;
    NodeHolder node;
    bool open = false;
    bool wildcard = false;
    auto fail = [&]() {
        TENVVHostInfoFree(found);
        return -1;
    };
    while (lines.Next()) {
        char* line = lines.CString();
        if (TLIBCStrTrimSpace(line, nullptr) < 0) {
            TLIBC_LOG_ERR("TLIBCStrTrimSpace() failed! szBuf[%s], errno=[0x%04X]", line, TLIBCErrGet());
            return fail();
        }
        if (line[0] == '\0' || line[0] == '#' || StartsWith(line, "Listen") || StartsWith(line, "NameVirtualHost")) {
            continue;
        }
        if (StartsWith(line, "<VirtualHost")) {
            if (open) {
                TLIBC_LOG_ERR("VHost wrong format![0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
                return fail();
            }
            node.reset(static_cast<TENV_VHOST_INFO*>(calloc(1, sizeof(TENV_VHOST_INFO))));
            char* name = strdup("");
            char* root = strdup("");
            if (!node || name == nullptr || root == nullptr) {
                free(name);
                free(root);
                TLIBC_LOG_ERR("Failed to malloc.");
                return fail();
            }
            node->szServerName = name;
            node->szDocRoot = root;
            node->ssl = ssl;
            // "<VirtualHost *:8080>": the port stands between the last ':'
            // and the closing '>'; a block without one listens on no set port.
            if (const char* colon = strrchr(line, ':')) {
                // For "<VirtualHost *:443>", colon+1 gives "443>", and pop_back leaves "443", so
                // the port is 443. A block with no ':' keeps the port of 0 set by calloc.
                std::string port(colon + 1);
                if (!port.empty()) {
                    port.pop_back();
                }
                node->port = static_cast<int>(strtol(port.c_str(), nullptr, 10));
            }
            open = true;
            wildcard = false;
        } else if (StartsWith(line, "</VirtualHost>")) {
            if (!open) {
                TLIBC_LOG_ERR("VHost wrong format![0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
                return fail();
            }
            // A block is kept and counted only if it has a non-wildcard, non-empty ServerName and
            // a non-empty DocumentRoot; any other block is dropped silently.
            if (node && !wildcard && node->szServerName[0] != '\0' && node->szDocRoot[0] != '\0') {
                SERVICEIVHostListAppend(&found, node.release());
                ++count;
            }
            node.reset();
            open = false;
        } else if (open && !wildcard && StartsWith(line, "ServerName")) {
            const char* value = DirectiveValue(line);
            if (value == nullptr) {
                continue;
            }
            if (value[0] == '*') {
                wildcard = true;
                node.reset();
                continue;
            }
            std::string name(value);
            // A trailing port is stripped, so "host:8080" becomes "host".
            if (size_t colon = name.rfind(':'); colon != std::string::npos) {
                name.resize(colon);
            }
            char* copy = strdup(name.c_str());
            if (copy == nullptr) {
                TLIBC_LOG_ERR("Failed to malloc.");
                return fail();
            }
            free(node->szServerName);
            node->szServerName = copy;
        } else if (open && !wildcard && StartsWith(line, "DocumentRoot")) {
            std::string rest(line + strlen("DocumentRoot"));
            if (TLIBCStrTrimSpace(rest.data(), nullptr) < 0) {
                return fail();
            }
            // Only the last path component is kept: "DocumentRoot /share/Web/site" stores "site".
            // A trailing slash stores an empty name, so the block is dropped when it closes.
            const char* slash = strrchr(rest.c_str(), '/');
            if (slash == nullptr) {
                TLIBC_LOG_ERR("The format of virtual host configure file[%s] is wrong!! szBuf=%s", szPath, line);
                return fail();
            }
            char* copy = strdup(slash + 1);
            if (copy == nullptr) {
                TLIBC_LOG_ERR("Failed to malloc.");
                return fail();
            }
            free(node->szDocRoot);
            node->szDocRoot = copy;
        }
    }
    if (lines.Failed()) {
        return fail();
    }
    // The list is appended to whatever *ppList already held, while the return value counts only
    // this file's nodes.
    SERVICEIVHostListAppend(ppList, found);
    return count;
}

int TENVVHostInfoGet(TENV_VHOST_INFO** ppList)
{
    TLIBC_CHECK_ARG(ppList != nullptr, -1);
    TENV_VHOST_INFO* plain = nullptr;
    // The plain file is read first, so plain nodes come before SSL nodes. If the SSL read fails,
    // the plain list is freed and *ppList is not written.
    int nPlain = SERVICEIVHostFileRead(TENV_VHOST_FILE, 0, &plain);
    if (nPlain < 0) {
        return -1;
    }
    TENV_VHOST_INFO* ssl = nullptr;
    int nSsl = SERVICEIVHostFileRead(TENV_VHOST_SSL_FILE, 1, &ssl);
    if (nSsl < 0) {
        TENVVHostInfoFree(plain);
        return -1;
    }
    SERVICEIVHostListAppend(&plain, ssl);
    *ppList = plain;
    return nPlain + nSsl;
}
