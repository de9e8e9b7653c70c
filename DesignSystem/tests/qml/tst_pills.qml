import QtQuick
import QtTest
import Mirel.DesignSystem

Item {
    id: page
    width: 600
    height: 400

    Component {
        id: pillComponent
        MirelSegmentedPill {
            options: [{
                    "value": "chat",
                    "title": "对话"
                }, {
                    "value": "ide",
                    "title": "IDE"
                }]
            selection: "chat"
        }
    }
    Component {
        id: tabComponent
        MirelPillTab {
            title: "README.md"
            a11yId: "tab.readme"
        }
    }
    Component {
        id: spyComponent
        SignalSpy {
        }
    }

    TestCase {
        id: testCase
        name: "Pills"
        when: windowShown

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, {
                    "target": target,
                    "signalName": signalName
                });
        }

        function test_segmentsReportEveryClickAndLeaveTheSelectionToTheCaller() {
            const pill = createTemporaryObject(pillComponent, page, {
                    "a11yId": "chrome.layoutSwitcher"
                });
            const spy = spyOn(pill, "activated");
            const chat = findChild(pill, "chrome.layoutSwitcher.chat");
            const ide = findChild(pill, "chrome.layoutSwitcher.ide");
            verify(chat && ide);
            verify(chat.isSelected);
            verify(!ide.isSelected);
            mouseClick(ide);
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], "ide");
            compare(pill.selection, "chat"); // the control does not write it
            mouseClick(chat); // already selected: reported again
            compare(spy.count, 2);
            compare(spy.signalArguments[1][0], "chat");
            pill.selection = "ide";
            verify(ide.isSelected && !chat.isSelected);
            verify(Qt.colorEqual(ide.fillColor, MirelTokens.Colors.bgWindow));
            verify(Qt.colorEqual(chat.fillColor, "transparent"));
            compare(ide.shadowColor.a.toFixed(2), "0.12");
        }

        function test_segmentLooksAndLayout() {
            const pill = createTemporaryObject(pillComponent, page);
            compare(pill.objectName, "segmentedPill");
            const ide = findChild(pill, "segmentedPill.ide");
            const chat = findChild(pill, "segmentedPill.chat");
            verify(ide);
            compare(ide.leftPadding, 12);
            compare(ide.topPadding, 4);
            // As wide as its segments, with 2 between them and 2 around.
            compare(pill.width, chat.width + ide.width + 2 + 4);
            pill.selection = "none of them";
            verify(!ide.isSelected && !chat.isSelected);
            const single = createTemporaryObject(pillComponent, page, {
                    "options": [{
                            "value": "only",
                            "title": "唯一"
                        }],
                    "selection": "only"
                });
            verify(findChild(single, "segmentedPill.only").isSelected);
        }

        function test_pillTabSizesAndLooks_data() {
            return [{
                    "tag": "file",
                    "size": "file",
                    "height": 28,
                    "padding": 10
                }, {
                    "tag": "compact",
                    "size": "compact",
                    "height": 26,
                    "padding": 8
                },];
        }
        function test_pillTabSizesAndLooks(data) {
            const tab = createTemporaryObject(tabComponent, page, {
                    "size": data.size
                });
            compare(tab.height, data.height);
            compare(tab.leftPadding, data.padding);
            compare(tab.rightPadding, data.padding);
        }

        function test_selectedStyles() {
            const tab = createTemporaryObject(tabComponent, page, {
                    "isSelected": true
                });
            verify(Qt.colorEqual(tab.fillColor, MirelTokens.Colors.bgSurfaceElevated));
            compare(tab.shadowColor.a.toFixed(2), "0.08");
            verify(Qt.colorEqual(tab.borderColor, MirelTokens.Colors.borderHairline));
            tab.activeStyle = "surfaceActive";
            verify(Qt.colorEqual(tab.fillColor, MirelTokens.Colors.bgSurfaceActive));
            compare(tab.shadowColor.a, 0);
            compare(tab.borderColor.a, 0);
        }

        function test_hoverFillsOnlyAnUnselectedTab() {
            const tab = createTemporaryObject(tabComponent, page, {
                    "x": 10,
                    "y": 10
                });
            const clicked = spyOn(tab, "clicked");
            mouseMove(tab, tab.width / 2, tab.height / 2);
            tryVerify(() => tab.hovering);
            verify(Qt.colorEqual(tab.hoverFillColor, MirelTokens.Colors.bgSurfaceHover));
            tab.isSelected = true;
            verify(Qt.colorEqual(tab.hoverFillColor, "transparent"));
            mouseClick(tab);
            compare(clicked.count, 1);
            mouseMove(page, page.width - 1, page.height - 1);
            tryVerify(() => !tab.hovering);
        }

        function test_longTitleStaysOnOneLine() {
            const tab = createTemporaryObject(tabComponent, page, {
                    "title": "a-very-long-file-name-that-would-wrap-in-a-narrow-place.md"
                });
            compare(tab.height, 26);
            compare(tab.contentItem.lineCount, 1);
            verify(tab.width > tab.contentItem.implicitWidth);
        }
    }
}
