#!/usr/bin/env bash
# The bench of faults (demo/bench_faults.ini) on the whole demo station,
# headless: each faulty phone fails with the error code and the failed item
# that name its cause, in the production log whose lines keep their layout
# and keep what was written before the fault; every other phone passes.
#
#   demo_faults_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
demo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
summary=$("$demo/run" "$build" --faults --root "$work/root" --timeout 600) || fail "demo/run: $summary"
echo "$summary"
bench_log=$work/simbench.log
station_log=$work/benchdesk.log

# Phone k's part of a production log: from the phone's first line to its
# result file footer's last count line.
phone_of() {  # LOG K
  awk -v k="$2" 'BEGIN { n = 1 } { if (n == k) print } /^\/\/NO Error Count/ { n++ }' "$1"
}
log_of() {  # POSITION
  local logs=("$work"/root/drive_c/DGS/LOGS/DEMO_X_V01_*_0"$1".csv)
  [ ${#logs[@]} -eq 1 ] && [ -f "${logs[0]}" ] || fail "no production log of position $1"
  echo "${logs[0]}"
}
robot() {  # POSITION K VERDICT
  grep -q "^robot P$1 phone $2 $3\$" "$bench_log" || fail "the robot did not get $3 for P$1 phone $2"
}

# Every result line and footer line keeps its layout.
check_layout() {  # POSITION
  local log
  log=$(log_of "$1")
  # Band and item, then value and limits as "%6.2f", P and the seconds or F
  # (with the seconds on a retry's failure).
  tr -d '\r' <"$log" | grep -aE ',(P,[0-9]+|F|F,[0-9]+)$' | grep -av '^//' | awk -F, -v p="$1" '
    { ok = NF >= 5 && $1 ~ /^[A-Za-z0-9_ ]+\)/
      for (i = 2; i <= 4; i++) ok = ok && length($i) >= 6 && $i ~ /^ *-?[0-9]+\.[0-9][0-9]$/
      ok = ok && (($5 == "P" && NF == 6) || ($5 == "F" && NF <= 6))
      if (!ok) { print "P" p ": result line off its layout: " $0; exit 1 } }
  ' || fail "P$1: a result line is off its layout"
  tr -d '\r' <"$log" | awk -v p="$1" '
    /^#END$/ { want = 1; next }
    want == 1 { if ($0 !~ /^RESULT : (PASS|FAIL)$/) { print "P" p ": after #END: " $0; exit 1 } want = 2; next }
    want == 2 { if ($0 !~ /^ERROR-CODE : (E[0-9]+)?$/) { print "P" p ": error code line: " $0; exit 1 } want = 3; next }
    want == 3 { if ($0 !~ /^TEST-TIME : [0-9]+$/) { print "P" p ": test time line: " $0; exit 1 } want = 0; next }
    /^\/\/Test Time = / { if ($0 !~ /^\/\/Test Time = +[0-9]+ Sec,,,(Avg Time = [0-9]+ Sec |Fail Item : .+ )$/) { print "P" p ": " $0; exit 1 } }
  ' || fail "P$1: a footer line is off its layout"
}

# What one failed phone's part of the log holds.
expect_failed() {  # POSITION K ERROR_CODE FAIL_ITEM
  local part
  part=$(part_of "$1" "$2")
  grep -qx 'RESULT : FAIL' <<<"$part" || fail "P$1 phone $2 did not fail in its log"
  grep -qx "ERROR-CODE : $3" <<<"$part" || fail "P$1 phone $2: not error code $3: $(grep ERROR-CODE <<<"$part")"
  grep -qF ",,,Fail Item : $4 " <<<"$part" || fail "P$1 phone $2: not failed item $4: $(grep 'Fail Item' <<<"$part")"
}
# (Each part is read whole before grep looks at it: a grep that stops at its
# first match must not fail the pipe that feeds it.)
part_of() {  # POSITION K
  phone_of "$(log_of "$1")" "$2" | tr -d '\r'
}
expect_in_phone() {  # POSITION K PATTERN WHAT
  local part
  part=$(part_of "$1" "$2")
  grep -qaE "$3" <<<"$part" || fail "P$1 phone $2's log lacks $4"
}
expect_passed() {  # POSITION K
  robot "$1" "$2" PASS
  local part
  part=$(part_of "$1" "$2")
  grep -qx 'RESULT : PASS' <<<"$part" || fail "P$1 phone $2 did not pass in its log"
  grep -qx 'ERROR-CODE : ' <<<"$part" || fail "P$1 phone $2 passed with an error code"
}

for p in 1 2 3 4 5 6 7 8; do check_layout "$p"; done

# Good positions.
for p in 1 8; do expect_passed "$p" 1; expect_passed "$p" 2; done

# A phone that never starts: a start failure, no header, the next phone passes.
robot 2 1 FAIL
expect_failed 2 1 E102 DUT_ON
expect_in_phone 2 1 '^INSERT_PACK_ERROR$' "the start failure"
if grep -q '^#INIT' <<<"$(part_of 2 1)"; then fail "P2 phone 1 has a header though it never started"; fi
expect_passed 2 2

# A supply whose protection trips under the phone's load: the step that
# feeds the phone fails on the supply's driver; the next phone is fed again.
robot 3 1 FAIL
expect_failed 3 1 E51 BATTERY_CAL_Step_Error!
expect_in_phone 3 1 'ERROR in driver \(voltsource\.dll\) for instrument PowerSupply3' "the supply's error"
expect_in_phone 3 1 '^NONE\)iStartTimeMs,.*,P,[0-9]+$' "the start time written before the trip"
expect_in_phone 3 1 '^NONE\)BATTERY_CAL_Step_Error!, -1\.00,  0\.00,  1\.00,F$' "the failed step's line"
expect_passed 3 2

# A tester that goes silent in the middle of a measurement: the TX
# calibration fails on the measurement's time-out, in the module's error
# report; the lines of the steps before it are kept.
robot 4 1 FAIL
expect_failed 4 1 E206 3G_CAL_TX_Step_Error!
expect_in_phone 4 1 '^utmTXOutputPowerCalibration$' "the TX calibration's error report"
expect_in_phone 4 1 '^Bus server error 2 has occurred in method GetMeasuredBroadBandPower\.$' "the measurement's time-out"
expect_in_phone 4 1 '^NONE\)CALD=2 "[0-9]{8}",.*,P,[0-9]+$' "the calibration date's line written before the silence"

# A COM link cut in the middle of the calibration date's step: the phone's
# link fails the step; every line before it is kept; the next phone has its
# link again.
robot 5 1 FAIL
expect_failed 5 1 E109 CALDATE_WRITE_Step_Error!
expect_in_phone 5 1 'ERROR in driver handsetbasics for device Zirovodur5-1' "the phone link's error"
expect_in_phone 5 1 '^NONE\)Battery Cal - iHighMeasADC_diff,.*,P,[0-9]+$' "the battery calibration before the cut"
expect_in_phone 5 1 '^NONE\)HW Vesion Check,.*,P,[0-9]+$' "the step before the cut"
expect_passed 5 2

# A stop pressed while the thermistor is read: the step ends, the phone
# fails as stopped, nothing after the stop runs, everything before is kept.
grep -q '^operator P6 STOP$' "$bench_log" || fail "the bench's operator did not press P6's STOP"
grep -q '^prompt 6 Phone Thread Running  STOP Test ?  Yes:Stop , No:Cancel -> Yes$' "$station_log" ||
  fail "the station did not ask to stop position 6"
robot 6 1 FAIL
expect_failed 6 1 E803 TEST_STOP
expect_in_phone 6 1 '^NONE\)Battery Cal - iHighMeasADC_diff,.*,P,[0-9]+$' "the battery calibration before the stop"
expect_in_phone 6 1 '^NONE\)Thermister Check,.*,P,[0-9]+$' "the step the stop came in"
if grep -q 'RTC Verification' <<<"$(part_of 6 1)"; then fail "P6 ran a step after its stop"; fi

# A crystal beyond its trims fails the XO calibration once the model has it.
if grep -q '=UTM_GSMEDGE_TUNE_XOCALIBRATION' "$demo/DEMO_X_V01.ini"; then
  robot 7 1 FAIL
  grep -qx 'ERROR-CODE : E404' <<<"$(part_of 7 1)" || fail "P7 phone 1 did not fail its XO calibration"
else
  expect_passed 7 1
fi

# A clean end through the station's exit.
grep -q '^prompt Program Exit? -> OK' "$station_log" || fail "the station did not end through its exit"
grep -q '^exit$' "$station_log" || fail "the station did not say it ended"
echo "PASS"
