#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (errors fail the script)
# and, when run as root, installs it, tries both programs and removes it
# again.
set -euo pipefail

cd "$(dirname "$0")/.."

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)

# Packages the build of the package needs: dpkg-shlibdeps finds the
# dependencies, file tells CPack which files are programs.
missing=()
for pkg in cmake g++ make dpkg-dev file lintian; do
  if ! dpkg -s "$pkg" >/dev/null 2>&1; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  "${apt[@]}" update </dev/null
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}" </dev/null
fi

rm -f build/release/velkor_*.deb
cmake --workflow --preset package

debs=(build/release/velkor_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "check-package: expected one package in build/release" >&2
  exit 1
fi
deb=$(realpath "${debs[0]}")
version=$(dpkg-deb --field "$deb" Version)
echo "Package: $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

lintian --info --fail-on error "$deb"
echo "lintian: no errors"

if [[ $(id -u) -eq 0 ]]; then
  "${apt[@]}" install -y "$deb" </dev/null
  # Help shows the usage text on standard error and ends with status 1.
  status=0
  usage=$(velkor -? 2>&1 >/dev/null) || status=$?
  # velkor-report tells its name and the package's version on standard
  # output, with status 0.
  report_status=0
  report_version=$(velkor-report --version) || report_status=$?
  "${apt[@]}" purge -y velkor </dev/null
  if [[ $status -ne 1 || $usage != *"Usage:VELKOR"* ]]; then
    echo "check-package: installed velkor -? gave status $status" >&2
    exit 1
  fi
  if [[ $report_status -ne 0 || $report_version != velkor-report* ||
    $report_version != *"$version"* ]]; then
    echo "check-package: installed velkor-report --version gave status" \
      "$report_status and: $report_version" >&2
    exit 1
  fi
  echo "check-package: package installs and runs"
fi
