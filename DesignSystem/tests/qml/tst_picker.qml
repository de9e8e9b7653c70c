import QtQuick
import QtQuick.Controls
import QtTest
import Mirel.DesignSystem

Item {
    id: page
    width: 400
    height: 400

    Component {
        id: pickerComponent
        MirelPicker {
            x: 20
            y: 20
            width: 160
            title: "推理深度"
            a11yId: "picker.effort"
            options: [{ value: "off", title: "Off（关闭）" }, { value: "low", title: "Low（快速）" },
                      { value: "high", title: "High（默认）" }]
            selection: "low"
            onPicked: value => selection = value
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "Picker"
        when: windowShown

        function makePicker() {
            const picker = createTemporaryObject(pickerComponent, page)
            verify(picker)
            picker.forceActiveFocus()
            return picker
        }
        function rows(picker) {
            const list = picker.popup.contentItem
            const out = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row)
                    out.push(String(row.contentItem.text))
            }
            return out
        }

        // The closed picker shows its selection and steps through the
        // options from the keyboard, with or without its list ever built.
        function test_keysOnTheClosedPickerChoose_data() {
            return [
                { tag: "down", key: Qt.Key_Down, picked: "high", shown: "High（默认）" },
                { tag: "up", key: Qt.Key_Up, picked: "off", shown: "Off（关闭）" }
            ]
        }
        function test_keysOnTheClosedPickerChoose(data) {
            const picker = makePicker()
            compare(picker.objectName, "picker.effort")
            compare(picker.displayText, "Low（快速）")
            const spy = createTemporaryObject(spyComponent, page, { target: picker, signalName: "picked" })
            keyClick(data.key)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.picked)
            compare(picker.displayText, data.shown)
            verify(!picker.popup.visible)
        }

        // The list of choices is made when the pop-up opens: a row per
        // option, the selection highlighted, Return on a row picks it.
        function test_theListIsBuiltWhenThePopupOpens() {
            const picker = makePicker()
            compare(picker.popup.contentItem.count, 0)
            keyClick(Qt.Key_Space)
            tryVerify(() => picker.popup.opened)
            tryCompare(picker.popup.contentItem, "count", 3)
            tryVerify(() => rows(picker).length === 3)
            compare(rows(picker), ["Off（关闭）", "Low（快速）", "High（默认）"])
            compare(picker.highlightedIndex, 1)
            verify(picker.popup.height > 3 * 20)
            const spy = createTemporaryObject(spyComponent, page, { target: picker, signalName: "picked" })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(() => !picker.popup.visible)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "high")
            compare(picker.displayText, "High（默认）")
            // Opened again, the list is still there and follows the choice.
            keyClick(Qt.Key_Space)
            tryVerify(() => picker.popup.opened)
            compare(rows(picker).length, 3)
            compare(picker.highlightedIndex, 2)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !picker.popup.visible)
            compare(picker.displayText, "High（默认）")
        }
    }
}
