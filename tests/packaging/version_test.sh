#!/usr/bin/env bash
# packaging/check_version.sh, which make_dist.sh runs on the release against the one before it:
# a version must raise one of the first three fields (Windows Installer ignores the fourth, so a
# package raising only that one installs beside its predecessor) and fit the product version's
# limits. The changelog's own two newest releases pass.
# usage: version_test.sh SOURCE_DIR
set -u
source_dir=$1
fail=0
# version | predecessor | expected exit | what the refusal says
while IFS='|' read -r version predecessor expected says; do
  out=$("$source_dir/packaging/check_version.sh" "$version" "$predecessor" 2>&1)
  status=$?
  if [ $status -eq "$expected" ] && grep -q "$says" <<<"$out"; then result=ok; else result=FAIL; fail=1; fi
  echo "$result: $version after ${predecessor:-nothing}: exit $status ${out:+($out)}"
done <<'CASES'
1.1.0.0|1.0.0.1|0|
1.0.1.0|1.0.0.9|0|
2.0.0.0|1.255.65535.9|0|
1.0.0.0||0|
1.0.0.2|1.0.0.1|1|in the fourth field only.*beside 1.0.0.1
1.0.0.0|1.0.0.1|1|in the fourth field only
1.0.0.1|1.0.0.1|1|its predecessor's version
1.0.9.0|1.1.0.0|1|older than its predecessor
256.0.0.0|1.0.0.1|1|beyond Windows Installer's limits
1.0.65536.0||1|beyond Windows Installer's limits
1.0.0||1|not a version
1.1.0.0|1.0|1|predecessor 1.0 is not a version
CASES
releases=($(sed -n 's/^## \([0-9.]*\)$/\1/p' "$source_dir/CHANGELOG.md"))
out=$("$source_dir/packaging/check_version.sh" "${releases[0]}" "${releases[1]:-}" 2>&1)
if [ $? -eq 0 ]; then echo "ok: the changelog's ${releases[0]} follows ${releases[1]:-nothing}"
else echo "FAIL: the changelog's ${releases[0]} after ${releases[1]:-nothing}: $out"; fail=1; fi
[ $fail -eq 0 ] && echo "version: ok"
exit $fail
