# Runs the desktop window's script (the one argument) and times its frames:
# the first frame from the moment its line is read until it is applied and
# drawn, then one click of the window's first button until its answering
# frame is drawn. Writes the two times in microseconds, one a line, then
# the wall-clock time (microseconds since the epoch) at which the first
# frame was drawn, to DRIVER_OUT, and closes the window.
set ::driver_times {}
set ::driver_t0 0

proc driver_hook {args} {
    trace remove execution fileevent enter driver_hook
    rename tvn_apply driver_apply
    proc tvn_apply {encoded} {
        if {$::driver_t0 == 0} { set ::driver_t0 [clock microseconds] }
        driver_apply $encoded
        update idletasks
        lappend ::driver_times [expr {[clock microseconds] - $::driver_t0}]
        if {[llength $::driver_times] == 1} {
            set ::driver_drawn [clock microseconds]
            after 50 driver_click
        } else {
            set f [open $::env(DRIVER_OUT) w]
            puts $f [join [list {*}$::driver_times $::driver_drawn] \n]
            close $f
            eval [wm protocol . WM_DELETE_WINDOW]
        }
    }
}
trace add execution fileevent enter driver_hook

proc driver_click {} {
    update
    set ::driver_t0 [clock microseconds]
    .w1.w2 invoke
}

source [lindex $argv 0]
