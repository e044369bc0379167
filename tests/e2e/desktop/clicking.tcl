# Runs the window's script (the one argument, as the command starts its
# interpreter) in wish and acts as a user would: once the first frame is
# drawn it presses the window's first button; once the answering frame is
# drawn it writes the texts of the window's labels, in path order and one
# a line, to CLICKING_OUT and closes the window.
set ::clicking_frames 0

proc clicking_labels {} {
    set texts {}
    foreach path [lsort -dictionary [array names ::tvn_kinds]] {
        if {$::tvn_kinds($path) eq "label"} { lappend texts [$path cget -text] }
    }
    return $texts
}

proc clicking_hook {args} {
    trace remove execution fileevent enter clicking_hook
    rename tvn_apply clicking_apply
    proc tvn_apply {encoded} {
        clicking_apply $encoded
        update idletasks
        incr ::clicking_frames
        after idle clicking_act
    }
}
trace add execution fileevent enter clicking_hook

proc clicking_act {} {
    if {$::clicking_frames == 1} {
        foreach path [lsort -dictionary [array names ::tvn_kinds]] {
            if {$::tvn_kinds($path) eq "button"} {
                $path invoke
                return
            }
        }
    } elseif {$::clicking_frames == 2} {
        set f [open $::env(CLICKING_OUT) w]
        puts $f [join [clicking_labels] \n]
        close $f
        eval [wm protocol . WM_DELETE_WINDOW]
    }
}

source [lindex $argv 0]
