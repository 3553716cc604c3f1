# fish completion for zrcart and zrcart-gui: each command's options as zrcart's
# table of options declares them (a test holds the names, forms and commands to it).

# The options whose value may also be the next word.
set -g __zrcart_value_options -o --output --size --dat --progress --log --sim-timing --sim-fault --sim-erase-time --trace --timeout --device --erase-timeout

# The words on the line that are not options nor their values: the command and its arguments.
function __zrcart_words
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    for w in $words
        if test $skip -eq 1
            set skip 0
            continue
        end
        if contains -- $w $__zrcart_value_options
            set skip 1
            continue
        end
        switch $w
            case '-*'
            case '*'
                echo $w
        end
    end
end

function __zrcart_needs_command
    test (count (__zrcart_words)) -eq 0
end

# True when the command is one of $argv and it has as many words as $count after it.
function __zrcart_at -a count
    set -l words (__zrcart_words)
    contains -- "$words[1]" $argv[2..-1]; and test (count $words) -eq (math $count + 1)
end

function __zrcart_command_is
    set -l words (__zrcart_words)
    contains -- "$words[1]" $argv
end

# The attached carts' paths from `zrcart list`, on the port the line chooses
# (the simulated cart in memory for any --simulate: a Tab makes no folder).
function __zrcart_devices
    set -l port
    set -l prev
    for w in (commandline -opc)
        switch $w
            case --simulate '--simulate=*'
                set -a port --simulate
            case '--sim-*=*' '--timeout=*'
                set -a port $w
            case '--sim-*' --timeout
                set prev $w
                continue
            case '*'
                test -n "$prev"; and set -a port "$prev=$w"
        end
        set prev
    end
    command zrcart $port list 2>/dev/null | string split -f1 \t
end

for cmd in zrcart zrcart-gui
    complete -c $cmd -f
    complete -c $cmd -l help -s h -d 'show the help'
    complete -c $cmd -l version -d 'show the version'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l simulate -d 'use the built-in simulated cart (=DIR keeps its memories)'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l sim-timing -x -a 'none fullspeed' -d 'the simulated link\'s timing'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l sim-fault -x -a 'absent pipe-in-only echo-corrupt erase-never unplug@ short@ stall@' -d 'make the simulated cart misbehave'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l sim-erase-time -x -d 'seconds the simulated ROM erase takes'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l trace -r -F -d 'write the simulated cart\'s traffic trace'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l timeout -x -d 'give up on a transfer after SECS'
    complete -c $cmd -n 'not __zrcart_command_is identify' -l device -x -a '(__zrcart_devices)' -d 'the cart at this interface path'
end

complete -c zrcart -n 'not __zrcart_command_is doctor identify' -s q -l quiet -d 'only errors and the result'
complete -c zrcart -n 'not __zrcart_command_is identify' -s v -l verbose -d 'the port, the device, timings and rates too'
complete -c zrcart -n 'not __zrcart_command_is list doctor identify' -l progress -x -a 'auto always never json' -d 'how progress is shown'
complete -c zrcart -n 'not __zrcart_command_is identify' -l log -r -F -d 'append the whole log to FILE'
complete -c zrcart -n 'not __zrcart_command_is doctor' -l json -d 'standard output holds one JSON object'

complete -c zrcart -n __zrcart_needs_command -a detect -d 'tell whether the cart is present'
complete -c zrcart -n __zrcart_needs_command -a read -d 'dump the ROM or SRAM to a file'
complete -c zrcart -n __zrcart_needs_command -a write -d 'program a file into the ROM or SRAM'
complete -c zrcart -n __zrcart_needs_command -a verify -d 'compare the ROM or SRAM with a file'
complete -c zrcart -n __zrcart_needs_command -a erase -d 'erase the ROM or SRAM'
complete -c zrcart -n __zrcart_needs_command -a list -d 'show the attached carts'
complete -c zrcart -n __zrcart_needs_command -a doctor -d 'say why the cart is not seen'
complete -c zrcart -n __zrcart_needs_command -a identify -d 'checksums, game size and known-good lists of files'

complete -c zrcart -n '__zrcart_at 0 read write verify erase' -a 'rom sram' -d memory
complete -c zrcart -n '__zrcart_at 1 write verify' -F -d 'image file'
complete -c zrcart -n '__zrcart_command_is identify' -F -d file

complete -c zrcart -n '__zrcart_command_is read' -l size -x -a '8192 32768 512K 2M 8M 64Mbit auto' -d 'bytes to dump'
complete -c zrcart -n '__zrcart_command_is read' -s o -l output -r -F -d 'the dump file'
complete -c zrcart -n '__zrcart_command_is read' -s f -l force -d 'replace the file if it exists'
complete -c zrcart -n '__zrcart_command_is read' -l twice -d 'read twice, keep it only when both reads agree'
complete -c zrcart -n '__zrcart_command_is read' -l stamp -d 'the local time in the file\'s name'
complete -c zrcart -n '__zrcart_command_is read identify' -l dat -r -F -d 'a list of known-good dumps'
complete -c zrcart -n '__zrcart_command_is write' -l erase -d 'erase the memory first'
complete -c zrcart -n '__zrcart_command_is erase write' -l erase-timeout -x -d 'give up on a ROM erase not blank after SECS'
complete -c zrcart -n '__zrcart_command_is identify' -l strict -d 'exit 1 unless every file is known good'
complete -c zrcart -n '__zrcart_command_is detect read write verify erase' -l queue -d 'send each command and its block back to back'
complete -c zrcart -n '__zrcart_command_is detect read write verify erase' -l wait -d 'each cart as it is plugged in, until N (or Ctrl-C)'
complete -c zrcart -n '__zrcart_command_is detect read write verify erase' -l all -d 'every attached cart at once'
complete -c zrcart -n '__zrcart_command_is write' -l no-verify -d 'do not read back'
complete -c zrcart -n '__zrcart_command_is write verify' -l verify -a 'full image none' -d 'read back and compare (the default: full)'
complete -c zrcart -n '__zrcart_command_is write erase' -l backup -d 'back up the ROM too before it changes'
complete -c zrcart -n '__zrcart_command_is write erase' -l no-backup -d 'no backup of the SRAM first'
