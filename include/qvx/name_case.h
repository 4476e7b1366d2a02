// Names (of users, groups, shares) compared the way their caches key them:
// by the upper-cased name, so that a name is found whatever letter case it
// is written in.
#pragma once

namespace qvx {

// Whether a and b are one name written in other letter cases ("Admin" and
// "ADMIN"): the same once upper-cased and the same once lower-cased for the
// collation locale. Names that only upper-case alike are two names ("admin"
// and "admın" with a dotless i, "strasse" and "straße"), and so are names
// either of which cannot be converted.
bool SameNameAnyCase(const char* a, const char* b);

}  // namespace qvx
