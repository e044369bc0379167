# Runs the desktop window's script (the file named by the one argument, as
# the command starts its interpreter) and clicks it: DRIVER_ACTION is
# "invoke PATH" (a button) or "pointer PATH" (a canvas, clicked at a new
# cell each time). It times each click until the frame that answers it is
# applied and drawn, writes the DRIVER_CLICKS times in microseconds, one a
# line, to DRIVER_OUT, and closes the window.
set ::driver_clicks $env(DRIVER_CLICKS)
set ::driver_action $env(DRIVER_ACTION)
set ::driver_out $env(DRIVER_OUT)
set ::driver_times {}
set ::driver_t0 0
set ::driver_n 0

# The script's procedures all exist once it starts reading its input.
proc driver_hook {args} {
    trace remove execution fileevent enter driver_hook
    rename tvn_apply driver_apply
    proc tvn_apply {encoded} {
        driver_apply $encoded
        update idletasks
        driver_frame_done
    }
}
trace add execution fileevent enter driver_hook

proc driver_frame_done {} {
    if {$::driver_t0 > 0} {
        lappend ::driver_times [expr {[clock microseconds] - $::driver_t0}]
        set ::driver_t0 0
    }
    if {[llength $::driver_times] >= $::driver_clicks} {
        set f [open $::driver_out w]
        puts $f [join $::driver_times \n]
        close $f
        eval [wm protocol . WM_DELETE_WINDOW]
        return
    }
    after 20 driver_click
}

proc driver_click {} {
    update
    lassign $::driver_action kind path
    set ::driver_t0 [clock microseconds]
    if {$kind eq "invoke"} {
        $path invoke
    } else {
        set cell [incr ::driver_n]
        event generate $path <Button-1> -x [expr {12 * ($cell % 64) + 1}] -y [expr {12 * (($cell / 64) % 48) + 1}]
    }
}

source [lindex $argv 0]
