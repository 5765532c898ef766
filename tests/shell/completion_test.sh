#!/usr/bin/env bash
# quenlo-tool's bash completion, as bash-completion runs it: what a Tab
# after each command line offers. Usage: completion_test.sh TOOL COMPLETION
set -uo pipefail
tool=$(realpath "$1")
completion=$(realpath "$2")
source /usr/share/bash-completion/bash_completion
source "$completion"
PATH=$(dirname "$tool"):$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir folder
touch a.vid b.VID frame.png sound.wav notes.txt

failed=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quenlo_tool
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$*' offers '$got', expected '$want'"
        failed=1
    fi
}

expect "--help --version audio codecs encode export info snapshot thumbnail" quenlo-tool ""
expect "encode export" quenlo-tool e
expect "--help --version" quenlo-tool --
expect "--help --json -h" quenlo-tool info -
expect "dib mjpeg png" quenlo-tool export a.vid --codec ""
expect "mjpeg" quenlo-tool export --codec=m
expect "a.vid b.VID folder" quenlo-tool info ""
expect "a.vid b.VID folder" quenlo-tool export --quality 5 ""
expect "folder" quenlo-tool export a.vid --to ""
expect "folder frame.png" quenlo-tool encode out.vid ""
expect "folder sound.wav" quenlo-tool encode out.vid frame.png --audio ""
expect "" quenlo-tool snapshot a.vid ""
expect "" quenlo-tool export a.vid --quality ""
touch clip.webm old.avi
# Every form of a command counts: export's second argument is an output of
# any format or, with --to, another movie.
expect "a.vid b.VID clip.webm folder old.avi" quenlo-tool export a.vid ""
expect "a.vid b.VID folder" quenlo-tool export a.vid b.VID ""
expect "avi gif mp4 webm" quenlo-tool export a.vid --format ""
expect "diffusion none ordered" quenlo-tool encode out.vid --dither ""
expect "frame movie scene" quenlo-tool encode out.vid --palette=""
exit $failed
