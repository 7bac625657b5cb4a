#pragma once

// Several test classes share one executable per test folder; ctest runs each class in a process of
// its own by naming it as the first argument. Use in place of QTEST_MAIN / QTEST_GUILESS_MAIN:
//   KELVANE_TEST_MAIN(TestCart)            a QApplication
//   KELVANE_TEST_GUILESS_MAIN(TestCart)    a QCoreApplication
//   KELVANE_TEST_WITH_APP(TestX, MyApp)    an application class of the test's own

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

namespace kelvane_test {

using Runner = int (*)(int argc, char** argv);

// Returns true so that a namespace-scope constant can hold the registration.
bool registerTestClass(const char* name, Runner run);

// Runs what the event loop still has queued, deferred deletes included, until nothing is left: a
// coroutine that waited on a route or panel closed with the test resumes there and ends before the
// application does, so the leak check sees only what really leaked.
void drainEventLoop();

template <class TestObject, class App> int runTestClass(int argc, char** argv, const char* file) {
    QTest::Internal::callInitMain<TestObject>();
    App app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int result = 0;
    {
        TestObject test;
        QTest::setMainSourcePath(file, QT_TESTCASE_BUILDDIR);
        result = QTest::qExec(&test, argc, argv);
    }
    drainEventLoop();
    return result;
}

} // namespace kelvane_test

#define KELVANE_TEST_WITH_APP(TestObject, App)                                                               \
    namespace {                                                                                              \
    const bool kelvaneRegistered##TestObject =                                                               \
        kelvane_test::registerTestClass(#TestObject, [](int argc, char** argv) {                             \
            return kelvane_test::runTestClass<TestObject, App>(argc, argv, __FILE__);                        \
        });                                                                                                  \
    }
#define KELVANE_TEST_MAIN(TestObject) KELVANE_TEST_WITH_APP(TestObject, QApplication)
#define KELVANE_TEST_GUILESS_MAIN(TestObject) KELVANE_TEST_WITH_APP(TestObject, QCoreApplication)
