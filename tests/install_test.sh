#!/bin/sh
# The two ways zim_kor is installed, and what each puts in place: the
# program, the man page, the bash completion, the copyright and the
# changelog, with the program running from there.
#   install_test.sh install CMAKE BUILD_DIR SCRATCH
#     cmake's own install of a build into a prefix.
#   install_test.sh package SOURCE_DIR SCRATCH
#     The Debian package, built by scripts/package twice from the same
#     tree, one build after the other, in two directories of other names
#     and depths, under other umasks, time zones and locales: the two .deb
#     files (and their -dbgsym) are the same bytes, the package holds it
#     all, its program is hardened, and lintian finds no error and no
#     warning in it or its .changes.
set -eu
mode=$1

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

if [ "$mode" = install ]; then
    cmake=$2 build=$3 scratch=$4
    rm -rf "$scratch"
    mkdir -p "$scratch"
    "$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
    holds_all "$scratch/prefix" ""
    exit 0
fi

source=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
one="$scratch/one" two="$scratch/the-second/built/elsewhere"
# A share of the machine's cores, which other tests use too.
export DEB_BUILD_OPTIONS="parallel=4"
(umask 022 && TZ=UTC LC_ALL=C "$source/scripts/package" "$one" >/dev/null)
(umask 002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 "$source/scripts/package" "$two" >/dev/null)
for name in zim-kor zim-kor-dbgsym; do
    first=$(ls "$one/${name}_"*.deb) second=$(ls "$two/${name}_"*.deb)
    cmp "$first" "$second"
    (cd "$one" && sha256sum "${first##*/}")
done
deb=$(ls "$one"/zim-kor_*.deb)
dpkg-deb --field "$deb" Package | grep -qx zim-kor
dpkg -x "$deb" "$scratch/root"
holds_all "$scratch/root" /usr
# Hardened as debian/rules asks of dpkg-buildflags (hardening=+all).
elf_has() {
    what=$1 pattern=$2
    shift 2
    readelf "$@" "$scratch/root/usr/bin/zim_kor" | grep -q -- "$pattern" ||
        { echo "the packaged zim_kor has no $what" >&2; exit 1; }
}
elf_has "fortified call (_FORTIFY_SOURCE)" ' __[a-z_]*_chk@' --dyn-syms -W
elf_has "stack protector" ' __stack_chk_fail@' --dyn-syms -W
elf_has "BIND_NOW" 'BIND_NOW' -d
elf_has "PIE flag" 'FLAGS_1.*PIE' -d
elf_has "RELRO segment" 'GNU_RELRO' -lW
# Every tag lintian shows, info ones included, so that a failure says why;
# the .changes brings in both .deb files and the .buildinfo.
set +e
tags=$(lintian --fail-on error,warning --display-info "$one"/zim-kor_*.changes 2>&1)
status=$?
printf '%s\n' "$tags" | grep -v 'running with root privileges'
exit $status
