#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks what lands there: the
# layout, the desktop entry and metainfo (validated), the man pages, and the
# installed velarin-cli's --version against the project's version.
#   tests/check-install.sh BUILD_DIRECTORY VERSION APP_ID
set -euo pipefail
build=$1
version=$2
app_id=$3
root=$(mktemp -d "${TMPDIR:-/tmp}/velarin-install-XXXXXX")
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

expected=(
    usr/bin/velarin
    usr/bin/velarin-cli
    usr/share/applications/velarin.desktop
    "usr/share/metainfo/$app_id.metainfo.xml"
    usr/share/man/man1/velarin.1.gz
    usr/share/man/man1/velarin-cli.1.gz
    usr/share/doc/velarin/copyright
    usr/share/doc/velarin/README.md
    usr/share/doc/velarin/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/velarin.png")
done
missing=0
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || { echo "not installed: /$file" >&2; missing=1; }
done
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || { echo "installed but not expected: $unexpected" >&2; missing=1; }
[ "$missing" -eq 0 ]

for size in 16 48 256; do
    actual=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/velarin.png")
    [ "$actual" = "${size}x${size}" ] || { echo "icon of ${size}x${size} is $actual" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/velarin.desktop"
appstreamcli validate --no-net --no-color "$root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null
zcat "$root/usr/share/man/man1/velarin-cli.1.gz" | grep -q '^\.SH "WHEN SOMETHING GOES WRONG"'
zcat "$root/usr/share/man/man1/velarin-cli.1.gz" | grep -q 'velarin\\-cli verify IMAGE'
zcat "$root/usr/share/man/man1/velarin-cli.1.gz" | grep -q 'velarin\\-cli merge READ1 READ2'
zcat "$root/usr/share/man/man1/velarin-cli.1.gz" | grep -q '^\.SH "SEVERAL READS"'
[ "$("$root/usr/bin/velarin-cli" --version)" = "velarin-cli $version" ]
echo "installed layout, desktop entry, metainfo, man pages and velarin-cli $version are as expected"
