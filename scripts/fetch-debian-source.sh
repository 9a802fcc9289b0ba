#!/usr/bin/env bash
# fetch-debian-source.sh PACKAGE VERSION DEST: downloads the files of a Debian trixie source
# package into DEST, each checked against the sha256 of the signed Sources index. apt runs with a
# private state folder, so the machine's own apt set-up does not change; the mirror is read from
# the machine's apt sources. Only the upstream tarballs are taken (some mirrors lack the .dsc and the Debian patches).
set -euo pipefail

pkg=$1
version=$2
mkdir -p "$3"
dest=$(cd "$3" && pwd)
[ -f "$dest/.complete" ] && exit 0

mirror=$({
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ {for (i = 2; i <= NF; i++) print $i}' || true
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '/^deb / {for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; break}}' || true
} | grep -E '^https?://.*/debian/?$' | head -n 1 | sed 's#/$##')
[ -n "$mirror" ] || {
    echo "no Debian mirror in the apt sources" >&2
    exit 1
}

state=$dest/apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=""
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
echo "deb-src ${signed}$mirror trixie main" >"$state/sources.list"
opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=/dev/null
    -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
apt-get "${opts[@]}" update -qq >/dev/null
record=$(apt-cache "${opts[@]}" showsrc "$pkg" |
    awk -v v="$version" '/^Package:/ {keep = 0} /^Version:/ {keep = ($2 == v)} keep')
dir=$(awk '/^Directory:/ {print $2; exit}' <<<"$record")
[ -n "$dir" ] || {
    echo "$pkg $version is not in the trixie Sources index" >&2
    exit 1
}
awk '/^Checksums-Sha256:/ {c = 1; next} c && /^ / {print $1, $3; next} {c = 0}' <<<"$record" |
    while read -r sum name; do
        [[ "$name" == *.orig*.tar.* ]] || continue # the upstream sources are all we build
        file=$dest/$name
        if ! echo "$sum  $file" | sha256sum -c --quiet - >/dev/null 2>&1; then
            curl -fsSL --retry 3 -o "$file" "$mirror/$dir/$name"
            echo "$sum  $file" | sha256sum -c --quiet - || {
                echo "checksum mismatch: $name" >&2
                rm -f "$file"
                exit 1
            }
        fi
    done
touch "$dest/.complete"
