# bash completion for telvane-check: options, protocol names and codes
# (from telvane-check --list-protocols), serial devices, FTDI cables (from
# telvane-check --list-devices) and files.

_telvane_check() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        -p | --protocol)
            local protocols
            protocols=$("${words[0]}" --list-protocols 2>/dev/null | awk -F '\t' 'NR > 1 { print $1; print $2 }')
            COMPREPLY=($(compgen -W "auto $protocols" -- "$cur"))
            return
            ;;
        --device)
            local devices
            devices=$(compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*'; compgen -G '/dev/serial/by-id/*')
            COMPREPLY=($(compgen -W "$devices" -- "$cur"))
            [[ ${#COMPREPLY[@]} -eq 0 ]] && _filedir
            return
            ;;
        --ftdi)
            local serials
            serials=$("${words[0]}" --list-devices 2>/dev/null | awk -F '\t' '$1 ~ /^--ftdi / { print substr($1, 8) }')
            COMPREPLY=($(compgen -W "$serials" -- "$cur"))
            return
            ;;
        --color)
            COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return
            ;;
        --tcp | --count | --dk | --ak)
            return
            ;;
        --record | --report)
            _filedir
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-p --protocol --list-protocols --list-devices --device --ftdi
            --tcp --count --dk --ak --json --csv --summary --problems --color --strict
            --record --report --pace -h --help --version" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _telvane_check telvane-check
