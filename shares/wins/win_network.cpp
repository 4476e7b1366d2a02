#include "services/net_service.h"
#include "shares/win.h"

namespace {
// The SMB bit of both the service mask and the result word.
constexpr int kSmb = 0x4;
}  // namespace

int TenvWinNetwork(int bStart)
{
    // The SMB step alone ran: any other word (or -1) means it did not.
    return TLIBNetService(kSmb, bStart == 1 ? TENV_SERVICE_START : TENV_SERVICE_STOP, nullptr) == kSmb ? 1 : -1;
}
