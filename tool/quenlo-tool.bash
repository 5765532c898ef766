# bash completion for quenlo-tool.
#
# Asks the tool itself for its commands, each command's options and usage
# line, so that nothing here needs changing when a command or option is
# added: an option's value is completed from its placeholder in --help
# ("a|b|c" offers those words, DIR a folder, NAME.ext files of that kind),
# a plain argument from the usage line's placeholder in the same way.

_quenlo_tool_value()
{
    # Each argument is a placeholder ("a|b|c", "DIR", "NAME.ext", or
    # "A.x|B.y"); what several allow together is offered.
    local placeholder alternative words= extensions= folders=
    for placeholder; do
        local -a alternatives
        IFS='|' read -ra alternatives <<<"$placeholder"
        for alternative in "${alternatives[@]}"; do
            alternative=${alternative%...}
            case $alternative in
                DIR) folders=1 ;;
                *.*) extensions+=${extensions:+|}${alternative##*.} ;;
                [a-z0-9]*) [[ $placeholder == *'|'* ]] && words+=" $alternative" ;;
            esac
        done
    done
    if [[ -n $words ]]; then
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    elif [[ -n $extensions ]]; then
        _filedir "$extensions"
    elif [[ -n $folders ]]; then
        _filedir -d
    fi
}

_quenlo_tool()
{
    local cur prev words cword split
    _init_completion -s || return
    local tool=${words[0]}

    if ((cword == 1)); then
        local commands
        commands=$("$tool" --help 2>/dev/null | awk '$1 == "quenlo-tool" && $2 !~ /^-/ { print $2 }' | sort -u)
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]} help
    help=$("$tool" "$command" --help 2>/dev/null) || return
    # "  --codec dib|mjpeg|png   the compressor ...": option and placeholder.
    local options
    options=$(awk '/^  -/ { print $1, ($2 ~ /^[A-Za-z0-9.|-]+$/ && $2 ~ /^[A-Z0-9]|[|]/) ? $2 : "" }' <<<"$help")

    if [[ $prev == -* ]]; then
        local placeholder
        placeholder=$(awk -v option="$prev" '{ n = split($1, names, ","); for (i = 1; i <= n; i++) if (names[i] == option) print $2 }' <<<"$options")
        # A placeholder that only names the value ("HOW") may have its
        # choices in a usage line: "[--dither none|ordered|diffusion]".
        if [[ -n $placeholder && $placeholder != *[.\|]* && $placeholder != DIR ]]; then
            local listed
            listed=$(grep -o -e "\[$prev [^] ]*|[^] ]*\]" <<<"$help" | head -n 1)
            listed=${listed#"[$prev "}
            [[ -n $listed ]] && placeholder=${listed%]}
        fi
        if [[ -n $placeholder ]]; then
            _quenlo_tool_value "$placeholder"
            return
        fi
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(awk '{ gsub(",", " ", $1); print $1 }' <<<"$options")" -- "$cur"))
        return
    fi

    # Which plain argument this is: count those before it, skipping options
    # and the values of those that take one.
    local i index=0
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            awk -v option="${words[i]}" '{ n = split($1, names, ","); for (j = 1; j <= n; j++) if (names[j] == option && $2 != "") found = 1 } END { exit !found }' <<<"$options" && ((i++))
        else
            ((index++))
        fi
    done
    # This argument's placeholder in each usage line (the command's forms);
    # one ending in "..." repeats.
    local line fits=()
    while read -r line; do
        local -a placeholders
        read -ra placeholders <<<"$(sed -e 's/^usage: *//' -e 's/^quenlo-tool [^ ]*//' -e 's/\[[^]]*\]//g' -e 's/ --[^ ]* [A-Z][^ ]*//g' <<<"$line")"
        local count=${#placeholders[@]}
        ((count == 0)) && continue
        local placeholder=${placeholders[index < count ? index : count - 1]}
        [[ $index -ge $count && $placeholder != *... ]] && continue
        fits+=("$placeholder")
    done < <(sed -n -e '/^usage: quenlo-tool /,/^$/p' <<<"$help" | grep -e 'quenlo-tool ')
    ((${#fits[@]} > 0)) && _quenlo_tool_value "${fits[@]}"
}
complete -F _quenlo_tool quenlo-tool
