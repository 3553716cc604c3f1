#!/usr/bin/env fish
# Loads packaging/completion/zrcart.fish into fish and asks it, as Tab would,
# what each command line offers (complete -C), comparing the words offered.
# Usage: fish --no-config fish_completion_test.fish COMPLETION_FILE
source $argv[1]; or exit 1

set -l work (mktemp -d)
mkdir -p $work/files/cartdir $work/stubs
touch $work/files/game.bin $work/files/save.ram
# `zrcart list` as the completion runs it.
printf '%s\n' '#!/bin/sh' \
    'case " $* " in *" list "*) ;; *) exit 2 ;; esac' \
    'case " $* " in' \
    '*" --sim-fault=absent "*) exit 1 ;;' \
    '*" --simulate "*) printf "%s\tbus 1 port 2\n" "sim-cart" ;;' \
    '*) printf "/dev/cart one\tbus 3 port 1.2\n/dev/cart2\n" ;;' \
    'esac' >$work/stubs/zrcart
chmod +x $work/stubs/zrcart
set -x PATH $work/stubs $PATH
cd $work/files

set -g failures 0
function check -a line want
    # Only the words that start with the one being typed: fish 4 adds fuzzy
    # matches of its own (--que also offers --quiet), fish 3 does not.
    set -l word (string escape --style=regex -- (string replace -r '.* ' '' -- $line))
    set -l got (complete -C"$line" | string split -f1 \t | string match -r -- "^$word.*" |
        env LC_ALL=C sort -u | string join ' ')
    if test "$got" != "$want"
        echo "FAIL: '$line' offers '$got', want '$want'"
        set failures (math $failures + 1)
    end
end

check 'zrcart ' 'detect doctor erase identify list read verify write'
check 'zrcart r' 'read'
check 'zrcart read ' 'rom sram'
check 'zrcart erase s' 'sram'
check 'zrcart read rom --que' '--queue'
check 'zrcart list --que' ''
check 'zrcart erase rom --wa' '--wait'
check 'zrcart list --wa' ''
check 'zrcart read rom ' ''
check 'zrcart write rom g' 'game.bin'
check 'zrcart write sram ' 'cartdir/ game.bin save.ram'
check 'zrcart --progress=' '--progress=always --progress=auto --progress=json --progress=never'
check 'zrcart --progress n' 'never'
check 'zrcart --sim-timing=f' '--sim-timing=fullspeed'
check 'zrcart --q' '--quiet'
check 'zrcart --log s' 'save.ram'
check 'zrcart read rom --si' '--sim-erase-time --sim-fault --sim-timing --simulate --size'
check 'zrcart read rom --size 6' '64Mbit'
check 'zrcart read rom -o g' 'game.bin'
check 'zrcart write rom game.bin --no' '--no-backup --no-verify'
check 'zrcart erase sram --b' '--backup'
check 'zrcart verify rom g' 'game.bin'
check 'zrcart read rom --no' ''
check 'zrcart --device ' '/dev/cart one /dev/cart2'
check 'zrcart --simulate --device ' 'sim-cart'
check 'zrcart --simulate=cartdir --sim-fault=absent --device ' ''
check 'zrcart-gui --dev' '--device'
check 'zrcart-gui --device ' '/dev/cart one /dev/cart2'
check 'zrcart-gui --q' ''
# What the options table says and the completion once lacked.
check 'zrcart read rom --tw' '--twice'
check 'zrcart read rom --st' '--stamp'
check 'zrcart read rom --da' '--dat'
check 'zrcart read rom --size a' 'auto'
check 'zrcart identify --da' '--dat'
check 'zrcart identify g' 'game.bin'
check 'zrcart identify --sim' ''
check 'zrcart doctor --js' ''
check 'zrcart write rom game.bin --verify=' '--verify=full --verify=image --verify=none'
check 'zrcart --timeout 3 r' 'read'

cd /
rm -rf $work
test $failures -eq 0; and echo "all fish completions as expected"
exit (math "min($failures, 1)")
