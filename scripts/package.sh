#!/usr/bin/env bash
# Packages the two controls as integrators install them, into dist/:
#   Controls-<version>-x86.msi   both 32-bit DLLs and their registration, per machine (signed)
#   Velquist.cab, QuorvaneBiometric.cab   each 32-bit DLL with its INF, for pages (signed)
#   Velquist.inf, QuorvaneBiometric.inf   the INFs inside the cabinets
#   Velquist.html, QuorvaneBiometric.html sample pages embedding the controls from the cabinets
#   Velquist.dll, QuorvaneBiometric.dll   the signed 32-bit DLLs (for regsvr32)
#   swipecheck.exe                        the card reader's support tool, 32-bit (signed)
#   x64/Controls-<version>-x64.msi        both 64-bit DLLs and their registration (signed)
#   x64/Velquist.dll, x64/QuorvaneBiometric.dll   the signed 64-bit DLLs
#   x64/swipecheck.exe                    the support tool, 64-bit (signed)
#   LICENSE.txt, CHANGELOG.md             the licence and the changes of every release
#   docs/                                 the integrator's reference
#   PolicyDefinitions/                    Group Policy templates (ADMX, en-US ADML)
#
# Signs with CONTROLS_SIGN_CERT and CONTROLS_SIGN_KEY (PEM; CONTROLS_SIGN_KEY_PASSWORD for an
# encrypted key) and time-stamps with CONTROLS_SIGN_TIMESTAMP_URL, which a real certificate needs
# (or CONTROLS_SIGN_NO_TIMESTAMP=1; see packaging/signing.sh), when they are set, otherwise with a
# throw-away test certificate made under build/win32/packaging/test-ca, for both architectures.
set -euo pipefail
cd "$(dirname "$0")/.."
# A run that fails (a signing certificate refused, say) leaves no earlier packages behind to be
# taken for its output.
rm -rf dist
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in win32 win64; do
  echo "package: building the $preset servers and the harvest tool"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target Velquist QuorvaneBiometric swipecheck harvest >/dev/null
  cmake --build --preset "$preset" --target dist
  if [ -z "${CONTROLS_SIGN_CERT:-}${CONTROLS_SIGN_KEY:-}" ]; then
    # the 64-bit packages are signed with the test certificate the 32-bit ones were, verified
    # against its test CA; time-stamped only when a service is given
    export CONTROLS_SIGN_CERT=$PWD/build/win32/packaging/test-ca/codesign.crt
    export CONTROLS_SIGN_KEY=$PWD/build/win32/packaging/test-ca/codesign.key
    export CONTROLS_SIGN_CAFILE=$PWD/build/win32/packaging/test-ca/ca.crt
    [ -n "${CONTROLS_SIGN_TIMESTAMP_URL:-}" ] || export CONTROLS_SIGN_NO_TIMESTAMP=1
  fi
done
rm -rf dist
cp -r build/win32/dist dist
mkdir dist/x64
cp build/win64/dist/*.dll build/win64/dist/*.exe build/win64/dist/*.msi dist/x64/
echo "package: written to $PWD/dist:"
(cd dist && find . -type f | sort | sed 's|^\./|  |')
