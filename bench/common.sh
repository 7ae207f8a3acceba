# Shared by the benchmark scripts (sourced): building, the image server, curl through its proxy, and figures.

# build_benchmarks BUILD_DIR TARGET...
build_benchmarks() {
    local build=$1
    shift
    cmake -S . -B "$build" -G Ninja >/dev/null
    ninja -C "$build" -j4 "$@" >/dev/null
}

# start_image_server BUILD_DIR WORK_DIR [SERVED_DIR]: sets server_pid, port and ca (the CA certificate's file).
start_image_server() {
    local build=$1 work=$2
    ca="$work/ca.pem"
    "$build/bin/image-server" "$ca" ${3:+"$3"} >"$work/server.out" &
    server_pid=$!
    for _ in $(seq 100); do
        grep -q '^port ' "$work/server.out" 2>/dev/null && break
        sleep 0.1
    done
    port=$(awk '/^port /{print $2}' "$work/server.out")
    [[ -n $port ]] || { echo "the image server did not start" >&2; exit 1; }
}

stop_image_server() {
    if [[ -n ${server_pid:-} ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}

# The image server's processor seconds so far.
image_server_cpu() {
    awk -v tick="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / tick}' "/proc/$server_pid/stat"
}

# bench_curl URL OUTPUT: fetches through the image server's proxy, prints "seconds cpu_seconds peak_kib".
bench_curl() {
    python3 -c 'import resource, subprocess, sys
out = subprocess.run(sys.argv[1:], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(out, "%.3f" % (usage.ru_utime + usage.ru_stime), usage.ru_maxrss)' \
        curl -sS --fail --proxy "http://127.0.0.1:$port" --cacert "$ca" -H 'Accept-Encoding: identity' \
        -o "$2" -w '%{time_total}' "$1"
}

load_average() { cut -d' ' -f1 /proc/loadavg; }
mbs() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.1f", b / s / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# per_gib SECONDS BYTES: seconds per GiB moved.
per_gib() { awk -v s="$1" -v b="$2" 'BEGIN {printf "%.2f", s * 1073741824 / b}'; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# measure OUTPUT COMMAND...: runs the command with its standard output in OUTPUT, prints
# "wall_seconds cpu_seconds peak_kib" of it (its children included).
measure() {
    python3 -c 'import resource, subprocess, sys, time
start = time.perf_counter()
with open(sys.argv[1], "wb") as out:
    subprocess.run(sys.argv[2:], check=True, stdout=out)
wall = time.perf_counter() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f %d" % (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))' "$@"
}
