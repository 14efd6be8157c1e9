#!/usr/bin/env bash
# Cross-builds velarin.exe (the window) and velarin-cli.exe for 64-bit
# Windows with Debian's mingw-w64 and puts them, with a short README, into
# dist/windows/ and dist/velarin-windows.zip, and makes the installer
# dist/velarin-<version>-setup.exe with Debian's NSIS.
#
#   ./build-windows.sh               build
#   ./build-windows.sh --check       build with the tests, then run them and
#                                    both programs under Wine
#   ./build-windows.sh --screenshot  the same, then save the window as it shows
#                                    at 100 % and at 150 % in docs/
#
# wxWidgets for Windows is built once from Debian's own wxWidgets source
# package as a static wxMSW library and cached under ~/.cache/velarin/,
# keyed by the wxWidgets version and the configure options.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

check=false
screenshot=false
case "${1:-}" in
    --check) check=true ;;
    --screenshot) check=true screenshot=true ;;
    "") ;;
    *) echo "usage: $0 [--check | --screenshot]" >&2; exit 2 ;;
esac

# Under --check every Wine program, the window's tests among them, draws on
# one private X display, on which Wine's own services must start too.
if $check && [ -z "${VELARIN_CHECK_DISPLAY:-}" ]; then
    ensure_packages xvfb xauth
    exec env VELARIN_CHECK_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

host=x86_64-w64-mingw32
ensure_packages cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev xz-utils zip nsis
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
    echo "Building wxWidgets $wx_version for Windows once (about 16 minutes on two cores) in $wx_dir"
    rm -rf "$wx_dir"
    mkdir -p "$wx_dir/source"
    (cd "$wx_dir/source" && apt-get "${apt_options[@]}" source -qq "wxwidgets3.2=$wx_version")
    local source_dir
    source_dir=$(find "$wx_dir/source" -mindepth 1 -maxdepth 1 -type d -name 'wxwidgets3.2-*')
    mkdir -p "$wx_dir/build"
    (cd "$wx_dir/build" && "$source_dir/configure" --prefix="$wx_dir/install" "${wx_options[@]}" >configure.log &&
        make -j"$(nproc)" >make.log 2>&1 && make install >install.log) ||
        { echo "wxWidgets did not build; see $wx_dir/build/*.log" >&2; exit 1; }
    rm -rf "$wx_dir/source" "$wx_dir/build"
    touch "$wx_dir/complete"
}

# With --check the test suites are built beside the programs, with
# GoogleTest from the sources of Debian's googletest package.
build_programs() {
    build=build/windows
    local tests=OFF
    if $check; then
        tests=ON
        # The build runs each test program under Wine to list its tests.
        # Wine draws through its X11 driver, whose libraries Debian only recommends.
        ensure_packages googletest python3 wine wine64 xvfb xauth x11-utils imagemagick libxcomposite1 \
            libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1 libxxf86vm1 fonts-wine fonts-liberation
        # One Wine server for every program of the run: a server that stops
        # between two programs may drop the next one's connection. The
        # prefix is Velarin's own, so no other program's server is stopped.
        # Wine's own services start with it, away from any program's output,
        # which they would otherwise hold open.
        mkdir -p "$WINEPREFIX"
        wineserver -k 2>/dev/null || true
        wineserver -p
        trap 'wineserver -k 2>/dev/null || true' EXIT
        wine wineboot --init >/dev/null 2>&1 || true
    fi
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DVELARIN_BUILD_TESTS="$tests" -DVELARIN_WERROR=ON -DVELARIN_WX_CONFIG="$wx_dir/install/bin/wx-config" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tools/wine-run.sh" >/dev/null
    cmake --build "$build" -j"$(nproc)"

    rm -rf dist/windows dist/velarin-windows.zip
    mkdir -p dist/windows
    cp "$build/src/velarin.exe" "$build/src/velarin-cli.exe" dist/windows/
    # The texts with Windows' line ends, for Notepad of any age.
    sed 's/$/\r/' tools/windows-readme.txt > dist/windows/README.txt
    sed 's/$/\r/' LICENSE > dist/windows/LICENSE.txt
    (cd dist/windows && zip -q -9 ../velarin-windows.zip velarin.exe velarin-cli.exe README.txt LICENSE.txt)

    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    installer="dist/velarin-$version-setup.exe"
    makensis -V2 -DVERSION="$version" -DSOURCE_ROOT="$PWD" -DPROGRAMS="$PWD/dist/windows" -DOUTFILE="$PWD/$installer" \
        resources/velarin-setup.nsi
    ls -l dist/windows dist/velarin-windows.zip "$installer"
}

# Runs a Windows program under Wine, as Debian installs it (the wine and
# wine64 packages); a private prefix keeps the machine's own untouched.
export WINEPREFIX="$cache_root/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_run() {
    wine "$@"
}

# velarin-cli.exe must write the same bytes as the native build and fail the
# same way; velarin.exe must show its window, which is saved as a picture.
check_under_wine() {
    local native=build/windows-check
    cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELARIN_BUILD_TESTS=OFF -DVELARIN_BUILD_GUI=OFF \
        -DVELARIN_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$native" -j"$(nproc)" --target velarin-cli velarin_make_dumps

    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/velarin-wine-XXXXXX")
    trap 'rm -rf "$work"' RETURN
    # A folder name outside ASCII: paths must reach the files unchanged.
    local folder="$work/Dümps ü"
    mkdir -p "$folder"
    "$native/bench/velarin_make_dumps" "$folder"

    "$native/src/velarin-cli" generate "$folder/xbox.bin" "$folder/halvorn.bin" "$folder/native.bin" >/dev/null
    local windows_folder="Z:${folder//\//\\}"
    wine_run dist/windows/velarin-cli.exe generate "$windows_folder\\xbox.bin" "$windows_folder\\halvorn.bin" \
        "$windows_folder\\windows.bin" >"$work/windows.out"
    if cmp "$folder/native.bin" "$folder/windows.bin"; then
        echo "Wine: velarin-cli.exe generate gives the same $(stat -c %s "$folder/windows.bin") bytes as the native build"
    else
        echo "Wine: velarin-cli.exe generate differs from the native build" >&2
        return 1
    fi

}

# The user's search path in the Wine prefix.
user_path() {
    wine_run reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*SZ *//p'
}

# Whether everything the installer puts in place is there: each file, the
# Start-menu entry, the uninstall key and the folder on the user's search
# path. Each thing missing is told, after WHEN. Reads the names that
# check_installer sets.
installed_in_full() {
    local when=$1 complete=true file
    for file in "${installed[@]}"; do
        [ -f "$file" ] || { echo "Wine: $when, $file is missing" >&2; complete=false; }
    done
    wine_run reg query "$key" /v UninstallString >/dev/null 2>&1 ||
        { echo "Wine: $when, the uninstall key is missing" >&2; complete=false; }
    # The commands Velarin prints start with velarin-cli, which must be found.
    [[ ";$(user_path);" == *";$windows_folder;"* ]] ||
        { echo "Wine: $when, $windows_folder is not on the user's Path: $(user_path)" >&2; complete=false; }
    $complete
}

# While the installed PROGRAM runs with ARGUMENTs, on a standard input that
# never ends, a silent uninstall removes nothing and ends with exit status 2.
# Run in place ("_?="), the uninstaller is waited for and tells its exit
# status; run without, it ends at once, leaving the work to a copy of itself.
# The install is made again first, whatever an earlier uninstall removed.
uninstall_refused_while_running() {
    local program=$1
    shift
    wine_run "$installer" /S
    local stdin
    stdin=$(mktemp -u "${TMPDIR:-/tmp}/velarin-stdin-XXXXXX")
    mkfifo "$stdin"
    # Opened for reading and writing, the pipe never reaches its end.
    wine_run "$folder/$program" "$@" <>"$stdin" >/dev/null 2>&1 &
    local running=$!
    sleep 5
    local status=0
    wine_run "$folder/uninstall.exe" /S "_?=$windows_folder" || status=$?
    local refused=true
    kill -0 "$running" 2>/dev/null ||
        { echo "Wine: $program ended before the uninstall was over" >&2; refused=false; }
    wine_run taskkill /f /im "$program" >/dev/null 2>&1 || true
    wait "$running" || true
    rm -f "$stdin"
    [ "$status" -eq 2 ] ||
        { echo "Wine: an uninstall while $program ran gave exit status $status" >&2; refused=false; }
    installed_in_full "after an uninstall while $program ran" || refused=false
    $refused
}

# The installer installs silently for the user alone, the installed
# velarin-cli.exe runs and is on the user's search path, an uninstall while
# either program runs leaves Velarin installed, and the silent uninstall
# leaves no file, Start-menu entry, uninstall key or search path entry behind.
check_installer() {
    local local_app_data start_menu
    local_app_data=$(winepath -u "$(wine_run cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")
    start_menu=$(winepath -u "$(wine_run cmd /c 'echo %APPDATA%' | tr -d '\r')")"/Microsoft/Windows/Start Menu/Programs"
    local folder="$local_app_data/Programs/Velarin"
    local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velarin'
    local installed=("$folder/velarin.exe" "$folder/velarin-cli.exe" "$folder/uninstall.exe" "$folder/README.txt"
        "$folder/LICENSE.txt" "$start_menu/Velarin.lnk")
    local failed=false
    wine_run "$installer" /S
    local windows_folder
    windows_folder=$(wine_run winepath -w "$folder" | tr -d '\r')
    installed_in_full "after the install" || failed=true
    local said
    said=$(wine_run "$folder/velarin-cli.exe" --version | tr -d '\r') || true
    [ "$said" = "velarin-cli $version" ] || { echo "Wine: the installed velarin-cli.exe said: $said" >&2; failed=true; }

    uninstall_refused_while_running velarin.exe || failed=true
    # generate waits for the Xbox 360 dump on its standard input.
    uninstall_refused_while_running velarin-cli.exe generate - halvorn.bin image.bin || failed=true

    # The uninstaller runs on from a copy of itself, so that it can delete
    # itself, and the call returns at once: its work shows when the folder goes.
    wine_run "$folder/uninstall.exe" /S
    local waited=0
    while [ -e "$folder" ] && [ "$waited" -lt 60 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    [ ! -e "$folder" ] || { echo "Wine: the uninstaller left $(find "$folder")" >&2; failed=true; }
    [ ! -e "$start_menu/Velarin.lnk" ] || { echo "Wine: the uninstaller left the Start-menu entry" >&2; failed=true; }
    [[ ";$(user_path);" != *";$windows_folder;"* ]] ||
        { echo "Wine: the uninstaller left $windows_folder on the user's Path" >&2; failed=true; }
    if wine_run reg query "$key" >/dev/null 2>&1; then
        echo "Wine: the uninstaller left the uninstall key" >&2
        failed=true
    fi
    if $failed; then
        return 1
    fi
    echo "Wine: $installer installs silently for the user, refuses to uninstall while velarin.exe or" \
        "velarin-cli.exe runs, and uninstalls silently, leaving nothing"
}

# Every test suite of the Windows build under Wine, the window's on wxMSW;
# the model on VELARIN_MODEL_SEEDS random dumps (25 unless set).
test_under_wine() {
    VELARIN_MODEL_SEEDS="${VELARIN_MODEL_SEEDS:-25}" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
}

# The window at 100 % and at 150 %: Windows' scale is its font resolution,
# LogPixels, 96 and 144 dots per inch.
take_screenshots() {
    mkdir -p docs
    local dpi picture
    for dpi in 96 144; do
        picture=docs/window-windows.png
        [ "$dpi" -eq 96 ] || picture=docs/window-windows-$((dpi * 100 / 96)).png
        wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
        wine_run reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
        xvfb-run -a -s "-screen 0 640x480x24" tools/wine-screenshot.sh dist/windows/velarin.exe "$picture"
    done
    wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
    wine_run reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
}

start=$(date +%s)
build_toolkit
build_programs
echo "Built in $(($(date +%s) - start)) s"
if $check; then
    check_under_wine
    check_installer
    test_under_wine
fi
if $screenshot; then
    take_screenshots
fi
