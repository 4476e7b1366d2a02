#include "config/steps/stored_password.h"
#include "updater/config.h"

int UpdateSmsPasswd(void)
{
    // The SMS settings may not exist at the update, or be written afresh
    // without "passwd_form" by the management software: the store's mark is
    // a key of the settings file, which its writers keep.
    return qvx::updater::ReencipherStoredPassword(
        {"/usr/tenv/etc/tenvsms.conf", "tenvsms", "passwd", "UpdateSmsPasswd", "tenvsms_passwd_form"});
}
