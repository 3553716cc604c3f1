#!/usr/bin/env zsh
# Loads packaging/completion/_zrcart into an interactive zsh on a pseudo
# terminal, presses Tab after each command line and compares the words the
# completion would offer (each compadd's words, caught before they are added).
# Usage: zsh_completion_test.zsh COMPLETION_FOLDER
emulate -L zsh
setopt err_return no_unset
zmodload zsh/zpty zsh/zselect

# The harness's files in $work; the files to complete in $work/files.
work=$(mktemp -d)
trap 'zpty -d z 2>/dev/null; rm -rf $work' EXIT
mkdir -p $work/files/cartdir $work/stubs
touch $work/files/game.bin $work/files/save.ram
# `zrcart list` as the completion runs it.
cat >$work/stubs/zrcart <<'STUB'
#!/bin/sh
case " $* " in *" list "*) ;; *) exit 2 ;; esac
case " $* " in
*" --sim-fault=absent "*) exit 1 ;;
*" --simulate "*) printf '%s\tbus 1 port 2\n' 'sim-cart' ;;
*) printf '/dev/cart1\tbus 3 port 1.2\n/dev/cart2\n' ;;
esac
STUB
chmod +x $work/stubs/zrcart

cat >$work/setup.zsh <<SETUP
cd $work/files
PATH=$work/stubs:\$PATH
fpath=(${1:A} \$fpath)
autoload -Uz compinit && compinit -u -D
PROMPT='' RPROMPT=''
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "\$@"
  (( \$#hits )) && print -rl -- \$hits >>$work/hits
  return 1
}
finish() { print -r -- END >>$work/hits; BUFFER=''; }
zle -N finish
bindkey '^T' finish
print -r -- READY >$work/hits
SETUP

zpty z zsh -f -i
zpty -w z "source $work/setup.zsh"
# Waits (at most 20 s) for a line $1 in the hits file.
wait_for_end() {
  local i
  for i in {1..2000}; do
    [[ -f $work/hits && $'\n'"$(<$work/hits)"$'\n' == *$'\n'$1$'\n'* ]] && return 0
    zselect -t 1 || true
  done
  return 1
}
wait_for_end READY || { print "zsh did not start"; exit 1 }

failures=0
check() {
  local line=$1 want=$2 got
  : >$work/hits
  zpty -w -n z "$line"$'\t'$'\x14'
  if ! wait_for_end END; then
    print -r -- "FAIL: '$line': no answer"
    (( failures++ )) || true
    return
  fi
  got=$(grep -vx END $work/hits | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//')
  if [[ $got != $want ]]; then
    print -r -- "FAIL: '$line' offers '$got', want '$want'"
    (( failures++ )) || true
  fi
}

check 'zrcart ' 'detect doctor erase identify list read verify write'
check 'zrcart r' 'read'
check 'zrcart read ' 'rom sram'
check 'zrcart erase s' 'sram'
check 'zrcart read rom --que' '--queue'
check 'zrcart list --que' ''
check 'zrcart erase rom --wa' '--wait'
check 'zrcart list --wa' ''
check 'zrcart write rom g' 'game.bin'
check 'zrcart write sram ' 'cartdir game.bin save.ram'
check 'zrcart --progress=' 'always auto json never'
check 'zrcart --sim-timing=' 'fullspeed none'
check 'zrcart --q' '--quiet'
check 'zrcart --log s' 'save.ram'
check 'zrcart read rom -o g' 'game.bin'
check 'zrcart read rom --si' '--sim-erase-time --sim-fault --sim-timing --simulate --size'
check 'zrcart read rom --size ' '2M 32768 512K 64Mbit 8192 8M auto'
check 'zrcart write rom game.bin --no' '--no-backup --no-verify'
check 'zrcart erase sram --b' '--backup'
check 'zrcart verify rom g' 'game.bin'
check 'zrcart --device ' '/dev/cart1 /dev/cart2'
check 'zrcart --simulate --device ' 'sim-cart'
check 'zrcart --simulate --sim-fault=absent --device ' ''
check 'zrcart-gui --dev' '--device'
check 'zrcart-gui --device ' '/dev/cart1 /dev/cart2'
# What the options table says and the completion once lacked.
check 'zrcart read rom --tw' '--twice'
check 'zrcart read rom --st' '--stamp'
check 'zrcart read rom --da' '--dat'
check 'zrcart identify --da' '--dat'
check 'zrcart identify --sim' ''
check 'zrcart doctor --js' ''
check 'zrcart write rom game.bin --verify=' 'full image none'
check 'zrcart --timeout 3 r' 'read'
check 'zrcart --sim-timing ' 'fullspeed none'

(( failures == 0 )) && print "all zsh completions as expected"
exit $(( failures > 0 ))
