#!/usr/bin/env bash
# The station on the simulated bench: simbench and benchdesk --headless on a
# fresh root, two positions: two good phones on the first, a phone with an
# open thermistor and one with a weak GSM/EDGE PA on the second. Checks the verdicts, the robot's PS and FL, the production
# log's lines (the battery calibration's among them) and that the station
# ends through its exit.
#
#   demo_station_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
demo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
cat >"$work/bench.ini" <<'BENCH'
[BENCH]
SEED=11
ROBOT_COM=COM1
[POSITION1]
PHONE_COM=COM3
SUPPLY=GPIB001
TESTER=GPIB011
TESTER_MODEL=E5515
CABLE_LOSS=1.5
PHONES=2
[POSITION2]
PHONE_COM=COM4
SUPPLY=GPIB002
TESTER=GPIB012
TESTER_MODEL=E5515
CABLE_LOSS=1.5
PHONES=2
FAULT_1=thermistor:903
FAULT_2=weak_pa:10
BENCH
# The demo station with positions 3 to 8 switched off.
awk '/^\[PHONE0[3-8]\]/ { off = 1 } /^\[/ && !/^\[PHONE0[3-8]\]/ { off = 0 }
     off && /^(HHPP|MSTS|DCPS)_COM=/ { sub(/=.*/, "=NONE") } { print }' "$demo/DTM_QEX_CAL.ini" >"$work/station.ini"

fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
summary=$("$demo/run" "$build" --bench "$work/bench.ini" --station "$work/station.ini" --root "$work/root" \
  --timeout 300 --fast) || fail "demo/run: $summary"
echo "$summary"
bench_log=$work/simbench.log
station_log=$work/benchdesk.log

# The robot's verdicts come from the station's PS and FL.
grep -q '^robot P1 phone 1 PASS$' "$bench_log" || fail "the robot did not get PS01"
# A second phone finds the position as the first left it (the testers are set
# up again for every phone).
grep -q '^robot P1 phone 2 PASS$' "$bench_log" || fail "position 1's second phone did not pass"
grep -q '^robot P2 phone 1 FAIL$' "$bench_log" || fail "the robot did not get FL02"
grep -q '^P1 verdict PASS ' "$station_log" || fail "position 1's phone did not pass"
grep -q '^P2 verdict FAIL ' "$station_log" || fail "position 2's phone did not fail"
grep -q '^P1 phone 1 PASS' <<<"$summary" || fail "the summary lacks position 1's pass"
# The WCDMA modules found each position's E5515 and entered the loss table.
for p in 1 2; do
  grep -q "^P$p result //__3G_TUNE_MSTS:AGE5515C" "$station_log" || fail "position $p's tuning module has no tester"
  grep -q "^P$p result //__3G_TEST_MSTS:AGE5515C" "$station_log" || fail "position $p's test module has no tester"
done
# The GSM tuning module found the tester's fast switch application (whose
# GSM side captures IQ) once the WCDMA modules had let the tester go.
grep -q "^P1 result //__2G_TUNE_MSTS:AGE5515C E1987A" "$station_log" || fail "the GSM tuning module has no tester"
# The tester's log shows the loss the WCDMA set-up entered (the model's table,
# equal to the bench's cable loss) at the frequencies the tester was tuned to.
grep -Eq '^tester P1 loss table [0-9.]+:1\.5(,[0-9.]+:1\.5)*$' "$bench_log" || fail "position 1's tester shows no loss table"
grep -q "^P2 phone 1 FAIL Thermister Check 903.00 (0.00..512.00) " <<<"$summary" || fail "the summary lacks the failed item"
grep -q '^P2 phone 1 thermistor:903: caught' <<<"$summary" || fail "the planted fault was not caught"
# twogverify found each position's E5515, entered the loss tables and checked
# the rough output power: the weak PA fails with its power.
for p in 1 2; do
  grep -q "^P$p result //__2G_TEST_MSTS:AGE5515C" "$station_log" || fail "position $p's GSM/EDGE test module has no tester"
done
grep -q '^robot P2 phone 2 FAIL$' "$bench_log" || fail "the weak PA's phone did not fail"
grep -q '^P2 phone 2 FAIL 2G_Rough_TxCheck-dFullOutputPower 1[0-9]\.[0-9][0-9] (22.00..36.00) ' <<<"$summary" ||
  fail "the summary lacks the weak PA's power"
grep -q '^P2 phone 2 weak_pa:10: caught' <<<"$summary" || fail "the weak PA was not caught"

# The production log of each position: its result and the value that shows why.
shopt -s nullglob
log1=("$work"/root/drive_c/DGS/LOGS/DEMO_X_V01_*_01.csv)
log2=("$work"/root/drive_c/DGS/LOGS/DEMO_X_V01_*_02.csv)
[ ${#log1[@]} -eq 1 ] && [ ${#log2[@]} -eq 1 ] || fail "no production log per position"
grep -aq '^RESULT : PASS' "${log1[0]}" || fail "position 1's log lacks its pass"
grep -aq '^NONE)Thermister Check,.*,P,' "${log1[0]}" || fail "position 1's log lacks its thermistor line"
grep -aq '^GSM900)2G_Rough_TxCheck-dFullOutputPower, 2[0-9]\.[0-9][0-9], 22.00, 36.00,P' "${log1[0]}" ||
  fail "position 1's log lacks its rough output power"
# The battery calibration taught the phone its two points through the board module.
grep -aq '^//_NONE)Battery Cal - dLowVBAT,3.40' "${log1[0]}" || fail "position 1's log lacks the taught low point"
grep -aq '^NONE)Battery Cal - iLowMeasADC_diff,.*,P,' "${log1[0]}" || fail "position 1's log lacks its low ADC check"
grep -aq '^NONE)Battery Cal - iHighMeasADC_diff,.*,P,' "${log1[0]}" || fail "position 1's log lacks its high ADC check"
# The GSM900 tuning: the crystal calibrated, the power calibration's zone 1
# burst within its limits.
grep -aq '^GSM900)GsmCXO Calibration OK,  1.00,.*,P,' "${log1[0]}" || fail "position 1's log lacks its crystal calibration"
grep -aq '^GSM900)TX_62\[ch\]-dBurstAmp_PZ1,.*,P,' "${log1[0]}" || fail "position 1's log lacks its power calibration"
# The WCDMA verification steps of a calibrated phone pass on their values.
for item in 'InputOutputPowerCheck-dOutputPower' 'InputOutputPowerCheck-iAkAverage' \
            'InputOutputPowerCheck-iPowerSense' 'RecommandFirmware : BASE A.08.14' 'Maximum Output Power Ch 9612' \
            'Maximum Output Power Ch 9888' 'iIntegrity Code Ch 9612 /  0'; do
  grep -aq "^WCDMA1_2100)$item,.*,P," "${log1[0]}" || fail "position 1's log lacks a passed $item"
done
grep -aq '^RESULT : FAIL' "${log2[0]}" || fail "position 2's log lacks its fail"
grep -aq '^NONE)Thermister Check,903.00,  0.00,512.00,F' "${log2[0]}" || fail "position 2's log lacks the thermistor's 903"
grep -aq '^GSM900)2G_Rough_TxCheck-dFullOutputPower, 1[0-9]\.[0-9][0-9], 22.00, 36.00,F' "${log2[0]}" ||
  fail "position 2's log lacks the weak PA's power"

# A clean end: the exit's question answered, then the exit itself.
grep -q '^prompt Program Exit? -> OK' "$station_log" || fail "the station did not end through its exit"
grep -q '^exit$' "$station_log" || fail "the station did not say it ended"
echo "PASS"
