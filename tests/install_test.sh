#!/bin/sh
# The install and the Debian package: cmake's own install into a prefix,
# then the package built by cpack and unpacked with dpkg -x. Each must hold
# the program, the man page, the bash completion and the package's
# copyright and changelog, and the program must run from there. A package
# of a hardened build (dpkg-buildflags; every build but the sanitizers')
# must pass lintian with no error and no warning.
#   install_test.sh CMAKE BUILD_DIR SCRATCH HARDENED
set -eu
cmake=$1 build=$2 scratch=$3 hardened=$4
rm -rf "$scratch"
mkdir -p "$scratch"

holds_all() {
    root=$1 prefix=$2
    gzip -dc "$root$prefix/share/man/man1/zim_kor.1.gz" | grep -q '^\.SH "EXIT STATUS"'
    test -s "$root$prefix/share/bash-completion/completions/zim_kor"
    grep -q '^Copyright: .*the zim_kor developers' "$root$prefix/share/doc/zim-kor/copyright"
    gzip -dc "$root$prefix/share/doc/zim-kor/changelog.gz" | head -1 | grep -q '^zim-kor (2\.0) '
    "$root$prefix/bin/zim_kor" --version | head -1 | grep -qx 'zim_kor 2.0'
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

if [ "$hardened" != ON ]; then
    echo "lintian: not run, this build is not hardened (a sanitizer or a debug build)"
    exit 0
fi
# Every tag lintian shows, info ones included, so that a failure says why.
set +e
tags=$(lintian --fail-on error,warning --display-info "$deb" 2>&1)
status=$?
printf '%s\n' "$tags" | grep -v 'running with root privileges'
exit $status
