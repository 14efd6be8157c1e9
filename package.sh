#!/usr/bin/env bash
# Makes Velarin's packages in dist/: the Debian package
# velarin_<version>_amd64.deb, checked with lintian and by looking inside
# it; with --windows also the Windows zip and installer of build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

windows=false
case "${1:-}" in
"") ;;
--windows) windows=true ;;
*) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

ensure_packages "${build_packages[@]}" "${install_packages[@]}" dpkg-dev file lintian desktop-file-utils appstream

# Built as Debian builds its packages, with its hardening flags.
export CXXFLAGS LDFLAGS CPPFLAGS
CXXFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
CPPFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
CXXFLAGS="$CXXFLAGS $CPPFLAGS"
build=build/package
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELARIN_BUILD_TESTS=OFF -DVELARIN_INSTALL=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="dist/velarin_${version}_amd64.deb"
[ -f "$deb" ] || { echo "CPack did not write $deb" >&2; exit 1; }

# The package's own checks: its version, its dependencies (found by
# dpkg-shlibdeps), its files, and lintian with no errors.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "$deb has the wrong version" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libwxgtk3.2' || { echo "$deb depends on no wxWidgets" >&2; exit 1; }
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/velarin ./usr/bin/velarin-cli ./usr/share/applications/velarin.desktop \
    ./usr/share/man/man1/velarin-cli.1.gz ./usr/share/icons/hicolor/48x48/apps/velarin.png \
    ./usr/share/doc/velarin/copyright; do
    grep -q " $file\$" <<<"$contents" || { echo "$deb lacks $file" >&2; exit 1; }
done
status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
grep -v 'root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian reports errors on $deb" >&2; exit 1; }
echo "Made $deb"

if $windows; then
    ./build-windows.sh
    cp dist/velarin-windows.zip "dist/velarin-${version}-windows.zip"
    [ -f "dist/velarin-${version}-setup.exe" ] || { echo "build-windows.sh made no installer" >&2; exit 1; }
    echo "Made dist/velarin-${version}-windows.zip and dist/velarin-${version}-setup.exe"
fi
