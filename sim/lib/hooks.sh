# Helpers for sim/setup.d hooks (installed as /.qvx-sim/hooks.sh):
#   . /.qvx-sim/hooks.sh

# sim_kernel_key NAME VALUE: a /proc/sys/kernel key holding VALUE and a newline.
sim_kernel_key() {
    printf '%s\n' "$2" >"/proc/sys/kernel/$1"
}

# sim_conf_set FILE KEY VALUE: KEY="VALUE" in a settings file, replacing the
# key's line or appending one (the file is made when missing).
sim_conf_set() {
    local file=$1 key=$2 value=$3 line out="" found=0
    if [ -f "$file" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            if [ "${line%%=*}" = "$key" ] && [ "$found" = 0 ]; then
                line="$key=\"$value\""
                found=1
            fi
            out+="$line"$'\n'
        done <"$file"
    fi
    [ "$found" = 1 ] || out+="$key=\"$value\""$'\n'
    mkdir -p "${file%/*}"
    printf '%s' "$out" >"$file"
}

# sim_setting KEY VALUE: a settings default, in "/etc.defaults/tenvinfo.conf"
# and in its copy "/etc/tenvinfo.conf".
sim_setting() {
    sim_conf_set /etc.defaults/tenvinfo.conf "$1" "$2"
    sim_conf_set /etc/tenvinfo.conf "$1" "$2"
}
