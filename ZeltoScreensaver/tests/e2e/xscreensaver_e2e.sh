#!/usr/bin/env bash
# The program as a hack of the real xscreensaver daemon under Xvfb: the daemon
# (run as an unprivileged user, as it refuses root) is told to blank with
# zelto-saver as its one hack; the hack must draw into the daemon's window and
# end cleanly when the daemon unblanks.
#
# usage: xscreensaver_e2e.sh PATH/TO/zelto-saver
# Exit 77 (skip) only when Xvfb or xscreensaver is not installed.
set -uo pipefail

skip=77

for tool in Xvfb xscreensaver xscreensaver-command; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit $skip
  fi
done
saver=$(readlink -f "${1:?usage: $0 PATH/TO/zelto-saver}")
here=$(cd "$(dirname "$0")" && pwd)
for tool in xwd xdpyinfo setpriv /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$saver" ] || { echo "FAIL: no program at $saver"; exit 1; }

# How much slower this build runs the program (the sanitizer run sets it):
# the waits for a point give up that much later.
scale=${ZELTO_TEST_TIME_SCALE:-1}
case $scale in ''|*[!0-9]*) scale=1 ;; esac
# The grace the program gives its run loop to answer a stop, in milliseconds.
grace_ms=900

work=$(mktemp -d /tmp/zelto-xss-e2e.XXXXXX)
chmod 755 "$work"
home="$work/home"
mkdir -p "$home/.config"

# The daemon launches no hack as root: run everything as an unprivileged user.
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  group=$(id -gn nobody 2>/dev/null || echo nogroup)
  chown -R "$user:$group" "$home"
  as_user=(setpriv --reuid="$user" --regid="$group" --clear-groups --)
else
  user=$(id -un)
  as_user=()
fi
# A clean environment: the daemon sees only what a session would give it.
# Commands start through exec chains only, so $! is the program's own pid.
user_env() {
  user_env=("${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" DISPLAY="$display"
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
    LANG=C.UTF-8)
}
run_env() { user_env; "${user_env[@]}" "$@"; }

xvfb_pid=""
daemon_pid=""
hack_pid=""
cleanup() {
  # Only what this script started (the hack is the daemon's child).
  [ -n "$hack_pid" ] && kill "$hack_pid" 2>/dev/null
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  sleep 0.3
  [ -n "$daemon_pid" ] && kill -KILL "$daemon_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -KILL "$xvfb_pid" 2>/dev/null
  if [ "${keep:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "---- daemon output ----"
  tail -n 80 "$work/daemon.log" 2>/dev/null
  keep=${ZELTO_E2E_KEEP:-0}
  exit 1
}

# Xvfb on a free display number of its own choosing.
display=""
"${as_user[@]}" Xvfb -displayfd 3 -screen 0 640x480x24 -br -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  n=$(tr -dc '0-9' <"$work/displayfd" 2>/dev/null)
  if [ -n "$n" ]; then display=":$n"; break; fi
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
run_env xdpyinfo >/dev/null 2>&1 || fail "cannot reach Xvfb on $display"

# Keep the hack off the network: the service addresses point at a closed port.
cat >"$home/.config/zelto-saver.json" <<JSON
{"elementSetServiceAddress": "http://127.0.0.1:9", "productServiceAddress": "http://127.0.0.1:9"}
JSON
cat >"$home/.xscreensaver" <<CONF
timeout:	1:00:00
cycle:		0:00:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
grabDesktopImages:	False
grabVideoFrames:	False
mode:		one
selected:	0
programs:	"Zelto" $saver --root \n
CONF
[ "$(id -u)" -eq 0 ] && chown -R "$user:$group" "$home"

user_env
"${user_env[@]}" xscreensaver --no-splash --verbose >"$work/daemon.log" 2>&1 &
daemon_pid=$!
ready=0
for _ in $(seq 100); do
  if run_env xscreensaver-command -version >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$daemon_pid" 2>/dev/null || fail "the daemon ended at start"
  sleep 0.2
done
[ $ready = 1 ] || fail "the daemon did not answer"

run_env xscreensaver-command -activate >/dev/null 2>&1 || fail "xscreensaver-command -activate failed"

# The hack: the zelto-saver process of that user with this check's home,
# started by the daemon's helper. Other tests may run the program as the same
# user meanwhile; theirs are neither looked at nor ended here.
own_hack() {
  local pid environment
  for pid in $(pgrep -u "$user" -x zelto-saver); do
    environment=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null)
    if grep -qxF "HOME=$home" <<<"$environment"; then
      echo "$pid"
      return
    fi
  done
}
for _ in $(seq $((200 * scale))); do
  hack_pid=$(own_hack)
  [ -n "$hack_pid" ] && break
  sleep 0.1
done
[ -n "$hack_pid" ] || fail "the daemon started no zelto-saver"
args=$(tr '\0' ' ' <"/proc/$hack_pid/cmdline")
case " $args " in *" --root "*|*" -root "*) ;; *) fail "hack arguments: $args" ;; esac
window=$(tr '\0' '\n' <"/proc/$hack_pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
[ -n "$window" ] || fail "the hack got no XSCREENSAVER_WINDOW"
echo "hack pid $hack_pid: $args XSCREENSAVER_WINDOW=$window"

# The daemon's window on the screen: wait for the Earth to show.
drawn=0
for attempt in $(seq $((60 * scale))); do
  sleep 1
  kill -0 "$hack_pid" 2>/dev/null || fail "the hack ended while blanked"
  run_env xwd -root -silent >"$work/screen.xwd" 2>/dev/null || continue
  read -r w h lit colours bluish < <(/usr/bin/python3 "$here/xwd_stats.py" "$work/screen.xwd")
  echo "after ${attempt}s: ${w}x${h} lit $lit, $colours colours, bluish $bluish"
  # The globe: a good part of the screen in many shades, blue among them
  # (the fallback text alone is grey).
  if /usr/bin/python3 -c "import sys; sys.exit(0 if $lit > 0.02 and $colours > 100 and $bluish > 0.005 else 1)"; then
    drawn=1
    break
  fi
done
[ $drawn = 1 ] || fail "nothing drawn into the daemon's window"
# The load phases over, the run loop answers the daemon's stop within a
# frame or two.
settled=0
for _ in $(seq $((600 * scale))); do
  if grep -q "ZeltoScreensaver: Phase 2 " "$work/daemon.log"; then settled=1; break; fi
  sleep 0.1
done
[ $settled = 1 ] || fail "the hack's sync never ended"

asked=$(date +%s%N)
run_env xscreensaver-command -deactivate >/dev/null 2>&1 || fail "xscreensaver-command -deactivate failed"
# Ended once it is gone or a zombie: with the daemon's helper gone before it
# reaped the hack, nothing else may reap it soon.
hack_state() { sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$hack_pid/stat" 2>/dev/null; }
ended=0
for _ in $(seq $((150 * scale))); do
  case $(hack_state) in ''|Z|X) ended=1; break ;; esac
  sleep 0.1
done
[ $ended = 1 ] || fail "the hack did not end after the daemon unblanked (state $(hack_state))"
took_ms=$((($(date +%s%N) - asked) / 1000000))
echo "the hack ended ${took_ms} ms after the daemon was told to unblank"
sleep 0.5
grep -E "pid $hack_pid .*(abnormally with status [1-9]|core|crash|terminated)" "$work/daemon.log" &&
  fail "the hack did not end cleanly"
# Its run is stopped, unless a loaded machine kept the run loop busy past
# the grace: then the process ended all the same.
if [ "$took_ms" -lt "$grace_ms" ]; then
  grep -q "ScreensaverViewModel.stop() called" "$work/daemon.log" || fail "the hack did not stop its run"
fi
hack_pid=""
echo "PASS"
