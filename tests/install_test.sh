#!/bin/sh
# The install and the Debian package: cmake's own install into a prefix,
# then the package built by cpack and unpacked with dpkg -x. Each must hold
# the program, the man page and the bash completion, and the program must
# run from there.
#   install_test.sh CMAKE BUILD_DIR SCRATCH
set -eu
cmake=$1 build=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"

holds_all() {
    root=$1 prefix=$2
    test -s "$root$prefix/share/man/man1/zim_kor.1"
    test -s "$root$prefix/share/bash-completion/completions/zim_kor"
    "$root$prefix/bin/zim_kor" --version | grep -qx 'ZIM_KOR 2.0'
    # The completion offers the options.
    bash -c '. "$1"; COMP_WORDS=(zim_kor --dr); COMP_CWORD=1; _zim_kor; test "${COMPREPLY[*]}" = --dry-run' \
        _ "$root$prefix/share/bash-completion/completions/zim_kor"
    bash -c '. "$1"; COMP_WORDS=(zim_kor --backup = nu); COMP_CWORD=3; _zim_kor; test "${COMPREPLY[*]}" = numbered' \
        _ "$root$prefix/share/bash-completion/completions/zim_kor"
}

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
holds_all "$scratch/prefix" ""

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb --field "$deb" Package | grep -qx zim-kor
dpkg -x "$deb" "$scratch/root"
holds_all "$scratch/root" /usr
