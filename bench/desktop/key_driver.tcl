# Runs the desktop window's script (the one argument) and types into its
# first entry: each key is a press and a release sent to the entry, timed
# until the frame that answers it has been applied and drawn. Writes
# DRIVER_KEYS times in microseconds, one a line, to DRIVER_OUT and closes
# the window.
set ::driver_keys $env(DRIVER_KEYS)
set ::driver_times {}
set ::driver_t0 0

proc driver_hook {args} {
    trace remove execution fileevent enter driver_hook
    rename tvn_apply driver_apply
    proc tvn_apply {encoded} {
        driver_apply $encoded
        update idletasks
        if {$::driver_t0 > 0} {
            lappend ::driver_times [expr {[clock microseconds] - $::driver_t0}]
            set ::driver_t0 0
        }
        if {[llength $::driver_times] >= $::driver_keys} {
            set f [open $::env(DRIVER_OUT) w]
            puts $f [join $::driver_times \n]
            close $f
            eval [wm protocol . WM_DELETE_WINDOW]
            return
        }
        after 5 driver_key
    }
}
trace add execution fileevent enter driver_hook

proc driver_key {} {
    update
    foreach path [lsort -dictionary [array names ::tvn_kinds]] {
        if {$::tvn_kinds($path) eq "entry"} break
    }
    focus -force $path
    set key [lindex {a b c d e f g h} [expr {[llength $::driver_times] % 8}]]
    set ::driver_t0 [clock microseconds]
    event generate $path <KeyPress> -keysym $key
    event generate $path <KeyRelease> -keysym $key
}

source [lindex $argv 0]
