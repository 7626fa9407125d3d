#!/usr/bin/env bash
# Checks the plugin bundle's Turtle files with lv2_validate (sord_validate against the installed LV2
# specifications); any error, or a file it cannot read, fails.
#   validate.sh BUNDLE-DIR
set -euo pipefail
bundle="$1"
for f in "$bundle/manifest.ttl" "$bundle/pebbletone.ttl"; do
  [ -f "$f" ] || { echo "no $f"; exit 1; }
done
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
lv2_validate "$bundle/manifest.ttl" "$bundle/pebbletone.ttl" >"$log" 2>&1 || status=$?
cat "$log"
[ "$status" -eq 0 ] || { echo "lv2_validate: exit $status"; exit 1; }
if grep -qE '^error:|Found [1-9][0-9]* errors' "$log"; then
  echo "lv2_validate reported errors"
  exit 1
fi
echo "lv2_validate: no errors"
