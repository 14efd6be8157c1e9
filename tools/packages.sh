# Installs the Debian packages named as arguments that are not installed yet,
# with sudo when not run as root. Sourced by the build scripts.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_packages=(cmake make g++ pkg-config libwxgtk3.2-dev)
# What the install and packaging rules (-DVELARIN_INSTALL=ON) need besides.
install_packages=(imagemagick help2man)
test_packages=(libgtest-dev libgtk-3-dev xvfb xauth desktop-file-utils appstream python3)
