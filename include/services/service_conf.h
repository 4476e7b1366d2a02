// Service definition files: which ports each service of the appliance listens
// on and how it is shown to the user. The system's own definitions live in
// "/usr/tenv/etc/services.d", those of add-on packages in
// "/usr/local/etc/services.d".
//
// File format (a section file): "[global]" with "version" (1 when absent),
// "support_key" and "run_key"; then one section per service, named with
// letters, digits, '-', '.' and '_', holding "title" and "desc" (required),
// "title_key" and "desc_key" ("section:key", optional), "port_forward"
// ("yes" in any case means 1), "src.ports" (optional) and "dst.ports"
// (required). A port value is a comma list of ports and "first:last" ranges,
// a '/' and the protocols "tcp", "udp" or "tcp,udp" (none means both).
//
// Every list here is made of heap nodes; new nodes always go to the head of
// the caller's list.
#pragma once

#define TENV_SERVICE_CONF_DIR_SYSTEM "/usr/tenv/etc/services.d"
#define TENV_SERVICE_CONF_DIR_PACKAGE "/usr/local/etc/services.d"

enum : int {
    TENV_ERR_OUT_BUF_SMALL = 0xBF00,  // an output buffer is too small
};

// Directory bits of TENVServiceConfEnum.
enum : int {
    TENV_SERVICE_CONF_SYSTEM = 0x1,
    TENV_SERVICE_CONF_PACKAGE = 0x2,
};

// Protocol bits.
enum : int {
    TENV_SERVICE_PROTO_TCP = 0x1,
    TENV_SERVICE_PROTO_UDP = 0x2,
};

// One port item and list node.
struct TENV_SERVICE_CONF_PORT {
    int direction;  // 0 source port, 1 destination port
    int kind;       // 0 single port, 1 range
    int protocol;   // TENV_SERVICE_PROTO_* bits
    unsigned int first;
    unsigned int last;  // 0 for a single port
    TENV_SERVICE_CONF_PORT* next;
};

// One service section and list node.
struct TENV_SERVICE_CONF_SECTION {
    char szName[256];
    char szTitleSection[64];
    char szTitleKey[128];
    char szTitle[128];
    char szDescSection[64];
    char szDescKey[128];
    char szDesc[128];
    int bPortForward;
    TENV_SERVICE_CONF_PORT* pSrcPorts;  // may be empty
    TENV_SERVICE_CONF_PORT* pDstPorts;  // never empty in a parsed section
    TENV_SERVICE_CONF_SECTION* next;
};

// One definition file and list node.
struct TENV_SERVICE_CONF {
    int version;
    char szSupportKey[128];
    char szRunKey[128];
    TENV_SERVICE_CONF_SECTION* pSections;
    TENV_SERVICE_CONF* next;
};

// The protocol table: {1, "tcp"}, {2, "udp"}.
int TENVServiceProtocolCountGet(void);
// 0, or -1 with 0x0D00 for a row outside the table or no output.
int TENVServiceProtocolBitGet(int row, int* pBit);
// 0, -1 (0x0D00; 0xBF00 when the name does not fit).
int TENVServiceProtocolNameGet(int row, char* szBuf, int cbBuf);

// A checked copy of *pPort at the head of *ppList; 0, -1.
int TENVServicePortInfoCompose(const TENV_SERVICE_CONF_PORT* pPort, TENV_SERVICE_CONF_PORT** ppList);
// A copy of *pSection (texts, flag, both port lists in order) at the head of
// *ppList; 0, -1.
int TENVServiceSectionInfoCompose(const TENV_SERVICE_CONF_SECTION* pSection, TENV_SERVICE_CONF_SECTION** ppList);

void TENVServicePortInfoFree(TENV_SERVICE_CONF_PORT* pList);
void TENVServiceSectionInfoFree(TENV_SERVICE_CONF_SECTION* pList);
void TENVServiceConfFree(TENV_SERVICE_CONF* pList);

// Reads every file of the selected directories (TENV_SERVICE_CONF_* bits);
// the number of files read, -1.
int TENVServiceConfEnum(TENV_SERVICE_CONF** ppList, int dirs);
// One definition file onto *ppList; 0 when at least one service section was
// read, else -1.
int TENVServiceConfGet(const char* szPath, TENV_SERVICE_CONF** ppList);
// One service section onto *ppList; 0, -1.
int TENVServiceConfSectionGet(const char* szPath, const char* szSection, TENV_SERVICE_CONF_SECTION** ppList);
// Parses a port value into *ppList (which must be empty); the items end up in
// reverse order. 0, -1.
int TENVServiceConfPortsGet(const char* szValue, int direction, TENV_SERVICE_CONF_PORT** ppList);
// The list's ports ("80,81:85") and protocols ("tcp,udp") texts; 0, -1
// (0x0D00 for mixed protocols, 0xBF00 when a text does not fit).
int TENVServiceConfPortsToStr(const TENV_SERVICE_CONF_PORT* pList, char* szPorts, int cbPorts, char* szProtocols,
                              int cbProtocols);
// The protocol bits of "tcp", "udp", "tcp,udp" (NULL or empty: 3); -1.
int TENVServiceProtocolParse(const char* szText);
// 1 for a port number 0 to 65535 in decimal digits, else 0 (0x0D00).
int TENVServicePortStrCheck(const char* szText);
