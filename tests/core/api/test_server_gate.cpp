// ctest-label: unit
#include "core/api/server_gate.h"

#include <QTest>
#include "support/test_main.h"

namespace {

// The title is the same for each refusal, so the detail is what tells two of them apart in the
// gate.
ServerRefusal refusal(RefusalKind kind, const char* detail, int status) {
    return ServerRefusal(kind, QStringLiteral("Title."), QString::fromUtf8(detail), status);
}

} // namespace

// Plays short scripts of steps against the gate, then checks what it holds and how often its
// listeners were told. The gate keeps the first signedOut refusal until it is cleared.
class TestServerGate : public QObject {
    Q_OBJECT

private slots:
    void latchesTheFirstSignedOut_data();
    void latchesTheFirstSignedOut();
};

void TestServerGate::latchesTheFirstSignedOut_data() {
    // Steps: "out:<detail>" raises a signedOut refusal, "deny" a notAllowed one, "clear" clears.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("latched"); // the detail held at the end; empty: the gate is empty
    // Counts notifications, not steps: a step that leaves the state as it was must stay silent.
    QTest::addColumn<int>("changes");

    QTest::newRow("empty at start") << QStringList() << "" << 0;
    QTest::newRow("a signed-out refusal closes it") << QStringList{"out:first"} << "first" << 1;
    QTest::newRow("a second keeps the first") << QStringList{"out:first", "out:second"} << "first" << 1;
    QTest::newRow("other kinds are ignored") << QStringList{"deny", "deny"} << "" << 0;
    // One change for closing and one for clearing.
    QTest::newRow("clear empties it") << QStringList{"out:first", "clear"} << "" << 2;
    // First closes the gate, clear opens it, second closes it again: three changes. Third meets a
    // closed gate and adds none.
    QTest::newRow("after a clear the next one latches")
        << QStringList{"out:first", "clear", "out:second", "out:third"} << "second" << 3;
    QTest::newRow("clearing an empty gate changes nothing") << QStringList{"clear"} << "" << 0;
}

void TestServerGate::latchesTheFirstSignedOut() {
    QFETCH(QStringList, steps);
    QFETCH(QString, latched);
    QFETCH(int, changes);

    // A new container for each row means that the gate starts empty.
    ProviderContainer container;
    int heard = 0;
    const Subscription subscription =
        container.listen(serverGateProvider, [&](const std::optional<ServerRefusal>*,
                                                 const std::optional<ServerRefusal>&) { ++heard; });
    // For "out:first" the four characters of the prefix are cut off and "first" becomes the
    // detail.
    for (const QString& step : steps) {
        ServerGate& gate = container.notifier(serverGateProvider);
        if (step.startsWith(QLatin1String("out:")))
            gate.raise(refusal(RefusalKind::signedOut, step.mid(4).toUtf8().constData(), 401));
        else if (step == QLatin1String("deny"))
            gate.raise(refusal(RefusalKind::notAllowed, "no", 403));
        else
            gate.clear();
    }

    const std::optional<ServerRefusal>& state = container.read(serverGateProvider);
    // An empty text stands for an empty gate, which works because no row raises a refusal with an
    // empty detail.
    QCOMPARE(state.has_value(), !latched.isEmpty());
    if (state) {
        QCOMPARE(state->detail(), latched);
        QCOMPARE(state->kind(), RefusalKind::signedOut);
    }
    QCOMPARE(heard, changes);
}

KELVANE_TEST_GUILESS_MAIN(TestServerGate)
#include "test_server_gate.moc"
