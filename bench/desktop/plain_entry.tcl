# The key latency benchmark's peer: a plain Tk entry whose every key
# release shows its text in a label, timed from the key to the label drawn.
# Prints KEYS times in microseconds, one a line, and exits.
set keys [lindex $argv 0]
entry .e
label .l -text "model "
pack .e .l -anchor nw -fill x
set ::times {}
bind .e <KeyRelease> {
    .l configure -text "model [.e get]"
    update idletasks
    lappend ::times [expr {[clock microseconds] - $::t0}]
}
update
focus -force .e
for {set i 0} {$i < $keys} {incr i} {
    update
    set key [lindex {a b c d e f g h} [expr {$i % 8}]]
    set ::t0 [clock microseconds]
    event generate .e <KeyPress> -keysym $key
    event generate .e <KeyRelease> -keysym $key
    after 5
}
puts [join $::times \n]
exit
