import QtQuick
import QtQuick.Controls
import QtTest
import Mirel.DesignSystem

Item {
    id: page
    width: 600
    height: 400

    ListView {
        id: list
        width: 200
        height: 100
        model: 50
        delegate: Text { text: "row " + index; height: 20 }
    }
    Flickable {
        id: sideways
        x: 250
        width: 200
        height: 50
        flickableDirection: Flickable.HorizontalFlick
        contentWidth: 1000
        contentHeight: 50
    }
    Flickable {
        id: withOwnBar
        y: 150
        width: 200
        height: 100
        contentHeight: 1000
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar { id: ownBar }
    }
    Component {
        id: scrollerComponent
        MirelOverlayScroller {}
    }
    Component {
        id: barComponent
        MirelOverlayScrollBar {}
    }

    TestCase {
        name: "Scrollers"
        when: windowShown

        function bars(flickable, orientation) {
            return Array.prototype.filter.call(flickable.children,
                                               c => c.isMirelOverlayScrollBar && c.orientation === orientation)
        }

        function test_probesGiveEachScrollingViewItsThinBars() {
            const first = createTemporaryObject(scrollerComponent, page)
            first.apply()
            compare(bars(list, Qt.Vertical).length, 1)
            compare(bars(list, Qt.Horizontal).length, 0)
            compare(bars(sideways, Qt.Horizontal).length, 1)
            compare(bars(sideways, Qt.Vertical).length, 0)
            const bar = bars(list, Qt.Vertical)[0]
            compare(bar.width, 7)
            compare(bar.height, list.height)
            compare(bar.x, list.width - 7)
            // A second probe, and walking again, change nothing.
            const second = createTemporaryObject(scrollerComponent, page)
            second.apply()
            first.apply()
            compare(bars(list, Qt.Vertical).length, 1)
            compare(bars(list, Qt.Vertical)[0], bar)
            compare(bars(sideways, Qt.Horizontal).length, 1)
            compare(first.width, 0)
            compare(first.height, 0)
        }

        function test_anotherScrollBarGivesWay() {
            const probe = createTemporaryObject(scrollerComponent, page)
            probe.apply()
            verify(!ownBar.visible)
            compare(ownBar.policy, ScrollBar.AlwaysOff)
            compare(bars(withOwnBar, Qt.Vertical).length, 1)
        }

        // Bars outlive the probe that made them: this probe is gone at once.
        function test_barFollowsItsView() {
            const probe = scrollerComponent.createObject(page)
            probe.apply()
            probe.destroy()
            wait(0)
            const bar = bars(list, Qt.Vertical)[0]
            compare(bar.size, list.visibleArea.heightRatio)
            verify(bar.size < 1)
            list.contentY = 300
            compare(bar.position, list.visibleArea.yPosition)
            verify(bar.position > 0)
            list.contentY = 0
        }

        function test_knobGeometry_data() {
            return [
                { tag: "horizontal 40 by 7", orientation: Qt.Horizontal, w: 40, h: 7, knob: [1, 1.25, 38, 4.5], radius: 2.25 },
                { tag: "vertical 7 by 40", orientation: Qt.Vertical, w: 7, h: 40, knob: [1.25, 1, 4.5, 38], radius: 2.25 },
                { tag: "vertical 3 tall", orientation: Qt.Vertical, w: 7, h: 3, knob: null },
                { tag: "vertical 3.5 wide", orientation: Qt.Vertical, w: 3.5, h: 40, knob: null },
            ]
        }
        function test_knobGeometry(data) {
            const bar = createTemporaryObject(barComponent, page, { orientation: data.orientation, size: 1.0,
                                                                    policy: ScrollBar.AlwaysOn })
            bar.contentItem.width = data.w
            bar.contentItem.height = data.h
            const knob = bar.contentItem.children[0]
            if (data.knob === null) {
                verify(!knob.visible)
                return
            }
            verify(knob.visible)
            compare([knob.x, knob.y, knob.width, knob.height], data.knob)
            compare(knob.radius, data.radius)
            compare(knob.color.a.toFixed(2), "0.26")
            compare(bar.background, null)
        }
    }
}
