#include <stack_trace.h>

#include <QtTest>

namespace {

// The line of the capture is stored after it, so the capture is no tail call and keeps this frame.
Q_NEVER_INLINE StackTrace captureHere(int* captureLine) {
    StackTrace trace = StackTrace::current();
    *captureLine = __LINE__ - 1;
    return trace;
}

Q_NEVER_INLINE StackTrace captureElsewhere(int* captureLine) {
    StackTrace trace = StackTrace::current();
    *captureLine = __LINE__ - 1;
    return trace;
}

} // namespace

class StackTraceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Frames are resolved once per call site and kept; each capture below resolves new sites, again and
    // again from a fresh look-up of the process's modules, and must name the same things every time.
    void framesNameTheFunctionFileAndLine_data() {
        QTest::addColumn<int>("site");
        QTest::newRow("first capture") << 0;
        QTest::newRow("same site again") << 0;
        QTest::newRow("another site") << 1;
        QTest::newRow("first site once more") << 0;
    }

    void framesNameTheFunctionFileAndLine() {
        QFETCH(int, site);
        int line = 0;
        const StackTrace trace = site == 0 ? captureHere(&line) : captureElsewhere(&line);
        QVERIFY(trace.frames().size() > 2);

        const StackFrame& innermost = trace.frames().first();
        const char* function = site == 0 ? "captureHere" : "captureElsewhere";
        QVERIFY2(innermost.function.contains(QLatin1String(function)), qPrintable(trace.toString()));
        QVERIFY2(innermost.file.endsWith(QStringLiteral("tst_stack_trace.cpp")),
                 qPrintable(trace.toString()));
        QCOMPARE(innermost.line, line);
        QVERIFY(innermost.address != 0);
        QVERIFY2(trace.frames().at(1).function.contains(QStringLiteral("framesNameTheFunctionFileAndLine")),
                 qPrintable(trace.toString()));
        QVERIFY(trace.toString().startsWith(QStringLiteral("#0 ")));
    }
};

QTEST_GUILESS_MAIN(StackTraceTest)
#include "tst_stack_trace.moc"
