import QtQuick
import QtTest
import Tesmor.App
import Tesmor.Tests.RecentJobs

TestCase {
    id: testCase
    name: "RecentJobsPanel"
    when: windowShown
    visible: true
    width: 650
    height: 650

    Component {
        id: panelComponent
        RecentJobsPanel {}
    }

    function init() {
        RecentJobsFixture.reset();
    }

    function openPanel() {
        const panel = createTemporaryObject(panelComponent, testCase);
        panel.open();
        tryCompare(panel, "opened", true);
        return panel;
    }

    function rowTexts(list) {
        const texts = [];
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i);
            texts.push(row ? findChild(row, "outcomeText").text : "");
        }
        return texts;
    }

    function test_newestFirstAndFilter() {
        RecentJobsFixture.order("27,64,65", "mesa-1", false);
        RecentJobsFixture.order("27,64,66", "mesa-2", true);
        RecentJobsFixture.order("27,64,65", "mesa-1", false); // a repeat: dropped
        const panel = openPanel();
        const list = findChild(panel.contentItem, "jobList");
        tryCompare(list, "count", 3);
        compare(rowTexts(list), ["Duplicate", "Failed", "Printed"]);

        const filter = findChild(panel.contentItem, "outcomeFilter");
        filter.currentIndex = 2;
        filter.activated(2);
        tryCompare(list, "count", 1);
        compare(rowTexts(list), ["Failed"]);
    }

    function test_previewAndReprintByteForByte() {
        RecentJobsFixture.order("27,64,27,97,1,72,111,108,97,10", "mesa-3", false);
        const panel = openPanel();
        const list = findChild(panel.contentItem, "jobList");
        const reprint = findChild(panel.contentItem, "reprintButton");
        const preview = findChild(panel.contentItem, "preview");
        tryCompare(list, "count", 1);
        verify(!reprint.enabled);
        compare(preview.source.toString(), "");

        waitForRendering(list);
        mouseClick(list.itemAtIndex(0));
        tryVerify(() => preview.source.toString().startsWith("data:image/png"));
        tryCompare(preview, "status", Image.Ready);
        verify(preview.sourceSize.width === 576);
        verify(reprint.enabled);

        mouseClick(reprint);
        tryVerify(() => RecentJobsFixture.sentCount() === 2, 5000, "the reprint reached the printer");
        compare(RecentJobsFixture.sent(1), RecentJobsFixture.sent(0));
        tryCompare(list, "count", 2);
        compare(RecentJobsFixture.newestType(), "reprint");
        tryVerify(() => RecentJobsFixture.newestOutcome() === "printed", 5000);
    }

    function notSavedMarks(list) {
        const marks = [];
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i);
            marks.push(row ? findChild(row, "notSavedMarker").visible : null);
        }
        return marks;
    }

    function test_waitingRowsMarkedNotSaved() {
        RecentJobsFixture.order("27,64,65", "mesa-1", false);
        const panel = openPanel();
        const list = findChild(panel.contentItem, "jobList");
        tryCompare(list, "count", 1);

        RecentJobsFixture.lockJournal();
        RecentJobsFixture.order("27,64,66", "mesa-2", false);
        tryCompare(list, "count", 2);
        compare(rowTexts(list), ["Printed", "Printed"]);
        waitForRendering(list);
        compare(notSavedMarks(list), [true, false]);
        compare(findChild(list.itemAtIndex(0), "notSavedMarker").text, "Not saved yet");

        RecentJobsFixture.unlockJournal();
        tryVerify(() => notSavedMarks(list).every(mark => mark === false), 5000, "saved once the lock went");
        compare(list.count, 2);
    }
}
