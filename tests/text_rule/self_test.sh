#!/usr/bin/env bash
# The text-rule check against a small tree (its files end in .cpp.in, which the check reads and the
# format check leaves alone): it must fail, name every marked line with its rule and
# nothing else (not src/platform, not comments or string literals).
#   self_test.sh CHECK FIXTURE
set -euo pipefail
CHECK=$1
FIXTURE=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if "$CHECK" "$FIXTURE" >"$out" 2>&1; then
    echo "the check passed a tree that breaks the rule"; cat "$out"; exit 1
fi
expected=$(cd "$FIXTURE" && grep -rn 'RULE: ' src tools | sed -E 's/^([^:]+:[0-9]+):.*RULE: (.*)$/\1: \2/')
missing=0
while IFS= read -r finding; do
    grep -qF -- "$finding" "$out" || { echo "not reported: $finding"; missing=1; }
done <<<"$expected"
reported=$(grep -cE '^[^ :]+:[0-9]+: ' "$out" || true)
if [ "$missing" -ne 0 ] || [ "$reported" -ne "$(wc -l <<<"$expected")" ]; then
    echo "expected findings:"; echo "$expected"; echo "output:"; cat "$out"; exit 1
fi
echo "check-text-rule names all $reported marked lines and nothing else"
