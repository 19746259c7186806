#!/usr/bin/env bash
# The calibration and verification line on the simulated bench: demo/run
# --verify calibrates two positions' phones (one with an open thermistor),
# then the verification station tests the phones that passed with the model
# DEMO_V_V01 on the flash the calibration left in them. Checks that every good
# phone passes both, that the failed one is not verified, that the GSM900
# power measured is the calibrated one and that the verification wrote
# nothing into the phones; then that a phone never calibrated fails the
# verification on that power.
#
#   demo_verify_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
demo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
cat >"$work/bench.ini" <<'BENCH'
[BENCH]
SEED=41
ROBOT_COM=COM1
[POSITION1]
PHONE_COM=COM3
SUPPLY=GPIB001
TESTER=GPIB011
TESTER_MODEL=E5515
CABLE_LOSS=1.5
PHONES=2
ADC_GAIN_ERROR=0.002
ADC_OFFSET_ERROR=0.002
[POSITION2]
PHONE_COM=COM4
SUPPLY=GPIB002
TESTER=GPIB012
TESTER_MODEL=E5515
CABLE_LOSS=1.5
PHONES=2
ADC_GAIN_ERROR=-0.003
ADC_OFFSET_ERROR=0.001
FAULT_2=thermistor:903
BENCH
# The demo station with positions 3 to 8 switched off.
awk '/^\[PHONE0[3-8]\]/ { off = 1 } /^\[/ && !/^\[PHONE0[3-8]\]/ { off = 0 }
     off && /^(HHPP|MSTS|DCPS)_COM=/ { sub(/=.*/, "=NONE") } { print }' "$demo/DTM_QEX_CAL.ini" >"$work/station.ini"

fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
run=("$demo/run" "$build" --bench "$work/bench.ini" --station "$work/station.ini" --timeout 300 --fast)

# A line of two stations has no verification station.
if "${run[@]}" --block-cell --verify --root "$work/line/root" >"$work/line.out" 2>&1; then
  fail "demo/run verified on a line of two stations"
fi
grep -q 'not on a line' "$work/line.out" || fail "the refusal does not say why: $(cat "$work/line.out")"

# The bench refuses a list of phones that names none it has.
for case in 'P1-1,P9-1:line 2 names no phone' 'P1-x:line 1 names no phone' 'P1-3:names a phone of P1' \
            'P3-1:names a phone of P3'; do
  tr ',' '\n' <<<"${case%%:*}" >"$work/bad-phones"
  if "$build/bin/simbench" --root "$work/bad/root" --only "$work/bad-phones" "$work/bench.ini" >"$work/bad.out" 2>&1; then
    fail "simbench took the phones ${case%%:*}"
  fi
  grep -q "${case#*:}" "$work/bad.out" || fail "simbench's refusal of ${case%%:*} does not say why: $(cat "$work/bad.out")"
done

summary=$("${run[@]}" --root "$work/root" --verify) || fail "demo/run: $summary"
echo "$summary"
calibration=$(sed -n '1,/^== verification/p' <<<"$summary")
verification=$(sed -n '/^== verification/,$p' <<<"$summary")
[ -n "$verification" ] || fail "the summary has no verification"
for phone in 'P1 phone 1 PASS' 'P1 phone 2 PASS' 'P2 phone 1 PASS' 'P2 phone 2 FAIL Thermister Check'; do
  grep -q "^$phone" <<<"$calibration" || fail "the calibration's summary lacks $phone"
done
# The verification station gets the three phones that passed, each under its
# own number; the one that failed is not fed.
for phone in 'P1 phone 1' 'P1 phone 2' 'P2 phone 1'; do
  grep -q "^$phone PASS" <<<"$verification" || fail "$phone did not pass the verification"
  grep -q "^robot $phone PASS$" "$work/verify/simbench.log" || fail "the verification's robot did not pass $phone"
done
if grep -q '^robot P2 phone 2 ' "$work/verify/simbench.log"; then fail "the failed phone was verified"; fi
grep -q "^P2 .* 1 .* 1 .* 0$" <<<"$verification" || fail "position 2's verification count is not one phone, one pass"
grep -q "verify/root/drive_c/DGS/LOGS/DEMO_V_V01_.*_01.csv" <<<"$verification" ||
  fail "the verification's summary does not say where its result files are"

shopt -s nullglob
for p in 1 2; do
  logs=("$work"/verify/root/drive_c/DGS/LOGS/DEMO_V_V01_*_0$p.csv)
  [ ${#logs[@]} -eq 1 ] || fail "no verification log of position $p"
  [ "$(grep -ac '^RESULT : PASS' "${logs[0]}")" -eq "$([ $p -eq 1 ] && echo 2 || echo 1)" ] ||
    fail "position $p's verification log lacks its passes"
  # Power level 5 sends the calibrated 32 dBm (the factory table sends some
  # 5 dB less), the WCDMA tests pass on their values, and no tuning ran.
  grep -aEq '^GSM900\)2G_Rough_TxCheck-dFullOutputPower, 3[0-3]\.[0-9][0-9], 30.00, 34.00,P' "${logs[0]}" ||
    fail "position $p's verification lacks its calibrated GSM900 power"
  for item in 'InputOutputPowerCheck-dOutputPower' 'Maximum Output Power Ch 9612' 'iIntegrity Code Ch 9612 /  0'; do
    grep -aq "^WCDMA1_2100)$item,.*,P," "${logs[0]}" || fail "position $p's verification lacks a passed $item"
  done
  if grep -aEq 'TX_Calibration|GsmCXO|dBurstAmp|Battery Cal|Thermister' "${logs[0]}"; then
    fail "the verification of position $p ran a calibration or baseband step"
  fi
done
# What the calibration wrote is what the verification found, and left.
for phone in P1-1 P1-2 P2-1; do
  flash=$work/verify/root/bench/phones/$phone.flash
  grep -q '^LPTX\.' "$flash" || fail "$phone's flash lacks the calibrated power table"
  cmp -s "$work/root/bench/phones/$phone.flash" "$flash" || fail "the verification changed $phone's flash"
done

# A phone that was never calibrated (no flash) fails the verification on the
# power of its factory table.
mkdir -p "$work/uncalibrated/root"
echo 'robot P1 phone 1 PASS' >"$work/uncalibrated/simbench.log"
unsummary=$("${run[@]}" --root "$work/fresh/root" --verification-of "$work/uncalibrated/root") ||
  fail "demo/run --verification-of: $unsummary"
echo "$unsummary"
grep -Eq '^P1 phone 1 FAIL 2G_Rough_TxCheck-dFullOutputPower 2[0-9]\.[0-9][0-9] \(30\.00\.\.34\.00\) ' <<<"$unsummary" ||
  fail "the uncalibrated phone did not fail on its power"
if grep -q '^robot P2 ' "$work/fresh/simbench.log"; then fail "a phone not named was fed"; fi
echo "PASS"
