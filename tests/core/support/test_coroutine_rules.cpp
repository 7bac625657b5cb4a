// ctest-label: unit
// The forms core/support/COROUTINES.md calls safe, each across a real suspension. Under the asan preset
// a form that went wrong shows as a use-after-free; the count of live objects catches an object
// destroyed twice in any build.
#include "core/support/one_shot.h"

#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "support/test_main.h"

#include <functional>
#include <memory>

namespace {

// Owns heap memory, so that a second destruction frees it twice; counts the instances alive.
class Counted {
public:
    explicit Counted(int value) : m_value(std::make_shared<int>(value)) { ++alive; }
    // A copy shares the int but counts as an instance of its own. Declaring this constructor also
    // keeps the compiler from adding a move constructor, so moves come through here too; a move
    // that went uncounted would let the destructor take alive below the true number.
    Counted(const Counted& other) : m_value(other.m_value) { ++alive; }
    // Assignment makes no new instance, so the count stays as it is.
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }

    int value() const { return *m_value; }

    static inline int alive = 0;

private:
    std::shared_ptr<int> m_value;
};

// An aggregate that owns memory: braced only outside an awaiting statement.
struct Options {
    std::shared_ptr<int> value;
    QString label;
};

// Suspends until the next turn of the event loop.
QCoro::Task<> nextTurn() {
    OneShot<> turn;
    // The callback holds its own copy of turn, which settles the same result as the one awaited
    // below. Even with a delay of 0 the timer fires only from the event loop, so the await really
    // does suspend.
    QTimer::singleShot(0, [turn]() mutable { turn.fulfil(); });
    co_await turn;
}

// Taken by value, so the text lives in the coroutine's frame and survives the suspension even when
// the caller passed a temporary.
QCoro::Task<QString> echo(QString text) {
    co_await nextTurn();
    co_return text;
}

QCoro::Task<int> valueOf(Counted counted) {
    co_await nextTurn();
    co_return counted.value();
}

QCoro::Task<int> pointee(std::shared_ptr<int> value) {
    co_await nextTurn();
    co_return *value;
}

// Only the pointer is kept in the frame, not the characters. Callers must pass text that lives
// past the suspension, as string literals do.
QCoro::Task<int> lengthOf(const char* text) {
    co_await nextTurn();
    co_return int(qstrlen(text));
}

QCoro::Task<QString> describe(Options options) {
    co_await nextTurn();
    co_return QString::number(*options.value) + u'/' + options.label;
}

QCoro::Task<int> call(std::function<int()> read) {
    co_await nextTurn();
    co_return read();
}

QCoro::Task<Options> makeOptions() {
    co_await nextTurn();
    co_return Options{std::make_shared<int>(4), QString::number(99)};
}

QCoro::Task<std::function<int()>> makeReader() {
    // This local goes away with the frame, so the returned lambda carries a copy. Both have to be
    // destroyed before the count is back at 0.
    const Counted captured(11);
    co_await nextTurn();
    co_return [captured] { return captured.value(); };
}

class Holder {
public:
    // The frame keeps only the this pointer and reads name after the suspension, so the Holder has
    // to outlive the task. run() sees to that by holding it in a local while it awaits.
    QCoro::Task<QString> copyOfName() {
        co_await nextTurn();
        co_return QString(name);
    }

    // Built at run time so that the text is on the heap. A literal's static data would still be
    // readable after the object had gone and would hide the mistake.
    QString name = QString::number(1234567890);
};

// Each value has a case in run() and a row in safeForms_data(). A new form needs both, or it is
// not tested or ends in the empty string after the switch.
enum class Form {
    namedTask,
    taskInPlace,
    temporaryText,
    temporaryObject,
    temporaryPointer,
    stringLiteral,
    literalAsPointer,
    slotLiteral,
    namedAggregate,
    namedLambda,
    oneShot,
    returnedAggregate,
    returnedLambda,
    copyOfMember,
};

QCoro::Task<QString> run(Form form) {
    switch (form) {
    case Form::namedTask: {
        // QCoro starts a task as soon as it is called, so echo() is already suspended in
        // nextTurn() when the named task is awaited.
        QCoro::Task<QString> task = echo(QStringLiteral("named"));
        co_return co_await std::move(task);
    }
    case Form::taskInPlace:
        co_return co_await echo(QStringLiteral("in place"));
    case Form::temporaryText: {
        const QString first = QString::number(42);
        co_return co_await echo(first + QStringLiteral(" and ") + QString::number(7));
    }
    case Form::temporaryObject:
        co_return QString::number(co_await valueOf(Counted(5)));
    case Form::temporaryPointer:
        co_return QString::number(co_await pointee(std::make_shared<int>(6)));
    case Form::stringLiteral:
        co_return co_await echo("a literal");
    case Form::literalAsPointer:
        co_return QString::number(co_await lengthOf("seven c"));
    case Form::slotLiteral:
        // SLOT() puts a 1 in front of the text, so qstrlen() counts the seven characters of
        // "1done()" and stops at the null before the place.
        co_return QString::number(co_await lengthOf(SLOT(done()))); // "1done()", then the place
    case Form::namedAggregate: {
        const Options options{std::make_shared<int>(3), QString::number(10)};
        co_return co_await describe(options);
    }
    case Form::namedLambda: {
        const Counted captured(9);
        std::function<int()> read = [captured] { return captured.value(); };
        // The function object is moved into the parameter of call(), which keeps the captured copy
        // alive until it is read after the suspension.
        co_return QString::number(co_await call(std::move(read)));
    }
    case Form::oneShot: {
        OneShot<QString> answer;
        QTimer::singleShot(0, [answer]() mutable { answer.fulfil(QString::number(8)); });
        co_return co_await answer;
    }
    case Form::returnedAggregate: {
        const Options options = co_await makeOptions();
        co_return QString::number(*options.value) + u'/' + options.label;
    }
    case Form::returnedLambda: {
        const std::function<int()> read = co_await makeReader();
        co_return QString::number(read());
    }
    case Form::copyOfMember: {
        Holder holder;
        const QString copy = co_await holder.copyOfName();
        // The member is read again after the await. Had copyOfName() moved it out, the second half
        // of the expected text would be missing.
        co_return copy + u'/' + holder.name;
    }
    }
    co_return QString();
}

} // namespace

Q_DECLARE_METATYPE(Form)

class TestCoroutineRules : public QObject {
    Q_OBJECT

private slots:
    void safeForms_data();
    void safeForms();
};

void TestCoroutineRules::safeForms_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a named task") << Form::namedTask << "named";
    QTest::newRow("a task awaited where it is made") << Form::taskInPlace << "in place";
    QTest::newRow("a temporary text argument") << Form::temporaryText << "42 and 7";
    QTest::newRow("a temporary object made by its constructor") << Form::temporaryObject << "5";
    QTest::newRow("a temporary shared pointer") << Form::temporaryPointer << "6";
    QTest::newRow("a string literal for a QString") << Form::stringLiteral << "a literal";
    QTest::newRow("a string literal for a const char*") << Form::literalAsPointer << "7";
    QTest::newRow("a string literal from SLOT()") << Form::slotLiteral << "7";
    QTest::newRow("an aggregate named before the statement") << Form::namedAggregate << "3/10";
    QTest::newRow("a capturing lambda named before the statement") << Form::namedLambda << "9";
    QTest::newRow("a OneShot settled by a callback") << Form::oneShot << "8";
    QTest::newRow("an aggregate in co_return") << Form::returnedAggregate << "4/99";
    QTest::newRow("a capturing lambda in co_return") << Form::returnedLambda << "11";
    QTest::newRow("a copy of a member in co_return") << Form::copyOfMember << "1234567890/1234567890";
}

void TestCoroutineRules::safeForms() {
    QFETCH(Form, form);
    QFETCH(QString, expected);
    // waitFor() runs an event loop until the task is done; without one the zero timers would not
    // fire and no form would get past its first wait.
    QCOMPARE(QCoro::waitFor(run(form)), expected);
    // The task was a temporary of the statement above, so its frame is gone by now. An instance
    // destroyed twice leaves the count below 0, one never destroyed leaves it above.
    QCOMPARE(Counted::alive, 0);
}

KELVANE_TEST_GUILESS_MAIN(TestCoroutineRules)
#include "test_coroutine_rules.moc"
