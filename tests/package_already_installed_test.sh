#!/usr/bin/env bash
# scripts/test-package on a machine that already has velquorandine-preview must leave that
# package alone (install nothing, remove nothing) and check the .deb without installing it. The
# machine's package is stood in for by a copy of dpkg's database in which it is installed
# (DPKG_ADMINDIR, which dpkg and dpkg-query read instead of /var/lib/dpkg), so the machine itself
# is never changed. Run by scripts/test-all after scripts/test-package, as root.
set -euo pipefail
cd "$(dirname "$0")/.."
package=velquorandine-preview

fail() {
  echo "package_already_installed_test: FAILED: $*" >&2
  exit 1
}
real_status() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true; }

if [ "$(id -u)" -ne 0 ]; then
  echo "package_already_installed_test: SKIPPED: scripts/test-package installs only as root" >&2
  exit 0
fi
before=$(real_status)
if [ -n "$before" ] && [ "$before" != not-installed ]; then
  echo "package_already_installed_test: SKIPPED: $package really is installed here ($before)," \
       "which scripts/test-package has just met" >&2
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
admin=$work/dpkg
mkdir -p "$admin/updates"
cp /var/lib/dpkg/status "$admin/status"
ln -s /var/lib/dpkg/info "$admin/info" # the file lists, for dpkg -S, only read
cat >>"$admin/status" <<STANZA
Package: $package
Status: install ok installed
Priority: optional
Section: sound
Maintainer: A User <user@example.org>
Architecture: $(dpkg --print-architecture)
Version: 0.0.1
Description: an older build that the user installed

STANZA
[ "$(DPKG_ADMINDIR=$admin dpkg-query -W -f='${db:Status-Status}' "$package")" = installed ] ||
  fail "the stand-in database does not show $package installed"

DPKG_ADMINDIR=$admin scripts/test-package >"$work/out.log" 2>&1 ||
  { cat "$work/out.log" >&2; fail "scripts/test-package failed where $package is installed"; }
grep -q "$package is already on this machine" "$work/out.log" ||
  { cat "$work/out.log" >&2; fail "scripts/test-package did not say that it left $package alone"; }
grep -q "checked without installing it" "$work/out.log" ||
  { cat "$work/out.log" >&2; fail "scripts/test-package did not say how it checked the .deb"; }
grep -Fq "Status: install ok installed" <(grep -A1 -x "Package: $package" "$admin/status") ||
  fail "the stand-in package's record changed"
[ "$(real_status)" = "$before" ] || fail "the machine's own dpkg database changed: $(real_status)"
[ ! -e /usr/bin/velquorandine-preview ] || fail "/usr/bin/velquorandine-preview was installed"
echo "ok: scripts/test-package left an installed $package alone and checked the .deb unpacked"
