#!/usr/bin/env bash
# Stopped, the picture stands still; i is not bound and changes nothing; Enter advances
# one step; w (wireframe) changes the picture; g moves on again.
source "$(dirname "$0")/lib.sh"

start_and_settle -u ZR_DEBUG
send_keys s
sleep 0.5
a=$(shot stopped1); sleep 0.3
b=$(shot stopped2)
cmp -s "$a" "$b" || fail "the picture changed while stopped"

send_keys i
sleep 0.5
running || fail "the program ended after an unbound key"
c=$(shot after_i)
cmp -s "$a" "$c" || fail "unbound key i changed the picture"

send_keys Return
sleep 0.5
d=$(shot after_step)
cmp -s "$c" "$d" && fail "Enter did not advance the stopped car"
e=$(shot after_step2)
cmp -s "$d" "$e" || fail "more than one step after one Enter"

send_keys w
sleep 0.5
f=$(shot wireframe)
cmp -s "$e" "$f" && fail "w did not change the picture"
send_keys w

send_keys g
sleep 0.5
g1=$(shot moving1); sleep 0.3
g2=$(shot moving2)
cmp -s "$g1" "$g2" && fail "the picture stands still after g"

send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
