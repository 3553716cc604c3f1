#!/usr/bin/env bash
# Drives packaging/completion/zrcart as bash would on Tab: each case is a
# command line (the last word being completed) and the words it must offer.
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
compopt() { :; }  # only real completion may set options; the replies are what counts
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir cartdir && touch game.bin save.ram
# `zrcart list` as the completion runs it: the simulated cart with --simulate
# (none when it is told to be absent), else two carts, one path with a blank.
stubs=$(mktemp -d)
trap 'rm -rf "$PWD" "$stubs"' EXIT
cat >"$stubs/zrcart" <<'EOF'
#!/bin/sh
case " $* " in
*" list "*) ;;
*) exit 2 ;;
esac
case " $* " in
*" --sim-fault=absent "*) exit 1 ;;
*" --simulate "*) printf '%s\tbus 1 port 2\n' '\\?\usb#vid_03eb&pid_0004#sim-1#{a5dc}' ;;
*) printf '/dev/cart one\tbus 3 port 1.2\n/dev/cart2\n' ;;
esac
EOF
chmod +x "$stubs/zrcart"
PATH=$stubs:$PATH

complete_line()
{
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Split as readline does, "=" being a word of its own.
    local IFS=$' \t\n'
    read -r -a COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local fn
    fn=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+).*/\1/')
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
check()
{
    local line=$1 want=$2 got
    got=$(complete_line "$line")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' offers '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

check 'zrcart ' 'detect doctor erase identify list read verify write'
check 'zrcart r' 'read'
check 'zrcart --simulate e' 'erase'
check 'zrcart read ' 'rom sram'
check 'zrcart erase s' 'sram'
check 'zrcart read rom ' ''
check 'zrcart write rom ' 'cartdir game.bin save.ram'
check 'zrcart write sram g' 'game.bin'
check 'zrcart read rom -o s' 'save.ram'
check 'zrcart read rom --output=g' 'game.bin'
check 'zrcart --sim-timing=' 'fullspeed none'
check 'zrcart --sim-timing=f' 'fullspeed'
check 'zrcart --sim-fault=' 'absent echo-corrupt erase-never pipe-in-only short@ stall@ unplug@'
check 'zrcart --sim-fault=s' 'short@ stall@'
check 'zrcart --simulate=c' 'cartdir'
check 'zrcart --trace=s' 'save.ram'
check 'zrcart --sim-t' '--sim-timing --sim-timing='
check 'zrcart read rom --f' '--force'
check 'zrcart write rom game.bin --v' '--verbose --verify --verify= --version'
check 'zrcart detect --v' '--verbose --version'
check 'zrcart write rom game.bin --e' '--erase --erase-timeout --erase-timeout='
check 'zrcart erase rom --era' '--erase-timeout --erase-timeout='
check 'zrcart read rom --que' '--queue'
check 'zrcart write rom game.bin --wa' '--wait --wait='
check 'zrcart list --wa' ''
check 'zrcart list --que' ''
check 'zrcart write rom game.bin --no' '--no-backup --no-verify'
check 'zrcart erase sram --b' '--backup'
check 'zrcart verify rom g' 'game.bin'
check 'zrcart read rom --e' ''
check 'zrcart --j' '--json'
check 'zrcart --dev' '--device --device='
check 'zrcart --device ' '/dev/cart2 /dev/cart\ one'
check 'zrcart --device /dev/cart2' '/dev/cart2'
check 'zrcart --simulate --device ' '\\\\\?\\usb#vid_03eb\&pid_0004#sim-1#\{a5dc\}'
check 'zrcart --simulate=cartdir --sim-fault=absent --device ' ''
check 'zrcart --progress=' 'always auto json never'
check 'zrcart --progress n' 'never'
check 'zrcart --size 6' '64Mbit'
check 'zrcart --log s' 'save.ram'
check 'zrcart --q' '--quiet'
check 'zrcart --ver' '--verbose --version'
check 'zrcart --log x --progress json r' 'read'
check 'zrcart --device p ' 'detect doctor erase identify list read verify write'
check 'zrcart-gui --dev' '--device --device='
check 'zrcart-gui --device ' '/dev/cart2 /dev/cart\ one'
check 'zrcart-gui --j' ''
check 'zrcart-gui --sim-f' '--sim-fault --sim-fault='
check 'zrcart-gui --sim-timing=n' 'none'
check 'zrcart-gui --simulate=' 'cartdir'
touch list.dat
check 'zrcart read rom --tw' '--twice'
check 'zrcart read rom --st' '--stamp'
check 'zrcart read rom --size a' 'auto'
check 'zrcart identify --d' '--dat --dat='
check 'zrcart identify g' 'game.bin'
check 'zrcart identify --dat ' 'cartdir list.dat'
check 'zrcart write rom game.bin --tw' ''
# What the options table says and the completion once lacked.
check 'zrcart doctor --j' ''
# Options that do not apply to a command are not offered for it.
check 'zrcart doctor --q' ''
check 'zrcart list --pro' ''
check 'zrcart identify --l' ''
check 'zrcart identify --sim' ''
check 'zrcart read rom -' '--all --dat --dat= --device --device= --force --help --json --log --log= --output --output= --progress --progress= --queue --quiet --sim-erase-time --sim-erase-time= --sim-fault --sim-fault= --sim-timing --sim-timing= --simulate --simulate= --size --size= --stamp --timeout --timeout= --trace --trace= --twice --verbose --version --wait --wait= -f -h -o -q -v'
check 'zrcart write rom game.bin --verify=' 'full image none'
check 'zrcart write rom game.bin --verify=i' 'image'
check 'zrcart --log=s' 'save.ram'
check 'zrcart read rom --size=a' 'auto'
check 'zrcart --device=' '/dev/cart2 /dev/cart\ one'
check 'zrcart --timeout 3 --sim-timing none r' 'read'
check 'zrcart --sim-timing ' 'fullspeed none'
check 'zrcart --simulate --sim-fault absent --device ' ''
check 'zrcart -h' '-h'

[[ $failures -eq 0 ]] && echo "all completions as expected"
exit $((failures > 0))
