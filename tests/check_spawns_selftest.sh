#!/usr/bin/env bash
# The spawn check passes on the tree as it is, and fails on a copy of it with
# one spawn of rm, mv or cp planted in product code, in each form the code
# spawns in; text that only names a tool (a log line, a comment) passes, and
# so does a command only ever logged. A line of the allowlist that allows
# nothing, or gives no reason, fails too.
set -u
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
check=$top/tests/check_spawns.sh
fails=0

if ! out=$("$check" "$top" 2>&1); then
    printf 'the check fails on the tree:\n%s\n' "$out"
    fails=1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/spawn-check.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
for d in core updater storage shares services scheduler include; do
    cp -R "$top/$d" "$work/$d" || exit 2
done
mkdir -p "$work/tests" "$work/scheduler/planted"
allow=$work/tests/spawn_allowlist.txt
cp "$top/tests/spawn_allowlist.txt" "$allow" || exit 2
plant=$work/scheduler/planted/planted.cpp

# expect NAME pass|fail: the check on the copy as it stands now.
expect() {
    local out rc=0
    out=$("$check" "$work" "$allow" 2>&1) || rc=$?
    if [ "$2" = fail ] && { [ "$rc" = 0 ] || ! grep -q "$3" <<<"$out"; }; then
        printf '%s: expected a failure naming %s, got (status %s):\n%s\n' "$1" "$3" "$rc" "$out"
        fails=1
    elif [ "$2" = pass ] && [ "$rc" != 0 ]; then
        printf '%s: expected a pass, got:\n%s\n' "$1" "$out"
        fails=1
    fi
}

# Each case: its name, pass or fail, and the planted function's body.
cases=(
    "argument vector" fail
    'qvx::Run(qvx::Program({"/bin/rm", "-rf", path}));'
    "a vector for exec, tool by name" fail
    'char* const argv[] = {const_cast<char*>("cp"), nullptr};
    TLIBCProcExecv("/usr/bin/env", argv, 1);'
    "shell line kept in a variable" fail
    'std::string cmd = "mv -f " + qvx::ShellWord(a) + " " + qvx::ShellWord(b);
    if (qvx::ShellStatus(cmd) != 0) {
        TLIBC_LOG_ERR("%s failed", cmd.c_str());
    }'
    "second command of a line in a buffer" fail
    'char cmd[256];
    snprintf(cmd, sizeof(cmd), "/bin/chmod 0600 %s && /bin/rm -f %s", a, b);
    storage_lvm::System(cmd);'
    "shell line handed over at once" fail
    'RunLine(std::string("cp -a ") + a + " " + b);'
    "a command chosen in a branch, run after it" fail
    'std::string cmd;
    if (a != nullptr) {
        cmd = "/bin/rm -rf " + qvx::ShellWord(a);
    } else {
        cmd = "/bin/true";
    }
    qvx::ShellStatus(cmd);'
    "a command buffer filled in a branch" fail
    'char cmd[256] = "";
    if (a != nullptr) {
        snprintf(cmd, sizeof(cmd), "/bin/cp -a %s %s", a, b);
    }
    storage_lvm::System(cmd);'
    "a loop of a shell line" fail
    'qvx::ShellStatus(std::string("for f in ") + a + "/*; do rm -f \"$f\"; done");'
    "a test of a shell line" fail
    'qvx::ShellStatus(std::string("if [ -d ") + a + " ]; then mv " + a + " " + b + "; fi");'
    "find running the tool" fail
    'qvx::Run(qvx::ShellLine(std::string("find ") + a + " -name x -exec rm -f {} +"));'
    "busybox by its path" fail
    'qvx::ShellStatus(std::string("/bin/busybox rm -rf ") + a);'
    "a line in quotes for an inner shell" fail
    'qvx::ShellStatus(std::string("su -s /bin/sh -c \x27cp -a ") + a + " " + b + "\x27 nobody");'
    "a wrapper with its options" fail
    'qvx::ShellStatus(std::string("nice -n 19 cp -a ") + a + " " + b);'
    "xargs with its options" fail
    'qvx::ShellStatus(std::string("ls ") + a + " | xargs -0 -r rm -f");'
    "log lines that name the tools" pass
    'TLIBC_LOG_ERR("Failed to rm -rf %s", a);
    syslog(LOG_ERR, "Execute [cp -a %s %s] failed", a, b);
    TLIBC_LOG_ERR(
        "mv %s to %s fail.", a, b);'
    "a command that is only logged" pass
    'std::string what = "cp -f " + std::string(a);
    syslog(LOG_ERR, "call system[%s] failed", what.c_str());'
    "comments" pass
    '// qvx::Run(qvx::Program({"/bin/rm", "-rf", a}));
    /* qvx::ShellStatus("mv -f a b"); */'
    "an allowed spawn in a file the allowlist does not name" fail
    'std::string cmd = "/bin/mv -f " + std::string(a);
    UPDTExecute(cmd.c_str());'
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    printf 'void Planted(const char* a, const char* b)\n{\n    %s\n}\n' "${cases[i + 2]}" >"$plant"
    expect "${cases[i]}" "${cases[i + 1]}" "scheduler/planted/planted.cpp"
done
rm -f "$plant"

cp "$allow" "$allow.kept"
echo 'scheduler/gone.cpp "/bin/rm -rf " # a spawn that is not there' >>"$allow"
expect "a line that allows nothing" fail "scheduler/gone.cpp"
cp "$allow.kept" "$allow"
echo 'storage/lvm/lvm_vg_remove.cpp "/sbin/vgremove -f "' >>"$allow"
expect "a line without its reason" fail "not FILE"
cp "$allow.kept" "$allow"
expect "the copy as it was" pass

[ "$fails" = 0 ] && echo "spawn check self-test: every case as expected"
exit "$fails"
