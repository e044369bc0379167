# Runs the window's script (the one argument, as the command starts its
# interpreter) in wish for a test that types into it from outside with
# xdotool. Once the first frame is drawn it gives the first entry the
# keyboard focus (when there is one) and creates TYPING_READY; once TYPING_GO exists and no
# frame has come for a while, it writes what the window shows to
# TYPING_OUT and closes the window. The lines written: "entry" and the
# entry's text, "selection" and the selected range (or "none"), then
# "label" and the text of each label, in path order.
set ::typing_frames 0
set ::typing_last [clock milliseconds]

proc typing_hook {args} {
    trace remove execution fileevent enter typing_hook
    rename tvn_apply typing_apply
    proc tvn_apply {encoded} {
        typing_apply $encoded
        set ::typing_last [clock milliseconds]
        incr ::typing_frames
        if {$::typing_frames == 1} { after 100 typing_ready }
    }
}
trace add execution fileevent enter typing_hook

proc typing_first {kind} {
    foreach path [lsort -dictionary [array names ::tvn_kinds]] {
        if {$::tvn_kinds($path) eq $kind} { return $path }
    }
    return ""
}

proc typing_ready {} {
    update
    if {[typing_first entry] ne ""} { focus -force [typing_first entry] }
    update
    close [open $::env(TYPING_READY) w]
    after 20 typing_poll
}

proc typing_poll {} {
    update
    if {![file exists $::env(TYPING_GO)] || [clock milliseconds] - $::typing_last < 400} {
        after 20 typing_poll
        return
    }
    set entry [typing_first entry]
    set lines {}
    if {$entry ne ""} {
        lappend lines "entry [$entry get]"
        if {[$entry selection present]} {
            lappend lines "selection [$entry index sel.first] [$entry index sel.last]"
        } else {
            lappend lines "selection none"
        }
    }
    foreach path [lsort -dictionary [array names ::tvn_kinds]] {
        if {$::tvn_kinds($path) eq "label"} { lappend lines "label [$path cget -text]" }
    }
    set f [open $::env(TYPING_OUT) w]
    puts $f [join $lines \n]
    close $f
    eval [wm protocol . WM_DELETE_WINDOW]
}

source [lindex $argv 0]
