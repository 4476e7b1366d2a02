#!/usr/bin/env bash
# Every error code a header names (an enumerator with _ERR_ in its name) must
# stand in include/ERROR_CODES.md with the same value, so that a value taken
# twice is taken on purpose.
set -u
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table=$top/include/ERROR_CODES.md
fail=0
while IFS= read -r hit; do
    file=${hit%%:*}
    name=$(sed -E 's/^[^:]*:[[:space:]]*([A-Z0-9_]+)[[:space:]]*=.*/\1/' <<<"$hit")
    value=$(sed -E 's/^[^=]*=[[:space:]]*(0x[0-9A-Fa-f]+|[0-9]+).*/\1/' <<<"$hit")
    if [[ $value == 0x* ]]; then
        value=$(printf '0x%04X' "$value")
    fi
    if ! grep -qE "^\| $value \| \`$name\` \|" "$table"; then
        echo "${file#"$top"/}: $name = $value is not in include/ERROR_CODES.md with that value"
        fail=1
    fi
done < <(grep -roE --include='*.h' '^[[:space:]]*[A-Z0-9]+_ERR_[A-Z0-9_]+[[:space:]]*=[[:space:]]*(0x[0-9A-Fa-f]+|[0-9]+)' "$top/include")
if [ "$fail" = 0 ]; then
    echo "error codes: every named code is listed"
fi
exit "$fail"
