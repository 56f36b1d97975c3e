#pragma once

// How long a test waits for something that is bound to happen: a result, a
// signal, a process's end. The wait ends as soon as it happens, so the
// deadline only catches a hang, and it is far above what any wait here takes
// on a busy machine (the suite runs side by side with other work, at a load
// of 30 on 8 processors), not just on a quiet one. A test that needs a time
// limit for what it checks sets that limit itself.
//
// Every test has this header (in the tests' precompiled headers, or included
// first where there are none), which also gives Qt's QTRY_ checks this
// deadline when they name none (Qt's own is 5 s). A check with a timeout of
// its own keeps it: that is a limit the test sets on what it checks. A check
// that fails does so at its deadline, without Qt's further wait of twice as
// long to say how long it would have taken. A wait for a window goes through
// windowExposed or windowActive below, and QTest::qWaitFor names the deadline:
// Qt's default for both is 5 s too.

#include <QTest>
#include <QtGui/qtestsupport_gui.h>
#include <QtWidgets/qtestsupport_widgets.h>

namespace TestSupport {

inline constexpr int kDeadlineMs = 60000;

// A window shown is exposed (or made active) by the deadline: Qt's own wait
// for it gives up after 5 s, which a busy machine's event loop can take.
[[nodiscard]] inline bool windowExposed(QWidget* widget) { return QTest::qWaitForWindowExposed(widget, kDeadlineMs); }
[[nodiscard]] inline bool windowExposed(QWindow* window) { return QTest::qWaitForWindowExposed(window, kDeadlineMs); }
[[nodiscard]] inline bool windowActive(QWidget* widget) { return QTest::qWaitForWindowActive(widget, kDeadlineMs); }
[[nodiscard]] inline bool windowActive(QWindow* window) { return QTest::qWaitForWindowActive(window, kDeadlineMs); }

} // namespace TestSupport

#define SELVANE_TRY_WAIT(expr, timeout) (void)QTest::qWaitFor([&]() -> bool { return bool(expr); }, int(timeout))

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                                        \
    do {                                                                                                               \
        SELVANE_TRY_WAIT(expr, timeout);                                                                               \
        QVERIFY(expr);                                                                                                 \
    } while (false)
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TestSupport::kDeadlineMs)

#undef QTRY_VERIFY2_WITH_TIMEOUT
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                                    \
    do {                                                                                                               \
        SELVANE_TRY_WAIT(expr, timeout);                                                                               \
        QVERIFY2(expr, messageExpression);                                                                             \
    } while (false)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                                          \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TestSupport::kDeadlineMs)

#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                                             \
    do {                                                                                                               \
        SELVANE_TRY_WAIT((expr) == (expected), timeout);                                                               \
        QCOMPARE(expr, expected);                                                                                      \
    } while (false)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TestSupport::kDeadlineMs)

// The ordered comparisons, likewise.
#define SELVANE_TRY_COMPARE_OP(left, right, op, check, timeout)                                                        \
    do {                                                                                                               \
        SELVANE_TRY_WAIT((left)op(right), timeout);                                                                    \
        check(left, right);                                                                                            \
    } while (false)
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, timeout) SELVANE_TRY_COMPARE_OP(left, right, ==, QCOMPARE_EQ, timeout)
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#define QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, timeout) SELVANE_TRY_COMPARE_OP(left, right, !=, QCOMPARE_NE, timeout)
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#define QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, timeout) SELVANE_TRY_COMPARE_OP(left, right, <, QCOMPARE_LT, timeout)
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#define QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, timeout) SELVANE_TRY_COMPARE_OP(left, right, <=, QCOMPARE_LE, timeout)
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#define QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, timeout) SELVANE_TRY_COMPARE_OP(left, right, >, QCOMPARE_GT, timeout)
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#define QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, timeout) SELVANE_TRY_COMPARE_OP(left, right, >=, QCOMPARE_GE, timeout)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, TestSupport::kDeadlineMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, TestSupport::kDeadlineMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, TestSupport::kDeadlineMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, TestSupport::kDeadlineMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, TestSupport::kDeadlineMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, TestSupport::kDeadlineMs)
