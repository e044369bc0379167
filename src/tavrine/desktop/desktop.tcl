# The desktop window of a Tavrine application.
#
# The command runs the application and sends one frame per state: a line
# of Base64 holding Tcl that describes the whole window through the
# procedures below. This script keeps what did not change (widgets with the
# same kind and options, canvas items with the same description) and
# removes what a frame no longer mentions, so a frame costs little more
# than what changed. User actions go back as one line each:
#     TVN <tab> handler (Base64) <tab> kind <tab> value (Base64)
# and "TVN-CLOSE" when the user closes the window ("TVN-FULL" after a
# frame that failed, asking for the next frame whole).

package require Tk 8.6

wm minsize . 320 240
# The window is sized here, not by the packer: it takes the size its
# content asks for, but never more than the screen. A window taller than
# the screen shows no more, and its packer would map every widget of a long
# list (twenty thousand labels take seconds); one that fits the screen
# leaves unmapped what lies below its bottom edge.
pack propagate . 0
wm geometry . 320x240
set ::tvn_fitted {}

fconfigure stdin -blocking 0 -translation lf -encoding binary
fconfigure stdout -translation lf -encoding binary

set ::tavrine_done 0
# Widgets the current frame made or kept; every frame empties it first.
set ::tvn_used {}
# By widget path: the kind it was made with, the options and the pack
# options last applied.
array set ::tvn_kinds {}
array set ::tvn_configs {}
array set ::tvn_packs {}
# By canvas path: the item tags the current frame drew.
array set ::tvn_canvas_used {}
# By "canvas tag": the description (kind, coordinates, options) an item
# was last made or updated from, and the item's id.
array set ::tvn_item_desc {}
array set ::tvn_item_id {}
# The widgets the last pruning of the whole window kept, and whether a
# widget was made since.
set ::tvn_pruned {}
set ::tvn_created 0
# By canvas path: the item tags of the last frame that deleted nothing.
array set ::tvn_canvas_drawn {}
# The number of the last event sent, and of the event the frame being
# applied answers (a frame that names none answers every event so far).
set ::tvn_seq 0
set ::tvn_answer 0
# Set by a delta frame, which gives only the widgets that changed since the
# last frame (the command sends one when the window's widgets stay the
# same); any other frame describes the whole window.
set ::tvn_delta 0
# By entry or text widget: its text as last seen by us (set by a frame or
# noticed after the user changed it), and the number of the last event
# sent before the user's latest change. A frame that answers an earlier
# event than that change was made after must not overwrite it.
array set ::tvn_known {}
array set ::tvn_dirty {}
# Options and canvas items the toolkit refused, each reported once.
array set ::tvn_refused {}
# By parent path: the widget this frame packed last in it.
array set ::tvn_last_packed {}
# The canvases that have items.
array set ::tvn_canvases {}

proc tvn_close {} {
    # Gone from the screen at once: ending an interpreter that holds many
    # widgets takes Tk a while.
    catch {wm withdraw .}
    catch {
        puts -nonewline stdout "TVN-CLOSE\n"
        flush stdout
    }
    set ::tavrine_done 1
}
wm protocol . WM_DELETE_WINDOW tvn_close

proc tvn_base64 {text} {
    return [binary encode base64 [encoding convertto utf-8 $text]]
}

proc tvn_emit {handler kind value} {
    # Once the window is closed the application no longer takes events.
    if {$::tavrine_done} return
    incr ::tvn_seq
    set line "TVN\t[tvn_base64 $handler]\t$kind\t[tvn_base64 $value]\t$::tvn_seq\n"
    catch {
        puts -nonewline stdout $line
        flush stdout
    }
}

proc tvn_entry {handler widget} {
    if {[info exists ::tvn_kinds($widget)]} { tvn_touch $widget }
    tvn_emit $handler value [$widget get]
}

proc tvn_text {handler widget} {
    tvn_touch $widget
    tvn_emit $handler value [$widget get 1.0 {end - 1 chars}]
}

# Notes a change the user made to an entry or text widget: typed, pasted,
# cut or dragged in. Called after the widget's own bindings have run.
proc tvn_touch {widget} {
    if {![winfo exists $widget]} return
    set typed [tvn_typed $widget]
    set known ""
    if {[info exists ::tvn_known($widget)]} { set known $::tvn_known($widget) }
    if {$typed ne $known} {
        set ::tvn_known($widget) $typed
        set ::tvn_dirty($widget) $::tvn_seq
    }
}
foreach sequence {<KeyPress> <<Paste>> <<Cut>> <<Clear>> <<Undo>> <<Redo>> <ButtonRelease-2> <<PasteSelection>>} {
    bind TvnTyped $sequence {tvn_touch %W}
}

# The application's value for an entry or text widget. The widget is left
# alone when it already shows the value (so its insertion cursor and
# selection stay) and when the user changed it after the event this frame
# answers (the application has not seen that text yet). With `initial`
# set, the value only fills a widget made by this frame.
proc tvn_value {widget value {initial 0}} {
    if {$initial && [info exists ::tvn_known($widget)]} return
    tvn_touch $widget
    if {[info exists ::tvn_dirty($widget)] && $::tvn_dirty($widget) >= $::tvn_answer} return
    set ::tvn_known($widget) $value
    if {[tvn_typed $widget] eq $value} return
    set insert [$widget index insert]
    tvn_retype $widget $value
    # Rewriting moved the cursor to an end; it goes back where it was
    # (an index past the new end lands at the end).
    switch -- $::tvn_kinds($widget) {
        entry { $widget icursor $insert }
        text { $widget mark set insert $insert }
    }
}

# The text of an entry or text widget that the user types into.
proc tvn_typed {widget} {
    switch -- $::tvn_kinds($widget) {
        entry { return [$widget get] }
        text { return [$widget get 1.0 {end - 1 chars}] }
    }
    return ""
}

proc tvn_retype {widget text} {
    switch -- $::tvn_kinds($widget) {
        entry { $widget delete 0 end; $widget insert 0 $text }
        text { $widget delete 1.0 end; $widget insert 1.0 $text }
    }
}

proc tvn_pointer {handler x y button {scale 1}} {
    tvn_emit $handler pointer "[expr {$x / $scale}],[expr {$y / $scale}],$button"
}

# Forgets everything recorded about a path and the paths below it, found
# by walking the widgets (before they are destroyed): each record is
# removed by its own key, so forgetting costs what is forgotten, not the
# size of the window.
proc tvn_forget {path} {
    set pending [list $path]
    while {[llength $pending] > 0} {
        set next {}
        foreach p $pending {
            foreach state {::tvn_kinds ::tvn_configs ::tvn_packs ::tvn_last_packed ::tvn_known ::tvn_dirty
                           ::tvn_canvas_used ::tvn_canvas_drawn} {
                unset -nocomplain ${state}($p)
            }
            if {[info exists ::tvn_canvases($p)]} {
                unset ::tvn_canvases($p)
                array unset ::tvn_item_desc "$p *"
                array unset ::tvn_item_id "$p *"
            }
            if {[winfo exists $p]} { lappend next {*}[winfo children $p] }
        }
        set pending $next
    }
}

# Destroys a widget the frame no longer has, and what is recorded of it.
proc tvn_destroy {path} {
    tvn_forget $path
    destroy $path
}

# An option that a frame no longer gives goes back to the widget's default
# (a button enabled again, a command taken away), and so does every event
# binding, which the frame's bind lines make again.
proc tvn_reset_left_out {path old new} {
    set given [dict create]
    foreach {name value} $new { dict set given $name 1 }
    foreach {name value} $old {
        if {![dict exists $given $name]} {
            catch {$path configure $name [lindex [$path configure $name] 3]}
        }
    }
}

# Reports on standard error, once for each thing and option, a value the
# toolkit refused; the frame goes on without it.
proc tvn_refuse {what option value message} {
    set key [list $what $option $value]
    if {[info exists ::tvn_refused($key)]} return
    set ::tvn_refused($key) 1
    catch {
        puts stderr "tavrine: $what: $option [list $value] refused: $message"
        flush stderr
    }
}

# Configures one option pair at a time, reporting those refused.
proc tvn_configure_each {what command options} {
    foreach {name value} $options {
        if {[catch {{*}$command $name $value} message]} { tvn_refuse $what $name $value $message }
    }
}

proc tvn_widget {kind path args} {
    if {[winfo exists $path] && [info exists ::tvn_kinds($path)] && $::tvn_kinds($path) eq $kind} {
        if {![info exists ::tvn_configs($path)] || $::tvn_configs($path) ne $args} {
            if {[info exists ::tvn_configs($path)]} { tvn_reset_left_out $path $::tvn_configs($path) $args }
            if {[catch {$path configure {*}$args}]} {
                tvn_configure_each "$kind $path" [list $path configure] $args
            }
        }
        foreach sequence [bind $path] { bind $path $sequence {} }
    } else {
        # Only a path that was used before has anything to forget.
        if {[winfo exists $path]} {
            tvn_destroy $path
        } elseif {[info exists ::tvn_kinds($path)]} {
            tvn_forget $path
        }
        set ::tvn_created 1
        if {[catch {$kind $path {*}$args}]} {
            # One refused option (a misspelt colour) costs only itself.
            if {[winfo exists $path]} { destroy $path }
            $kind $path
            tvn_configure_each "$kind $path" [list $path configure] $args
        }
        set ::tvn_kinds($path) $kind
        if {$kind eq "entry" || $kind eq "text"} {
            bindtags $path [linsert [bindtags $path] 2 TvnTyped]
        }
    }
    set ::tvn_configs($path) $args
    # A delta frame names only the widgets that changed; the others stay.
    if {!$::tvn_delta} { lappend ::tvn_used $path }
}

proc tvn_pack {path args} {
    set parent [winfo parent $path]
    if {![info exists ::tvn_packs($path)] || $::tvn_packs($path) ne $args} {
        set packed [expr {[winfo manager $path] eq "pack"}]
        # The defaults first: what a frame leaves out is not kept from an
        # earlier one.
        set options [list -side top -anchor center -fill none -expand 0 -padx 0 -pady 0 {*}$args]
        set ::tvn_packs($path) $args
        if {$packed} {
            pack configure $path {*}$options
        } else {
            # Newly packed: in document order among its siblings, right
            # after the widget this frame packed before it. Tk finds that
            # widget at once, while packing at the end walks all siblings
            # (twenty thousand labels would take seconds).
            set previous ""
            if {[info exists ::tvn_last_packed($parent)] && [winfo exists $::tvn_last_packed($parent)]} {
                set previous $::tvn_last_packed($parent)
            }
            if {$previous ne ""} {
                pack configure $path {*}$options -after $previous
            } else {
                set first [lindex [pack slaves $parent] 0]
                if {$first eq ""} {
                    pack configure $path {*}$options
                } else {
                    pack configure $path {*}$options -before $first
                }
            }
        }
    }
    set ::tvn_last_packed($parent) $path
}

# Destroys the widgets under a parent that the frame did not make or keep.
# Only the frame's own widgets (paths ending in .wN) are looked at: Tk's
# own children, such as a combobox's list, are left alone.
proc tvn_prune {parent} {
    # A frame that made no widget and used the very widgets of the last
    # pruned frame leaves nothing to remove.
    if {!$::tvn_created && $parent eq "." && $::tvn_used eq $::tvn_pruned} return
    set used [dict create]
    foreach path $::tvn_used { dict set used $path 1 }
    set pending [list $parent]
    while {[llength $pending] > 0} {
        set next {}
        foreach p $pending {
            foreach child [winfo children $p] {
                if {![regexp {\.w[0-9]+$} $child]} continue
                if {[dict exists $used $child]} {
                    lappend next $child
                } else {
                    tvn_destroy $child
                }
            }
        }
        set pending $next
    }
    if {$parent eq "."} {
        set ::tvn_pruned $::tvn_used
        set ::tvn_created 0
    }
}

proc tvn_canvas_begin {canvas} {
    set ::tvn_canvases($canvas) 1
    set ::tvn_canvas_used($canvas) {}
}

proc tvn_canvas_item {canvas kind tag coords args} {
    set key "$canvas $tag"
    set desc [list $kind $coords $args]
    lappend ::tvn_canvas_used($canvas) $tag
    # Only frames make items of the family, each with its one tag and its
    # id kept here, and every item deleted is forgotten here: an item whose
    # description did not change is left alone without asking the canvas.
    if {[info exists ::tvn_item_desc($key)] && $::tvn_item_desc($key) eq $desc} return
    set id ""
    set known [info exists ::tvn_item_id($key)]
    if {$known} {
        set id $::tvn_item_id($key)
        if {[$canvas gettags $id] ne [list $tag]} { set id "" }
    }
    set what "canvas $canvas item $tag ($kind)"
    if {$id ne "" && [$canvas type $id] eq $kind} {
        $canvas coords $id {*}$coords
        if {[catch {$canvas itemconfigure $id {*}$args}]} {
            tvn_configure_each $what [list $canvas itemconfigure $id] $args
        }
    } else {
        if {$id ne ""} {
            $canvas delete $id
        } elseif {$known} {
            $canvas delete $tag
        }
        if {[catch {$canvas create $kind {*}$coords -tags [list $tag] {*}$args} id]} {
            # The item is made without its options, then given each one
            # the toolkit takes.
            set id [$canvas create $kind {*}$coords -tags [list $tag]]
            tvn_configure_each $what [list $canvas itemconfigure $id] $args
        }
        set ::tvn_item_id($key) $id
    }
    set ::tvn_item_desc($key) $desc
}

proc tvn_canvas_end {canvas} {
    set drawn $::tvn_canvas_used($canvas)
    # The same tags as the last frame: every item of the family was drawn
    # again, so there is nothing to delete.
    if {[info exists ::tvn_canvas_drawn($canvas)] && $::tvn_canvas_drawn($canvas) eq $drawn} return
    set ::tvn_canvas_drawn($canvas) $drawn
    set used [dict create]
    foreach tag $drawn { dict set used $tag 1 }
    foreach id [$canvas find all] {
        foreach tag [$canvas gettags $id] {
            if {[string match tvn-item-* $tag] && ![dict exists $used $tag]} {
                $canvas delete $id
                set key "$canvas $tag"
                unset -nocomplain ::tvn_item_desc($key) ::tvn_item_id($key)
                break
            }
        }
    }
}

proc tvn_apply {encoded} {
    set focus [focus]
    # A frame that does not say which event it answers answers them all.
    set ::tvn_answer $::tvn_seq
    set ::tvn_delta 0
    array unset ::tvn_last_packed
    if {[catch {
        set script [encoding convertfrom utf-8 [binary decode base64 $encoded]]
        uplevel #0 $script
    } message]} {
        puts stderr "Tavrine native renderer: $message"
        puts stderr $::errorInfo
        flush stderr
        # The window is not what the command thinks it sent: ask for the
        # next frame whole.
        catch {
            puts -nonewline stdout "TVN-FULL\n"
            flush stdout
        }
    }
    if {$focus ne "" && [winfo exists $focus] && [focus] ne $focus} {
        catch {focus $focus}
    }
    if {!$::tvn_fit_pending} {
        set ::tvn_fit_pending 1
        after idle tvn_fit
    }
}

# After a frame, once the packer has measured the content: the window's
# size, unless the user has resized it since it was last fitted.
proc tvn_fit {} {
    set ::tvn_fit_pending 0
    if {![winfo exists .]} return
    # Nested frames measure themselves one idle pass after another: let
    # every pass run, so the sizes read below are the content's.
    update idletasks
    if {$::tvn_fitted ne "" && [wm geometry .] ne "" &&
        [lindex [split [wm geometry .] +] 0] ne [lindex $::tvn_fitted 1]} return
    set width 0
    set height 0
    foreach slave [pack slaves .] {
        array set info [pack info $slave]
        set padx [lindex $info(-padx) 0]
        set pady [lindex $info(-pady) 0]
        set w [expr {[winfo reqwidth $slave] + 2 * $padx}]
        if {$w > $width} { set width $w }
        incr height [expr {[winfo reqheight $slave] + 2 * $pady}]
    }
    set width [expr {max(320, min($width, [winfo screenwidth .]))}]
    set height [expr {max(240, min($height, [winfo screenheight .] - 40))}]
    set size "${width}x$height"
    if {[lindex $::tvn_fitted 0] eq $size} return
    wm geometry . $size
    set ::tvn_fitted [list $size $size]
}
set ::tvn_fit_pending 0

proc tvn_read {} {
    if {[catch {gets stdin line} count] || $count < 0} {
        if {[catch {eof stdin} ended] || $ended} { set ::tavrine_done 1 }
        return
    }
    if {$line ne ""} { tvn_apply $line }
}

# After the window was closed: frames still on their way are dropped until
# the command closes the input.
proc tvn_drain {} {
    if {[catch {read stdin}] || [eof stdin]} { set ::tvn_input_ended 1 }
}

fileevent stdin readable tvn_read
vwait ::tavrine_done
if {![eof stdin]} {
    set ::tvn_input_ended 0
    fileevent stdin readable tvn_drain
    vwait ::tvn_input_ended
}
exit 0
