# shellcheck shell=bash
# nginx as a reference TLS server for the benchmarks: a self-signed certificate and a static-file
# server on 127.0.0.1, configured and run entirely inside a folder the caller owns and removes.
# Source it; then:
#   port=$(nginx_free_port)                      a port on 127.0.0.1 nobody listens on, in 20000-31999
#   nginx_self_signed DIR                        DIR/cert.pem and DIR/key.pem (P-256, localhost + 127.0.0.1)
#   nginx_start DIR PORT ROOT CERT KEY [WORKERS [PLAIN_PORT]]
#                                                serves ROOT over TLS on PORT (and plain HTTP on PLAIN_PORT),
#                                                sets NGINX_PID; returns once every port accepts
#   nginx_stop                                   stops the nginx that nginx_start started (safe to call twice)
# and two small helpers the benchmarks share:
#   bench_cpu_count LIST                         how many CPUs a taskset list names ("0,1" or "0-3,6": 2, 5)
#   ... | bench_median_spread                    "median (lowest-highest)" of the numbers on stdin, one a line
# nginx runs in the foreground of a background job, so NGINX_PID is its master process. Files are served
# as NGINX_DEFAULT_TYPE (application/octet-stream unless set); NGINX_CPUS (a taskset list, e.g. 0,1) pins
# the master and its workers to those CPUs.

NGINX_PID=""

# Below the kernel's ephemeral range (32768 and up here), so no outgoing connection of wrk or a client
# can take the port between this check and the bind.
nginx_free_port() {
    local attempt port
    for ((attempt = 0; attempt < 100; attempt++)); do
        port=$((20000 + RANDOM % 12000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "nginx_free_port: no free port found" >&2
    return 1
}

nginx_self_signed() {
    local dir=$1
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
}

nginx_write_config() {
    local dir=$1 port=$2 root=$3 cert=$4 key=$5 workers=$6 plain_port=$7 plain_listen=""
    if [[ -n $plain_port ]]; then plain_listen="listen 127.0.0.1:$plain_port;"; fi
    mkdir -p "$dir/temp"
    cat >"$dir/nginx.conf" <<EOF
daemon off;
worker_processes $workers;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    types {}
    default_type ${NGINX_DEFAULT_TYPE:-application/octet-stream};
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    # A keep-alive benchmark should not measure handshakes forced by the default of 1000 requests.
    keepalive_requests 100000000;
    keepalive_timeout 120s;
    server {
        listen 127.0.0.1:$port ssl;
        $plain_listen
        ssl_certificate $cert;
        ssl_certificate_key $key;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $root;
    }
}
EOF
}

# Waits up to 5 s for 127.0.0.1:PORT to accept, as long as nginx runs.
nginx_accepts() {
    local attempt
    for ((attempt = 0; attempt < 100; attempt++)); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        kill -0 "$NGINX_PID" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

nginx_start() {
    local dir=$1 port=$2 root=$3 cert=$4 key=$5 workers=${6:-2} plain_port=${7:-} waiting
    nginx_write_config "$dir" "$port" "$root" "$cert" "$key" "$workers" "$plain_port"
    # When run as root the workers run as "nobody", which must be able to read ROOT.
    if [[ -n ${NGINX_CPUS:-} ]]; then
        taskset -c "$NGINX_CPUS" nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
    else
        nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
    fi
    NGINX_PID=$!
    for waiting in $port $plain_port; do
        if ! nginx_accepts "$waiting"; then
            echo "nginx_start: nginx did not start on 127.0.0.1:$waiting" >&2
            cat "$dir/error.log" >&2 2>/dev/null || true
            nginx_stop
            return 1
        fi
    done
}

nginx_stop() {
    [[ -n $NGINX_PID ]] || return 0
    local pid=$NGINX_PID attempt workers
    NGINX_PID=""
    workers=$(pgrep -P "$pid" 2>/dev/null || true)
    kill -TERM "$pid" 2>/dev/null || true
    for ((attempt = 0; attempt < 50; attempt++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    # A master that ignored TERM for 5 s is killed, and its workers with it, by their ids.
    if kill -0 "$pid" 2>/dev/null; then
        # shellcheck disable=SC2086
        kill -KILL "$pid" $workers 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

bench_cpu_count() {
    local count=0 part
    IFS=, read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        if [[ $part == *-* ]]; then count=$((count + ${part#*-} - ${part%-*} + 1)); else count=$((count + 1)); fi
    done
    echo "$count"
}

bench_median_spread() {
    sort -g | awk 'function f(x) { return x >= 100 ? sprintf("%.0f", x) : sprintf("%.3g", x) }
        { v[NR] = $1 } END {
        if (NR == 0) exit 1;
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
        printf "%s (%s-%s)", f(m), f(v[1]), f(v[NR]) }'
}
