#!/usr/bin/env bash
# The whole demo line on one tester family: demo/bench.ini without its planted
# faults, every position's tester made FAMILY by demo/run --tester, simbench
# in its fast mode and benchdesk --headless, the calibration and then the
# verification of the phones it passed. Every phone passes both, the summary
# counts every position's phones as passes, and each position's WCDMA modules
# identified the family's tester.
#
#   demo_tester_test.sh FAMILY BUILD_DIR WORK_DIR
set -euo pipefail
family=$1
build=$2
work=$3
demo=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

# Good phones only: no planted faults, no tester firmware of its own; one
# phone a position.
sed -E -e '/^(FAULT(_[0-9]+)?|TESTER_FIRMWARE)=/d' -e 's/^PHONES=.*/PHONES=1/' "$demo/bench.ini" >"$work/bench.ini"
case $family in
  E5515) type=AGE5515C ;;
  E6601A) type=AGE6601A ;;
  MT8820) type=ANMT8820 ;;
  CMU200) type=RSCMU200 ;;
  *) fail "no tester family $family" ;;
esac

summary=$("$demo/run" "$build" --tester "$family" --bench "$work/bench.ini" --root "$work/root" --timeout 600 --fast \
  --verify) ||
  fail "demo/run: $summary"
echo "$summary"
bench_log=$work/simbench.log
station_log=$work/benchdesk.log

for p in 1 2 3 4 5 6 7 8; do
  grep -q "^robot P$p phone 1 PASS$" "$bench_log" || fail "position $p's phone did not pass on the $family"
  grep -q "^P$p phone 1 PASS " <<<"$summary" || fail "the summary lacks position $p's pass"
  grep -Eq "^P$p +1 +1 +0$" <<<"$summary" || fail "the per-position line of position $p is not one phone, one pass"
  grep -q "^P$p result //__3G_TUNE_MSTS:$type" "$station_log" || fail "position $p's tuning module has no $family"
  grep -q "^P$p result //__3G_TEST_MSTS:$type" "$station_log" || fail "position $p's test module has no $family"
  grep -q "^robot P$p phone 1 PASS$" "$work/verify/simbench.log" ||
    fail "position $p's phone did not pass the verification on the $family"
  grep -q "^P$p result //__3G_TEST_MSTS:$type" "$work/verify/benchdesk.log" ||
    fail "position $p's verification has no $family"
done
! grep -q '^robot P[1-8] phone [0-9]* \(FAIL\|TIMEOUT\)$' "$bench_log" || fail "a phone did not pass"
grep -q '^TESTER_MODEL='"$family"'$' "$work/root/bench-$family.ini" || fail "the bench file made has no $family"
! grep -v '^TESTER_MODEL='"$family"'$' "$work/root/bench-$family.ini" | grep -q '^TESTER_MODEL=' ||
  fail "a position kept another tester"
grep -q '^prompt Program Exit? -> OK' "$station_log" || fail "the station did not end through its exit"
echo "PASS"
