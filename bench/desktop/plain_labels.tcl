# The labels benchmark's peer: the same window as a plain Tk script, N
# labels packed in a frame under a button that changes the first label.
# Prints the time to make and draw them, then of one click, in
# microseconds, one a line, and exits.
set n [lindex $argv 0]
wm minsize . 320 240
set t0 [clock microseconds]
frame .f
pack .f -anchor nw -fill x
button .f.b -text "+" -command {.f.l0 configure -text "count [incr ::count]"}
pack .f.b -anchor nw -fill x
set ::count 0
for {set i 0} {$i < $n} {incr i} {
    label .f.l$i -text "label $i" -anchor w -justify left -wraplength 820
    pack .f.l$i -anchor nw -fill x
}
update idletasks
puts [expr {[clock microseconds] - $t0}]
update
set t0 [clock microseconds]
.f.b invoke
update idletasks
puts [expr {[clock microseconds] - $t0}]
exit
