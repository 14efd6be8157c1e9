#!/usr/bin/env bash
# Cross-builds velarin.exe (the window) and velarin-cli.exe for 64-bit
# Windows with Debian's mingw-w64 and puts them, with a short README, into
# dist/windows/ and dist/velarin-windows.zip.
#
#   ./build-windows.sh           build
#   ./build-windows.sh --check   build, then try both programs under Wine
#
# wxWidgets for Windows is built once from Debian's own wxWidgets source
# package as a static wxMSW library and cached under ~/.cache/velarin/,
# keyed by the wxWidgets version and the configure options.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

check=false
case "${1:-}" in
    --check) check=true ;;
    "") ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

host=x86_64-w64-mingw32
ensure_packages cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev xz-utils zip
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/velarin"

# Only what Velarin uses: the core and base libraries with XPM images.
wx_options=(
    --host="$host" --build="$(gcc -dumpmachine)"
    --with-msw --disable-shared --enable-unicode
    --with-zlib=sys --without-libpng --without-libjpeg --without-libtiff --without-liblzma
    --without-expat --without-regex --without-opengl --without-libcurl
    --disable-xrc --disable-html --disable-richtext --disable-stc --disable-aui
    --disable-propgrid --disable-ribbon --disable-webview --disable-mediactrl --disable-sound
    --disable-webrequest --disable-svg --disable-debug_info
    CC="$host-gcc-posix" CXX="$host-g++-posix" CXXFLAGS="-O2" CFLAGS="-O2"
)

# A private apt configuration that adds Debian's source entries without
# touching the machine's own apt sources.
apt_private() {
    local dir="$cache_root/apt"
    rm -rf "$dir/parts"
    mkdir -p "$dir/parts" "$dir/lists/partial" "$dir/cache/archives/partial"
    local sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -e "$sources" ] && sed 's/^Types: deb$/Types: deb-src/' "$sources" > "$dir/parts/$(basename "$sources")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$dir/parts/sources.list"
    fi
    apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/parts"
                 -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User=root)
}

build_toolkit() {
    apt_private
    apt-get "${apt_options[@]}" update -qq
    wx_version=$(apt-cache "${apt_options[@]}" showsrc wxwidgets3.2 | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    local key
    key=$(printf '%s\n' "$wx_version" "${wx_options[@]}" "$($host-g++-posix -dumpfullversion)" | sha256sum | cut -c1-12)
    wx_dir="$cache_root/wxmsw-$wx_version-$key"
    if [ -f "$wx_dir/complete" ]; then
        echo "Using the cached wxWidgets $wx_version for Windows in $wx_dir"
        return
    fi
    echo "Building wxWidgets $wx_version for Windows once (about 25 minutes on two cores) in $wx_dir"
    rm -rf "$wx_dir"
    mkdir -p "$wx_dir/source"
    (cd "$wx_dir/source" && apt-get "${apt_options[@]}" source -qq "wxwidgets3.2=$wx_version")
    local source_dir
    source_dir=$(find "$wx_dir/source" -mindepth 1 -maxdepth 1 -type d -name 'wxwidgets3.2-*')
    mkdir -p "$wx_dir/build"
    (cd "$wx_dir/build" && "$source_dir/configure" --prefix="$wx_dir/install" "${wx_options[@]}" >configure.log &&
        make -j"$(nproc)" >make.log 2>&1 && make install >install.log)
    rm -rf "$wx_dir/source"
    touch "$wx_dir/complete"
}

build_toolkit
