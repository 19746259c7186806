#!/usr/bin/env bash
# A line mode of the demo on a small bench of its own: simbench and
# benchdesk --headless (two of them for a line) through demo/run and the
# mode's flag, with the mode's settings file cut down to the bench's
# positions. Checks the verdicts and what makes the mode:
#   separating  the pair's two positions test on one tester, which the
#               separating box gives to one position after the other
#   one-robot   the single robot's one-byte codes start position 1 and hear
#               its pass and fail
#   block-cell, 1p-cell
#               the second station tests the phone the first passed (its own
#               result file holds the same phone), a phone the first failed
#               never reaches it
#
#   demo_mode_test.sh MODE BUILD_DIR WORK_DIR
set -euo pipefail
mode=$1
build=$2
work=$3
demo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

# The mode's station file with only the positions named kept.
keep() {
  local file=$1 positions=$2
  awk -v keep="$positions" '
    BEGIN { n = split(keep, k, ","); for (i = 1; i <= n; i++) kept[sprintf("[PHONE%02d]", k[i])] = 1 }
    /^\[/ { off = ($0 ~ /^\[PHONE0[1-8]\]/) && !($0 in kept) }
    off && /^(HHPP|MSTS|DCPS)_COM=/ { sub(/=.*/, "=NONE") } { print }' "$file"
}
position() {  # position N COM SUPPLY TESTER PHONES [FAULT_k=...]
  printf '[POSITION%d]\nPHONE_COM=COM%d\nSUPPLY=GPIB0%02d\nTESTER=GPIB0%02d\nTESTER_MODEL=E5515\nCABLE_LOSS=1.5\nPHONES=%d\n' \
    "$1" "$2" "$3" "$4" "$5"
  # Contacts and battery ADC errors within the model's limits.
  printf 'CONTACT_OHMS=0.05\nADC_GAIN_ERROR=0.001\nADC_OFFSET_ERROR=0.001\n'
  [ $# -lt 6 ] || echo "$6"
}

station_args=()
case $mode in
  separating)
    { printf '[BENCH]\nSEED=5\nROBOT_COM=COM1\nSEPARATING_BOX_1=COM11\n'
      position 1 3 1 11 2
      position 2 4 2 11 1 FAULT_1=thermistor:903; } >"$work/bench.ini"
    keep "$demo/DTM_QEX_CAL_SEPARATING.ini" 1,2 >"$work/station.ini"
    station_args=(--station "$work/station.ini") ;;
  one-robot)
    { printf '[BENCH]\nSEED=6\nROBOT_COM=COM1\nROBOT_DIALECT=ONE_BYTE\n'
      position 1 3 1 11 2 FAULT_2=thermistor:903; } >"$work/bench.ini"
    station_args=() ;;
  block-cell|1p-cell)
    { printf '[BENCH]\nSEED=7\nLINE_1=1,5\n'
      position 1 3 1 11 2 FAULT_2=thermistor:903
      position 5 7 5 15 1; } >"$work/bench.ini" ;;
  *) fail "no mode $mode" ;;
esac

summary=$("$demo/run" "$build" "--$mode" --bench "$work/bench.ini" "${station_args[@]}" --root "$work/root" \
  --timeout 600) || fail "demo/run: $summary"
echo "$summary"
bench_log=$work/simbench.log
station_log=$work/benchdesk.log
shopt -s nullglob

case $mode in
  separating)
    grep -q '^robot P1 phone 1 PASS$' "$bench_log" || fail "position 1's first phone did not pass"
    grep -q '^robot P1 phone 2 PASS$' "$bench_log" || fail "position 1's second phone did not pass"
    grep -q '^robot P2 phone 1 FAIL$' "$bench_log" || fail "position 2's phone did not fail"
    grep -q '^P2 phone 1 thermistor:903: caught' <<<"$summary" || fail "the planted fault was not caught"
    # Both positions measured on the one tester, each after the box gave it the path.
    grep -q '^separating box 1 to P1$' "$bench_log" || fail "the box never switched to position 1"
    grep -q '^separating box 1 to P2$' "$bench_log" || fail "the box never switched to position 2"
    for p in 1 2; do
      grep -q "^P$p result //__3G_TUNE_MSTS:AGE5515C" "$station_log" || fail "position $p's tuning module has no tester"
    done
    # Position 2 waited for the tester while position 1 held it.
    grep -q '^P2 row1 Wait for finishing Phone 2' "$station_log" || fail "position 2 never waited for the pair's tester" ;;
  one-robot)
    grep -q '^robot P1 phone 1 PASS$' "$bench_log" || fail "the robot did not hear the pass"
    grep -q '^robot P1 phone 2 FAIL$' "$bench_log" || fail "the robot did not hear the fail"
    grep -q '^P1 phone 2 thermistor:903: caught' <<<"$summary" || fail "the planted fault was not caught"
    grep -q '^P1 verdict PASS ' "$station_log" || fail "position 1's phone did not pass" ;;
  block-cell|1p-cell)
    second_log=$work/benchdesk-2.log
    grep -q '^line P1 phone 1 PASS$' "$bench_log" || fail "the first station did not pass phone 1"
    grep -q '^line P5 phone 1 PASS$' "$bench_log" || fail "the second station did not pass phone 1"
    grep -q '^line P1 phone 2 FAIL$' "$bench_log" || fail "the first station did not fail phone 2"
    ! grep -q '^line P5 phone 2 ' "$bench_log" || fail "a phone that failed was handed over"
    grep -q '^P5 verdict PASS ' "$second_log" || fail "the second station has no pass"
    ! grep -q '^P5 verdict ' "$station_log" || fail "the first station tested at the second's position"
    ! grep -q '^P1 verdict ' "$second_log" || fail "the second station tested at the first's position"
    # Both stations waited for the line's release, with no robot link.
    for log in "$station_log" "$second_log"; do
      grep -q '^P[15] row0 Final Start ack\.\.\.' "$log" || fail "$log: no position waited for the line's release"
      ! grep -q '^robot ' "$log" || fail "$log: a robot link in a cell mode"
    done
    # The phone the second station worked on is the first's: its flash holds
    # what both stations wrote; the phone that was in the second's jig before
    # the hand-over was never written.
    [ -s "$work/root/bench/phones/P1-1.flash" ] || fail "the passed phone has no flash"
    [ ! -e "$work/root/bench/phones/P5-1.flash" ] || fail "the second station tested a phone the first never passed"
    # The second station's production log is of the phone that the first passed.
    first=("$work"/root/drive_c/DGS/LOGS/DEMO_X_V01_*_01.csv)
    second=("$work"/root-2/drive_c/DGS/LOGS/DEMO_X_V01_*_05.csv)
    [ ${#first[@]} -eq 1 ] && [ ${#second[@]} -eq 1 ] || fail "no production log per station"
    [ "$(grep -ac '^RESULT : PASS' "${first[0]}")" -eq 1 ] || fail "the first station's log lacks its one pass"
    grep -aq '^RESULT : FAIL' "${first[0]}" || fail "the first station's log lacks its fail"
    [ "$(grep -ac '^RESULT : ' "${second[0]}")" -eq 1 ] || fail "the second station tested more than the passed phone"
    grep -aq '^RESULT : PASS' "${second[0]}" || fail "the second station's log lacks its pass"
    grep -q '^prompt Program Exit? -> OK' "$second_log" || fail "the second station did not end through its exit" ;;
esac
grep -q '^prompt Program Exit? -> OK' "$station_log" || fail "the station did not end through its exit"
echo "PASS"
