# Sourced by the tests of the Windows program under Wine in an X session:
# starting it, waiting for what the logging stand-in driver writes, pressing
# its buttons, timing its end. The sourcing script sets wine (the loader), log
# (the stand-in's call log) and defines fail.

now() { date +%s.%N; }
wait_until() { # SECONDS WHAT COMMAND...
  local bound=$1 what=$2
  shift 2
  local end
  end=$(echo "$(now) + $bound" | bc)
  until "$@" >/dev/null 2>&1; do
    (( $(echo "$(now) > $end" | bc) )) && fail "timed out waiting for $what"
    sleep 0.1
  done
}
logged() { grep -c -E "$1" "$log" 2>/dev/null || true; }
at_least() { [ "$(logged "$1")" -ge "$2" ]; }

# start EXE [NAME=VALUE...]: the program, its output in $log.out, with the
# stand-in's log in $log; sets pid and window.
start() {
  local exe=$1
  shift
  rm -f "$log"
  env TEST_DRIVER_LOG="Z:$log" "$@" "$wine" "$exe" >"$log.out" 2>&1 &
  pid=$!
  disown "$pid" # its end is watched here, not reported by the shell
  wait_until 60 "the window" xdotool search --onlyvisible --name '^MainForm$'
  window=$(xdotool search --onlyvisible --name '^MainForm$' | sed -n 1p)
  sleep 1 # the first paint
  # The client area is 256 x 256. Framed by the window manager, the X window
  # is the client area; with Wine drawing the frame, it is the whole window,
  # the caption above the client area and a border of equal width around.
  local WIDTH HEIGHT X Y SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  border=$(( (WIDTH - 256) / 2 ))
  client_top=$(( HEIGHT - 256 - border ))
}
# Client coordinates of the buttons: Panel2 lies at y 125 of the client area,
# inside the 4-pixel border; Go at 4, 4 and Stop at 92, 4 in it, 80 x 25.
press() { # Go|Stop
  local x=48
  [ "$1" = Stop ] && x=136
  xdotool mousemove --window "$window" $((border + x)) $((client_top + 145)) click 1
}
ended_within() { # SECONDS: the seconds the process took to end, at most SECONDS
  local start end
  start=$(now)
  end=$(echo "$start + $1" | bc)
  while kill -0 "$pid" 2>/dev/null; do
    (( $(echo "$(now) > $end" | bc) )) && fail "the program still running $1 s later"
    sleep 0.01
  done
  echo "$(now) - $start" | bc
}
