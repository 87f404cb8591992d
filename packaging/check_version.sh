#!/usr/bin/env bash
# Refuses a release version that Windows Installer would not see as newer than its predecessor.
# Windows Installer compares only the first three fields of a product version: a package that
# raises only the fourth installs beside its predecessor instead of replacing it (two entries
# in Programs and Features, one set of files). The fields must also fit the product version's
# limits (255.255.65535).
# usage: check_version.sh VERSION PREDECESSOR   (both a.b.c.d; PREDECESSOR may be empty)
# Exits 0 when VERSION may follow PREDECESSOR, 1 with one line on stderr otherwise.
set -u
version=$1 predecessor=${2:-}
refuse() { echo "check_version: $*" >&2; exit 1; }
fields() {  # A.B.C.D: the four fields, space-separated, or nothing when it is not a version
  [[ $1 =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] &&
    echo "$((10#${BASH_REMATCH[1]})) $((10#${BASH_REMATCH[2]})) $((10#${BASH_REMATCH[3]})) $((10#${BASH_REMATCH[4]}))"
}
read -r a b c d <<<"$(fields "$version")"
[ -n "${a:-}" ] || refuse "$version is not a version a.b.c.d"
[ "$a" -le 255 ] && [ "$b" -le 255 ] && [ "$c" -le 65535 ] ||
  refuse "$version is beyond Windows Installer's limits (255.255.65535.x)"
[ -z "$predecessor" ] && exit 0
read -r pa pb pc pd <<<"$(fields "$predecessor")"
[ -n "${pa:-}" ] || refuse "the predecessor $predecessor is not a version a.b.c.d"
new=$(( (a * 256 + b) * 65536 + c )) old=$(( (pa * 256 + pb) * 65536 + pc ))
if [ "$version" = "$predecessor" ]; then
  refuse "$version is its predecessor's version: raise one of the first three fields"
elif [ "$new" -eq "$old" ]; then
  refuse "$version differs from $predecessor in the fourth field only: Windows Installer would install it beside $predecessor instead of replacing it; raise one of the first three"
elif [ "$new" -lt "$old" ]; then
  refuse "$version is older than its predecessor $predecessor"
fi
exit 0
