import QtQuick

// A Loader of one view file of this module, named by `view` (such as
// "LayoutMode2View.qml") rather than by its type, so that the file and every
// file it uses are read when the view is first shown, not as the window that
// holds the loader starts. `viewProperties` are handed to the view as it is
// made (its required properties among them); a binding on a loaded view's
// property goes through a Binding on `item`. While `shows` is false nothing
// is loaded.
Loader {
    id: loader
    property string view
    property var viewProperties: ({})
    property bool shows: true

    property bool completed: false

    function reload() {
        if (!completed)
            return
        const wanted = shows && view.length > 0 ? Qt.resolvedUrl(view) : ""
        if (wanted === "")
            source = ""
        else if (String(source) !== String(wanted) || !item)
            setSource(wanted, viewProperties)
    }
    onShowsChanged: reload()
    onViewChanged: reload()
    Component.onCompleted: {
        completed = true
        reload()
    }
}
