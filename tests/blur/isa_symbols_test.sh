#!/usr/bin/env bash
# Checks that no object built for an instruction set defines a global
# function that another object of the same blur library defines too.
#
# The linker keeps one copy of an inline function that several objects
# define, whichever it meets first. A copy built for AVX2 may then serve the
# plain or the SSE2 passes too, and crash on a processor without AVX2; on a
# machine that has AVX2 nothing shows. Each instruction set's code therefore
# lives in its own namespace and the headers it shares define no functions;
# this test holds that up against what the compiler emitted. Data that
# several objects define alike (type information, the reference to the C++
# runtime's personality routine) runs nothing and is left out.
#
# usage: isa_symbols_test.sh NM ISA_OBJECT_REGEX ARCHIVE...
set -euo pipefail
nm=$1
isa_objects=$2
shift 2

status=0
for archive in "$@"; do
    # "archive:member:address type name" for every defined global symbol.
    listing=$("$nm" -A -g --defined-only "$archive")
    if ! grep -Eq ":[^:]*${isa_objects}[^:]*:" <<<"$listing"; then
        echo "$archive: no object matches ${isa_objects}: nothing was checked" >&2
        status=1
        continue
    fi
    report=$(awk -v isa="$isa_objects" '
        {
            n = split($1, where, ":")
            member = where[n - 1]
            symbol = $NF
            # Code only: T a function, W a weak (inline) one, i an indirect one.
            if ($(NF - 1) !~ /^[TWi]$/) { next }
            if (!((symbol, member) in seen)) {
                seen[symbol, member] = 1
                members[symbol] = members[symbol] " " member
                count[symbol]++
                if (member ~ isa) { inIsa[symbol] = 1 }
            }
        }
        END {
            for (symbol in count) {
                if (count[symbol] > 1 && (symbol in inIsa)) {
                    print symbol " is defined by" members[symbol]
                }
            }
        }' <<<"$listing")
    if [[ -n "$report" ]]; then
        echo "$archive:" >&2
        echo "$report" >&2
        status=1
    else
        echo "$archive: every function of an instruction-set object is its own"
    fi
done
exit $status
