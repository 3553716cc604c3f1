# Which Debian release this machine runs, the package archive it reads, and
# clean chroots of a release made from that archive. Sourced by the tools
# that need one of these; nothing here names a release.
#
#   release_codename               this machine's release (bookworm, trixie, ...)
#   release_sources TYPE [RELEASE] the machine's Debian archive as apt sources
#                                  (deb822) of TYPE (deb or deb-src) for RELEASE
#                                  (default: this machine's)
#   release_mmdebstrap RELEASE VARIANT TARGET [mmdebstrap options...]
#                                  a clean chroot of RELEASE from that archive,
#                                  with this machine's apt settings

release_codename() {
    (. /etc/os-release && echo "${VERSION_CODENAME:?/etc/os-release names no VERSION_CODENAME}")
}

# The entries of this machine's apt sources whose suites are its release's
# (bookworm, bookworm-updates, bookworm-security: Debian's archive and its
# mirrors, not another vendor's), with the suites renamed for RELEASE. The
# one-line and the deb822 format alike. Debian's own archive when there is none.
release_sources() {
    local type=$1 release=${2:-} own list parts
    own=$(release_codename)
    release=${release:-$own}
    # Where apt reads its sources (APT_CONFIG may move them).
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    {
        { cat "$list" "$parts"/*.list 2>/dev/null || true; } | awk '
            /^[ \t]*deb(-src)?[ \t]/ {
                opts = ""; i = 2
                if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ }; opts = opts " " $i; i++ }
                uri = $i; suite = $(i + 1); comps = ""
                for (j = i + 2; j <= NF; j++) comps = comps " " $j
                signed = ""
                if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
                print uri "\t" suite "\t" substr(comps, 2) "\t" signed
            }'
        for f in "$parts"/*.sources; do
            [ -f "$f" ] || continue
            awk 'BEGIN { RS = ""; FS = "\n" } {
                    uris = ""; suites = ""; comps = ""; signed = ""; enabled = "yes"
                    for (i = 1; i <= NF; i++) {
                        line = $i
                        if (line ~ /^#/) continue
                        key = tolower(line); sub(/:.*/, "", key)
                        value = line; sub(/^[^:]*:[ \t]*/, "", value)
                        if (key == "uris") uris = value
                        else if (key == "suites") suites = value
                        else if (key == "components") comps = value
                        else if (key == "signed-by") signed = value
                        else if (key == "enabled") enabled = tolower(value)
                    }
                    if (enabled == "no") next
                    n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
                    for (a = 1; a <= n; a++) for (b = 1; b <= m; b++)
                        if (u[a] != "" && s[b] != "") print u[a] "\t" s[b] "\t" comps "\t" signed
                }' "$f"
        done
    } | awk -F '\t' -v own="$own" -v release="$release" -v type="$type" '
        $2 == own || index($2, own "-") == 1 {
            suite = release substr($2, length(own) + 1)
            key = $1 "\t" $3 "\t" $4
            if (!(key in suites)) order[++n] = key
            if (index(" " suites[key] " ", " " suite " ") == 0) suites[key] = suites[key] (suites[key] == "" ? "" : " ") suite
        }
        END {
            if (n == 0) {
                order[++n] = "http://deb.debian.org/debian\tmain\t/usr/share/keyrings/debian-archive-keyring.gpg"
                suites[order[n]] = release " " release "-updates"
                order[++n] = "http://deb.debian.org/debian-security\tmain\t/usr/share/keyrings/debian-archive-keyring.gpg"
                suites[order[n]] = release "-security"
            }
            for (i = 1; i <= n; i++) {
                split(order[i], f, "\t")
                printf "%sTypes: %s\nURIs: %s\nSuites: %s\nComponents: %s\n", (i > 1 ? "\n" : ""), type, f[1], suites[order[i]], (f[2] == "" ? "main" : f[2])
                if (f[3] != "") printf "Signed-By: %s\n", f[3]
            }
        }'
}

# mmdebstrap reads the sources on its standard input; the apt settings of this
# machine (a registry that serves old Release files, say) go into the chroot
# too, but not the hooks that run this machine's programs (appstream's,
# packagekit's): of a file with hooks, only its one-line Acquire settings.
release_mmdebstrap() {
    local release=$1 variant=$2 target=$3 conf line
    shift 3
    local aptopts=()
    for conf in /etc/apt/apt.conf.d/*; do
        [ -f "$conf" ] || continue
        if grep -q 'Invoke' "$conf"; then
            while IFS= read -r line; do
                aptopts+=("--aptopt=$line")
            done < <(grep -E '^[[:space:]]*Acquire::[^{}]*;[[:space:]]*$' "$conf" || true)
        else
            aptopts+=("--aptopt=$conf")
        fi
    done
    release_sources deb "$release" |
        mmdebstrap --variant="$variant" --quiet "${aptopts[@]}" "$@" "$release" "$target" -
}
