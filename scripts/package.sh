#!/usr/bin/env bash
# Packages the two controls as integrators install them, into dist/:
#   Controls-<version>-x86.msi   both DLLs and their registration, per machine (signed)
#   Velquist.cab, QuorvaneBiometric.cab   each DLL with its INF, for pages (signed)
#   Velquist.inf, QuorvaneBiometric.inf   the INFs inside the cabinets
#   Velquist.html, QuorvaneBiometric.html sample pages embedding the controls from the cabinets
#   Velquist.dll, QuorvaneBiometric.dll   the signed DLLs (for regsvr32)
#   docs/                                 the integrator's reference
#
# Signs with CONTROLS_SIGN_CERT and CONTROLS_SIGN_KEY (PEM; CONTROLS_SIGN_KEY_PASSWORD for an
# encrypted key, CONTROLS_SIGN_TIMESTAMP_URL for a time stamp) when they are set, otherwise with
# a throw-away test certificate made under build/win32/packaging/test-ca.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
echo "package: building the Windows servers and the harvest tool"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target Velquist QuorvaneBiometric harvest >/dev/null
cmake --build --preset win32 --target dist
rm -rf dist
cp -r build/win32/dist dist
echo "package: written to $PWD/dist:"
(cd dist && find . -type f | sort | sed 's|^\./|  |')
