#!/usr/bin/env bash
# The function-length check against a small tree (its file ends in .cpp.in, which the check reads
# and the format check leaves alone): it must fail and name every function marked LONG on its
# opening brace, and nothing else (not one that braces in comments or literals would lengthen).
#   self_test.sh CHECK FIXTURE
set -euo pipefail
CHECK=$1
FIXTURE=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if "$CHECK" "$FIXTURE" >"$out" 2>&1; then
    echo "the check passed a tree with over-long functions"; cat "$out"; exit 1
fi
expected=$(cd "$FIXTURE" && grep -rn 'LONG: ' src | sed -E 's/^([^:]+:[0-9]+):.*LONG: (.*)$/\1: \2 is /')
missing=0
while IFS= read -r finding; do
    grep -qF -- "$finding" "$out" || { echo "not reported: $finding"; missing=1; }
done <<<"$expected"
reported=$(grep -cE '^[^ :]+:[0-9]+: ' "$out" || true)
if [ "$missing" -ne 0 ] || [ "$reported" -ne "$(wc -l <<<"$expected")" ]; then
    echo "expected findings:"; echo "$expected"; echo "output:"; cat "$out"; exit 1
fi
echo "check-function-length names all $reported over-long functions and nothing else"
