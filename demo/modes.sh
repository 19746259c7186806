# The line modes of demo/run (sourced by it): which settings and bench files
# a mode uses, and the second station of a line.
#
#   --separating  the two positions of each pair share one tester through the
#                 pair's separating box (one station, the plain-text robot)
#   --block-cell  a line of two stations (positions 1-4 and 5-8) in block-cell
#                 mode: the bench's conveyor releases a phone at the first
#                 station, hands a passed phone to the second, both with the
#                 broadcast "MergeCalFin"
#   --1p-cell     the same line with both stations in 1P-cell mode
#   --one-robot   position 1 fed by the single robot of the one-byte codes

# Sets the mode's files where the command line named none: bench_file,
# station_file, second_station_file (a line's second station) and feed (what
# simbench's verdict lines begin with: robot or line).
mode_files() {
  local bench= station= second=
  case $mode in
    '') return 0 ;;
    separating) bench=bench_separating.ini station=DTM_QEX_CAL_SEPARATING.ini ;;
    block-cell) bench=bench_line.ini station=DTM_QEX_CAL_BLOCKCELL_1.ini second=DTM_QEX_CAL_BLOCKCELL_2.ini ;;
    1p-cell) bench=bench_line.ini station=DTM_QEX_CAL_1PCELL_1.ini second=DTM_QEX_CAL_1PCELL_2.ini ;;
    one-robot) bench=bench_onerobot.ini station=DTM_QEX_CAL_ONEROBOT.ini ;;
  esac
  [ "$bench_file" != "$here/bench.ini" ] || bench_file=$here/$bench
  [ "$station_file" != "$here/DTM_QEX_CAL.ini" ] || station_file=$here/$station
  if [ -n "$second" ]; then
    second_station_file=$here/$second
    feed=line
  fi
}

# Prepares a station root like the first one: its own settings, model,
# registry and result files; the bench's ports, instruments and broadcasts
# shared with the first station's root (the two stations stand on one bench).
#   station_root ROOT SETTINGS_FILE
station_root() {
  local at=$1 settings=$2
  if [ -d "$at" ] && [ -n "$(ls -A "$at")" ] && [ ! -e "$at/.benchdesk-demo" ]; then
    echo "demo/run: $at is not a demo root; not replaced" >&2
    exit 1
  fi
  rm -rf "$at"
  mkdir -p "$at/drive_c/Dist/CONFIG" "$at/drive_c/Dist/Model" "$at/drive_c/Dist/data"
  touch "$at/.benchdesk-demo"
  cp "$settings" "$at/drive_c/Dist/CONFIG/DTM_QEX_CAL.ini"
  install -m 600 "$here/DTM_QEX_KEY.ini" "$at/drive_c/Dist/CONFIG/DTM_QEX_KEY.ini"
  cp "$dist/Model/DEMO_X_V01.mdl" "$at/drive_c/Dist/Model/DEMO_X_V01.mdl"
  mkdir -p "$root/run" "$root/dosdevices"
  ln -s "$root/run" "$at/run"
  ln -s "$root/dosdevices" "$at/dosdevices"
}

# Starts a line's second station (none without second_station_file) on the
# bench of the first: its root is ROOT-2, its log benchdesk-2.log beside the
# first's. Adds its pid to pids and stations, its log to station_logs.
start_second_station() {
  [ -n "${second_station_file:-}" ] || return 0
  local at=$root-2 log=$logs/benchdesk-2.log
  station_root "$at" "$second_station_file"
  (cd "$at/drive_c/Dist" && BENCHDESK_ROOT=$at exec "$build/bin/benchdesk" $view \
    "LINE HW:MP 1.0;MFN:DEMO_X_V01.mdl;") >"$log" 2>&1 &
  pids+=($!)
  stations+=($!)
  station_logs+=("$log")
}
