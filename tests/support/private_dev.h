// A /dev of a command's own, so that what it and its children send to the
// system log (syslog(3) through /dev/log) reaches a socket of the test's,
// or no logger at all, and never the machine's. It takes a private mount
// namespace: root, and unshare(1).
#pragma once
#include <string>
#include <vector>

// Run in a new mount namespace: /dev becomes a copy of itself, on a tmpfs
// mounted on the directory named second, of the namespace alone, with log
// bound to the socket named first (none when it is empty: syslog(3) then
// finds no logger); where a third and a fourth word are not empty, the
// socket named third is bound on the path named fourth as well; then the
// rest of the words run. Status 97 says the namespace could not be made so.
constexpr char WITH_PRIVATE_DEV[] = R"sh(
fail() { echo "$1" >&2; exit 97; }
socket=$1; dev=$2; also=$3; on=$4; shift 4
if [ -n "$also" ]; then
    mount --bind "$also" "$on" || fail "cannot bind the socket on $on"
fi
mount -t tmpfs tmpfs "$dev" || fail "cannot mount a tmpfs"
for entry in /dev/* /dev/.[!.]*; do
    name=${entry##*/}
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ "$name" = log ] && continue
    # The pseudo-terminal master of the devpts bound beside it.
    if [ "$name" = ptmx ]; then ln -s pts/ptmx "$dev/ptmx" || fail "cannot link /dev/ptmx"; continue; fi
    if [ -L "$entry" ]; then cp -P "$entry" "$dev/$name" || fail "cannot copy /dev/$name"
    elif [ -d "$entry" ]; then mkdir "$dev/$name" && mount --rbind "$entry" "$dev/$name" || fail "cannot bind /dev/$name"
    else : > "$dev/$name" && mount --bind "$entry" "$dev/$name" || fail "cannot bind /dev/$name"
    fi
done
if [ -n "$socket" ]; then
    : > "$dev/log" && mount --bind "$socket" "$dev/log" || fail "cannot bind the socket on /dev/log"
fi
mount --move "$dev" /dev || fail "cannot move the copy onto /dev"
exec "$@"
)sh";

constexpr int PRIVATE_DEV_REFUSED = 97;

// The words to put before a command to run it so; dev_dir is an empty
// directory the namespace mounts its /dev on, left empty for the caller.
inline std::vector<std::string> with_private_dev(const std::string& log_socket, const std::string& dev_dir,
                                                 const std::string& also = "", const std::string& on = "")
{
    return {"unshare", "-m", "sh", "-c", WITH_PRIVATE_DEV, "sh", log_socket, dev_dir, also, on};
}
