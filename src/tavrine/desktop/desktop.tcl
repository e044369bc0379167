# The desktop window of a Tavrine application.
#
# The command runs the application and sends one frame per state: a line
# of Base64 holding Tcl that describes the whole window through the
# procedures below. This script keeps what did not change (widgets with the
# same kind and options, canvas items with the same description) and
# removes what a frame no longer mentions, so a frame costs little more
# than what changed. User actions go back as one line each:
#     TVN <tab> handler (Base64) <tab> kind <tab> value (Base64)
# and "TVN-CLOSE" when the user closes the window.

package require Tk 8.6

wm minsize . 320 240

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
# By widget path: the text last reported from an entry or text widget.
array set ::tvn_reported {}
# By parent path: the widget this frame packed last in it.
array set ::tvn_last_packed {}

proc tvn_close {} {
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
    set line "TVN\t[tvn_base64 $handler]\t$kind\t[tvn_base64 $value]\n"
    catch {
        puts -nonewline stdout $line
        flush stdout
    }
}

proc tvn_entry {handler widget} {
    set ::tvn_reported($widget) [$widget get]
    tvn_emit $handler value $::tvn_reported($widget)
}

proc tvn_text {handler widget} {
    set ::tvn_reported($widget) [$widget get 1.0 {end - 1 chars}]
    tvn_emit $handler value $::tvn_reported($widget)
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

# Forgets everything recorded about a path and the paths below it.
proc tvn_forget {path} {
    foreach state {::tvn_kinds ::tvn_configs ::tvn_packs ::tvn_last_packed ::tvn_reported} {
        array unset $state $path
        array unset $state $path.*
    }
    foreach state {::tvn_item_desc ::tvn_item_id} {
        array unset $state "$path *"
        array unset $state "$path.* *"
    }
    foreach state {::tvn_canvas_used ::tvn_canvas_drawn} {
        array unset $state $path
        array unset $state $path.*
    }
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

proc tvn_widget {kind path args} {
    if {[winfo exists $path] && [info exists ::tvn_kinds($path)] && $::tvn_kinds($path) eq $kind} {
        if {![info exists ::tvn_configs($path)]} {
            $path configure {*}$args
        } elseif {$::tvn_configs($path) ne $args} {
            tvn_reset_left_out $path $::tvn_configs($path) $args
            $path configure {*}$args
        }
        foreach sequence [bind $path] { bind $path $sequence {} }
    } else {
        if {[winfo exists $path]} { destroy $path }
        tvn_forget $path
        set ::tvn_created 1
        $kind $path {*}$args
        set ::tvn_kinds($path) $kind
    }
    set ::tvn_configs($path) $args
    lappend ::tvn_used $path
}

proc tvn_pack {path args} {
    set parent [winfo parent $path]
    if {![info exists ::tvn_packs($path)] || $::tvn_packs($path) ne $args} {
        set packed [expr {[winfo manager $path] eq "pack"}]
        # The defaults first: what a frame leaves out is not kept from an
        # earlier one.
        pack configure $path -side top -anchor center -fill none -expand 0 -padx 0 -pady 0 {*}$args
        set ::tvn_packs($path) $args
        if {!$packed} {
            # Newly packed: in document order among its siblings, not last.
            if {[info exists ::tvn_last_packed($parent)] && [winfo exists $::tvn_last_packed($parent)]} {
                catch {pack configure $path -after $::tvn_last_packed($parent)}
            } else {
                set first [lindex [pack slaves $parent] 0]
                if {$first ne "" && $first ne $path} { catch {pack configure $path -before $first} }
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
                    destroy $child
                    tvn_forget $child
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
    if {$id ne "" && [$canvas type $id] eq $kind} {
        $canvas coords $id {*}$coords
        $canvas itemconfigure $id {*}$args
    } else {
        if {$id ne ""} {
            $canvas delete $id
        } elseif {$known} {
            $canvas delete $tag
        }
        set ::tvn_item_id($key) [$canvas create $kind {*}$coords -tags [list $tag] {*}$args]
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
    set insert ""
    # A key pressed in the focused entry but not yet released (and so not
    # yet reported) must not be overwritten by a frame made before it.
    set typed ""
    set unreported 0
    if {$focus ne "" && [winfo exists $focus]} {
        if {[catch {$focus index insert} insert]} { set insert "" }
        if {[info exists ::tvn_reported($focus)] && [info exists ::tvn_kinds($focus)]} {
            set kind $::tvn_kinds($focus)
            set typed [tvn_typed $focus]
            set unreported [expr {$typed ne $::tvn_reported($focus)}]
        }
    }
    array unset ::tvn_last_packed
    if {[catch {
        set script [encoding convertfrom utf-8 [binary decode base64 $encoded]]
        uplevel #0 $script
    } message]} {
        puts stderr "Tavrine native renderer: $message"
        puts stderr $::errorInfo
        flush stderr
    }
    if {$focus ne "" && [winfo exists $focus]} {
        if {$unreported && [info exists ::tvn_kinds($focus)] && $::tvn_kinds($focus) eq $kind
            && [tvn_typed $focus] ne $typed} {
            tvn_retype $focus $typed
        }
        catch {focus $focus}
        if {$insert ne ""} {
            # An entry's cursor is its icursor; a text widget's, its insert
            # mark (rewriting the text moved it to the end).
            if {[catch {$focus icursor $insert}]} {
                catch {$focus mark set insert $insert}
            }
        }
    }
}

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
