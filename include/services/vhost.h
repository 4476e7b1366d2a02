// The web server's user virtual hosts ("/usr/tenv/etc/httpd-vhost.conf-user"
// and its SSL twin, in the web server's own syntax) and the place of the
// router's port-forward rules.
#pragma once

#define TENV_VHOST_FILE "/usr/tenv/etc/httpd-vhost.conf-user"
#define TENV_VHOST_SSL_FILE "/usr/tenv/etc/httpd-ssl-vhost.conf-user"

// One virtual host and list node (the node and both strings on the heap).
struct TENV_VHOST_INFO {
    int ssl;  // 0 from the plain file, 1 from the SSL file
    int port;
    char* szServerName;
    char* szDocRoot;  // the last component of the DocumentRoot path
    TENV_VHOST_INFO* next;
};

// "/etc/portforward/rule.conf": one section per rule with "service_id",
// "protocol name", "s_port" and "r_port".
const char* TENVPortForwardConfPathGet(void);
// The Listen ports of a file into ports[0..capacity); their number, 0 when the
// file cannot be opened, -1.
int TENVVHostPortGet(const char* szPath, int* pPorts, int capacity);
// The hosts of the plain file, then those of the SSL file; their number, -1
// when either file fails. Released with TENVVHostInfoFree.
int TENVVHostInfoGet(TENV_VHOST_INFO** ppList);
void TENVVHostInfoFree(TENV_VHOST_INFO* pList);

// Library-internal.
// The complete hosts of one file appended to *ppList; their number, -1.
int SERVICEIVHostFileRead(const char* szPath, int ssl, TENV_VHOST_INFO** ppList);
// Puts a node, or a whole list, at the end of *ppList.
void SERVICEIVHostListAppend(TENV_VHOST_INFO** ppList, TENV_VHOST_INFO* pTail);
// Releases one node with its strings (not the nodes after it).
void SERVICEIVHostNodeFree(TENV_VHOST_INFO* pNode);
