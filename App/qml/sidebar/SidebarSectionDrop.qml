import QtQuick
import Mirel.App

// A sidebar row's drop target for its section (in the tag and workspace
// groupings): the section under a drag is tinted, all its rows together,
// and a drop on any of its rows goes to the section.
TagDropTarget {
    id: root
    required property SidebarRowHost host
    required property string sectionTitle

    dropEnabled: host.grouping === "tag" || host.grouping === "workspace"
    // Reads the section only while a drag is under way: a row reused for
    // another section re-runs no binding for it.
    highlighted: dropEnabled && host.dragging && host.dropSection === sectionTitle
    outlined: false
    onTargetedChanged: {
        if (targeted)
            host.dropSection = sectionTitle
        else if (host.dropSection === sectionTitle)
            host.dropSection = ""
    }
    onTextDropped: text => {
        host.dropSection = ""
        host.dropText(text, sectionTitle)
    }
}
