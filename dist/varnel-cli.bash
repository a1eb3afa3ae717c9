# bash completion for varnel-cli: commands, options, preset names for --sim, the operation and
# command names of op and cmd (their spaces quoted) and device names. The lists come from the
# program itself (--completion-words KIND), so they follow its option and command tables.

# Words of one KIND, one a line. Further arguments (backend options) go before the request.
_varnel_cli_words()
{
    local kind=$1
    shift
    "${COMP_WORDS[0]}" "$@" --completion-words "$kind" 2>/dev/null
}

# The options that take a value, as --help shows them ("--name VALUE" or "--name sim|usb").
_varnel_cli_value_options()
{
    "${COMP_WORDS[0]}" --help 2>/dev/null |
        sed -n -E 's/^ *(-[a-zA-Z], )?(--[a-z0-9-]+)[ =]([A-Z]|[a-z]+\|).*/\2/p'
}

# Adds the words read on standard input that begin with $1 to COMPREPLY, each as the shell
# needs it: unquoted with its blanks escaped, or raw inside a quote the user opened.
_varnel_cli_offer()
{
    local typed=$1 quoted="" word
    case $typed in
    \"* | \'*)
        quoted=1
        typed=${typed:1}
        ;;
    *) typed=${typed//\\/} ;;
    esac
    while IFS= read -r word; do
        [[ -n $word && $word == "$typed"* ]] || continue
        if [[ -n $quoted ]]; then
            COMPREPLY+=("$word")
        else
            COMPREPLY+=("$(printf '%q' "$word")")
        fi
    done
}

_varnel_cli_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen "$1" -- "$2")
}

_varnel_cli()
{
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--sim=bo": bash splits at "=", so the option is two words back.
    if [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == "=" ]]; then
        cur=""
    fi

    local -a valued
    mapfile -t valued < <(_varnel_cli_value_options)
    local valuedList=" ${valued[*]} "

    # The value of an option.
    if [[ $prev == --* && $valuedList == *" $prev "* ]]; then
        case $prev in
        --sim)
            # A comma list: complete the preset after the last comma.
            local head="" last=$cur
            if [[ $cur == *,* ]]; then
                head=${cur%,*},
                last=${cur##*,}
            fi
            local preset
            while IFS= read -r preset; do
                [[ -n $preset && $preset == "$last"* ]] && COMPREPLY+=("$head$preset")
            done < <(_varnel_cli_words presets)
            compopt -o nospace 2>/dev/null
            ;;
        --backend) mapfile -t COMPREPLY < <(compgen -W "sim usb" -- "$cur") ;;
        --sim-state | --machine-root) _varnel_cli_files -d "$cur" ;;
        --file | --symbols | --batch | --coverage | --trace-8051) _varnel_cli_files -f "$cur" ;;
        --completion-words)
            mapfile -t COMPREPLY < <(compgen -W "commands options presets operations panel-commands devices" -- "$cur")
            ;;
        esac
        return 0
    fi

    if [[ $cur == -* ]]; then
        _varnel_cli_offer "$cur" < <(_varnel_cli_words options)
        return 0
    fi

    # The command, its arguments so far, and the backend options that pick the devices.
    local command="" i word
    local -a arguments=() backend=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --* ]]; then
            local value=""
            if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then
                value=${COMP_WORDS[i + 2]}
                ((i += 2))
            elif [[ $valuedList == *" $word "* ]]; then
                value=${COMP_WORDS[i + 1]}
                ((i += 1))
            fi
            case $word in
            --sim | --sim-state | --backend | --device-id | --machine-root) backend+=("$word" "$value") ;;
            esac
        elif [[ -z $command ]]; then
            command=$word
        else
            arguments+=("$word")
        fi
    done

    if [[ -z $command ]]; then
        _varnel_cli_offer "$cur" < <(_varnel_cli_words commands)
        return 0
    fi

    local position=${#arguments[@]}
    case "$command:$position" in
    op:0 | cmd:0 | download:0 | eeprom:0 | send:0 | receive:0 | loop:0 | check:0 | descriptors:0 | power-cycle:0 | debug:0)
        _varnel_cli_offer "$cur" < <(_varnel_cli_words devices "${backend[@]}")
        ;;
    op:1) _varnel_cli_offer "$cur" < <(_varnel_cli_words operations "${backend[@]}") ;;
    cmd:1) _varnel_cli_offer "$cur" < <(_varnel_cli_words panel-commands "${backend[@]}") ;;
    download:1 | eeprom:1 | send:2 | receive:2 | update-reader:0 | batch:0 | debug:1) _varnel_cli_files -f "$cur" ;;
    capture-diff:0 | capture-diff:1) _varnel_cli_files -f "$cur" ;;
    esac
    return 0
}

complete -F _varnel_cli varnel-cli
