#!/usr/bin/env bash
# A mirror as an operator publishes one: nginx serving an updates folder (and,
# optionally, a news folder under /news/) on 127.0.0.1. Every file of nginx
# (configuration, pid file, logs, temporary folders) lies in STATE, a folder of
# the caller's own; nothing of the machine's nginx set-up is read or written.
#
#   nginx_mirror.sh start STATE UPDATES [NEWS]   starts nginx in the background on
#                                                a free port and prints the port
#   nginx_mirror.sh stop STATE                   stops it and waits until it is gone
#   nginx_mirror.sh config STATE PORT UPDATES [NEWS]
#                                                only writes STATE/nginx.conf (for a
#                                                caller that runs nginx itself with
#                                                -p STATE -c nginx.conf -e error.log
#                                                -g 'daemon off;')
#
# Exit status 0 on success, 1 on failure (the reason on standard error), 2 for
# a wrong command line.
set -euo pipefail

usage() {
  sed -n '7,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

nginx_binary() {
  local found
  found="$(command -v nginx 2>/dev/null || true)"
  if [ -z "$found" ] && [ -x /usr/sbin/nginx ]; then found=/usr/sbin/nginx; fi
  if [ -z "$found" ]; then
    echo "nginx_mirror: nginx is not installed (scripts/setup.sh installs it)" >&2
    return 1
  fi
  echo "$found"
}

# The build options of the nginx program ("nginx -V").
nginx_build() {
  "$1" -V 2>&1
}

# The temporary-path directive of every module that this nginx was built with
# (BUILD: its build options).
temp_paths() {
  local state="$1" build="$2" module
  echo "  client_body_temp_path \"$state/temp/client_body\";"
  for module in proxy fastcgi uwsgi scgi; do
    case "$build" in
      *"--without-http_${module}_module"*) ;;
      *) echo "  ${module}_temp_path \"$state/temp/$module\";" ;;
    esac
  done
}

# BUILD: the build options of the nginx that will read the configuration.
write_config() {
  local build="$1" state="$2" port="$3" updates="$4" news="${5:-}"
  mkdir -p "$state/temp"
  {
    echo "worker_processes 1;"
    # Workers that drop to an unprivileged user cannot read a folder of mode 0700.
    if [ "$(id -u)" -eq 0 ]; then echo "user root;"; fi
    echo "pid \"$state/nginx.pid\";"
    echo "lock_file \"$state/nginx.lock\";"
    echo "error_log \"$state/error.log\";"
    echo "events { worker_connections 256; }"
    echo "http {"
    echo "  access_log \"$state/access.log\";"
    temp_paths "$state" "$build"
    echo "  types { text/html html htm; text/css css; application/javascript js; image/png png;"
    echo "          image/bmp bmp; image/jpeg jpg jpeg; image/svg+xml svg; }"
    echo "  default_type application/octet-stream;"
    echo "  sendfile on;"
    echo "  tcp_nodelay on;"
    echo "  keepalive_requests 100000;"
    echo "  server {"
    echo "    listen 127.0.0.1:$port;"
    echo "    root \"$updates\";"
    if [ -n "$news" ]; then
      echo "    location /news/ { alias \"$news/\"; index index.html; }"
    fi
    echo "  }"
    echo "}"
  } >"$state/nginx.conf"
}

absolute_folder() {
  if [ ! -d "$1" ]; then
    echo "nginx_mirror: no folder $1" >&2
    return 1
  fi
  case "$1" in
    *'"'*|*\\*) echo "nginx_mirror: a folder name with a quote or a backslash: $1" >&2; return 1 ;;
  esac
  (cd "$1" && pwd -P)
}

start() {
  local state updates news="" nginx build port attempt
  state="$(absolute_folder "$1")"
  updates="$(absolute_folder "$2")"
  if [ -n "${3:-}" ]; then news="$(absolute_folder "$3")"; fi
  nginx="$(nginx_binary)"
  build="$(nginx_build "$nginx")"
  # A port that another program takes between the choice and nginx's bind makes
  # nginx fail at start-up; another port is tried then.
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    write_config "$build" "$state" "$port" "$updates" "$news"
    : >"$state/error.log"
    if "$nginx" -p "$state" -c nginx.conf -e "$state/error.log" 2>>"$state/error.log"; then
      echo "$port"
      return 0
    fi
    if ! grep -q "Address already in use" "$state/error.log"; then break; fi
  done
  echo "nginx_mirror: nginx did not start:" >&2
  tail -n 5 "$state/error.log" >&2
  return 1
}

# True while the process runs (an ended one that its parent has not reaped yet
# does not count).
running() {
  local state
  state="$(sed -n 's/.*) \([A-Za-z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null || true)"
  [ -n "$state" ] && [ "$state" != "Z" ]
}

stop() {
  local state="$1" pid
  [ -f "$state/nginx.pid" ] || return 0
  pid="$(cat "$state/nginx.pid")"
  kill -TERM "$pid" 2>/dev/null || true
  # The master process ends after its workers.
  for _ in $(seq 1 100); do
    running "$pid" || { rm -f "$state/nginx.pid"; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$state/nginx.pid"
}

case "${1:-}" in
  start) [ $# -ge 3 ] && [ $# -le 4 ] || usage; start "${@:2}" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  config)
    [ $# -ge 4 ] && [ $# -le 5 ] || usage
    nginx="$(nginx_binary)"
    write_config "$(nginx_build "$nginx")" "$(absolute_folder "$2")" "$3" "$(absolute_folder "$4")" \
      "$([ -n "${5:-}" ] && absolute_folder "$5")"
    ;;
  *) usage ;;
esac
