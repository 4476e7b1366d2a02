#include "config/steps/stored_password.h"
#include "updater/config.h"

int UpdateSmsPasswd(void)
{
    return qvx::updater::ReencipherStoredPassword(
        {"/usr/tenv/etc/tenvsms.conf", "tenvsms", "passwd", 4095, "UpdateSmsPasswd"});
}
