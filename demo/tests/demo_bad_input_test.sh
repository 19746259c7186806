#!/usr/bin/env bash
# Bad input on the demo bench: a bench file cut short (simbench says where
# and makes no far end), and a station file whose position names a port that
# does not exist (that position is disabled with the station's message; the
# other tests its phone and passes).
#
#   demo_bad_input_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
demo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

# --- A bench file cut short in the middle of a line.
cut_bench=$work/cut.ini
head -c "$(grep -bo 'PHONE_COM=COM4' "$demo/bench.ini" | cut -d: -f1)" "$demo/bench.ini" >"$cut_bench"
printf 'PHONE_COM=CO' >>"$cut_bench"
mkdir -p "$work/cut-root"
status=0
"$build/bin/simbench" --root "$work/cut-root" "$cut_bench" >"$work/cut.out" 2>"$work/cut.err" || status=$?
[ "$status" -eq 1 ] || fail "simbench on a cut bench file: exit $status, not 1"
grep -qx 'simbench: \[POSITION2\] PHONE_COM "CO" names no COM port' "$work/cut.err" ||
  fail "simbench did not say where the file is cut: $(cat "$work/cut.err")"
[ ! -s "$work/cut.out" ] || fail "simbench told of a bench it did not make: $(cat "$work/cut.out")"
[ -z "$(ls -A "$work/cut-root")" ] || fail "simbench made far ends of a bench file it refused: $(ls -A "$work/cut-root")"

# --- A station file whose second position names a port the bench has not.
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
PHONES=1
BENCH
awk '/^\[PHONE0[3-8]\]/ { off = 1 } /^\[/ && !/^\[PHONE0[3-8]\]/ { off = 0 }
     off && /^(HHPP|MSTS|DCPS)_COM=/ { sub(/=.*/, "=NONE") }
     /^\[PHONE02\]/ { two = 1 } /^\[/ && !/^\[PHONE02\]/ { two = 0 }
     two && /^HHPP_COM=/ { $0 = "HHPP_COM=COM99" } { print }' "$demo/DTM_QEX_CAL.ini" >"$work/station.ini"
grep -q '^HHPP_COM=COM99$' "$work/station.ini" || fail "the station file was not made"
summary=$("$demo/run" "$build" --bench "$work/bench.ini" --station "$work/station.ini" --root "$work/root" \
  --timeout 300) || fail "demo/run: $summary"
echo "$summary"
station_log=$work/benchdesk.log
grep -q '^robot P1 phone 1 PASS$' "$work/simbench.log" || fail "position 1 did not pass beside the bad one"
grep -q '^P2 row0 Init Error$' "$station_log" || fail "the station did not show position 2's init error"
if grep -q '^P2 row0 Robot Start Ack' "$station_log"; then fail "position 2 was started"; fi
shopt -s nullglob
logs=("$work"/root/drive_c/DGS/LOGS/DEMO_X_V01_*_02.csv)
[ ${#logs[@]} -eq 0 ] || fail "position 2 wrote a production log"
grep -q '^exit$' "$station_log" || fail "the station did not end through its exit"
echo "PASS"
