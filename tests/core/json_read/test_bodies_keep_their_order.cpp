// ctest-label: unit
// Request bodies and socket payloads go out with their keys in the order written (OrderedJson): a
// QJsonObject sorts its keys. This reads every source file under src/ and fails on a body or payload
// handed to a writer as a QJsonObject or QJsonDocument, whether built in the call or named before it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "support/test_main.h"

namespace {

// The code without comments, and with every string or character literal emptied, so that neither
// can look like a call.
QString bodyScanCode(const QString& text) {
    // Line breaks inside comments are copied to the result, because unorderedWrites() counts them
    // to work out the line it reports.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == u'/' && next == u'/') {
            // Stops on the line break itself, which the step of the outer loop then passes; the
            // break is added again below.
            while (i < text.size() && text.at(i) != u'\n')
                ++i;
            out += u'\n';
        } else if (c == u'/' && next == u'*') {
            i += 2;
            // Looking one character ahead needs i + 1 to be in range, which also ends the loop for
            // a comment that is never closed.
            while (i + 1 < text.size() && !(text.at(i) == u'*' && text.at(i + 1) == u'/'))
                out += text.at(i++) == u'\n' ? QStringLiteral("\n") : QString();
            ++i;
        } else if (c == u'R' && next == u'"') {
            // R"delim( ... )delim"
            const qsizetype open = text.indexOf(u'(', i + 2);
            // For R"x(a)x" the delimiter is "x", so the end searched for is )x" and a plain quote
            // or bracket inside the text does not end it.
            const QString delim = text.mid(i + 2, open - i - 2);
            const qsizetype close = text.indexOf(u')' + delim + u'"', open);
            out += QStringLiteral("\"\"");
            // Leaves i on the closing quote: the bracket, the delimiter and one more. The outer
            // loop then steps past it. With no closing mark, the rest of the text is skipped.
            i = close < 0 ? text.size() : close + delim.size() + 1;
        } else if (c == u'\'' && i > 0 && text.at(i - 1).isDigit() && next.isLetterOrNumber()) {
            // Without this case the apostrophe would open a character literal and swallow the code
            // up to the next apostrophe.
            out += c; // a digit separator (12'000)
        } else if (c == u'"' || c == u'\'') {
            ++i;
            while (i < text.size() && text.at(i) != c) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the literal.
                if (text.at(i) == u'\\')
                    ++i;
                ++i;
            }
            // The opening and closing quotes remain as an empty literal, so the argument keeps its
            // place in the call.
            out += c;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// The arguments of the call whose "(" is at `open`, split at the commas of its own level.
QStringList bodyScanArguments(const QString& code, qsizetype open) {
    QStringList arguments;
    QString current;
    // The bracket at open raises the depth to 1 and is not copied; deeper brackets are. From
    // (kPath, QJsonObject{{"", name}}) come "kPath" and "QJsonObject{{"", name}}", as the inner
    // comma sits at depth 3. An empty pair of brackets gives one empty argument.
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'(' || c == u'{' || c == u'[') {
            if (depth++ > 0)
                current += c;
        } else if (c == u')' || c == u'}' || c == u']') {
            if (--depth == 0) {
                arguments.append(current.trimmed());
                return arguments;
            }
            current += c;
        } else if (c == u',' && depth == 1) {
            arguments.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // Reached only when the code ends before the bracket closes; the unfinished last argument is
    // left out.
    return arguments;
}

// Whether the nearest declaration of `name` before `at` makes it a QJsonObject or QJsonDocument.
bool declaredAsQtJson(const QString& code, const QString& name, qsizetype at) {
    // Matches a type, an optional & or *, and the name, followed by a character that can come
    // after a declared name. The closing bracket and comma are there so that parameters count as
    // well as local variables.
    const QRegularExpression declaration(QStringLiteral(R"(([\w:<>]+)\s*[&*]?\s+)") +
                                         QRegularExpression::escape(name) + QStringLiteral(R"(\s*[;={(),\[])"));
    QString type;
    // Each match replaces the one before, so the last declaration ahead of the call decides.
    // Scopes are not followed. If none is found, type stays empty and the answer is false.
    for (auto it = declaration.globalMatch(code.left(at)); it.hasNext();)
        type = it.next().captured(1);
    return type == QLatin1String("QJsonObject") || type == QLatin1String("QJsonDocument");
}

// A ticket report's "failedAreas" maps area keys to reasons: no order is given for them and no reader
// depends on one.
bool keyOrderFree(const QString& call, const QString& argument) {
    return call == QLatin1String("reportTicket") && argument.contains(QLatin1String("failedAreas"));
}

// "file:line: call" for each writer call that is handed a QJsonObject or QJsonDocument.
QStringList unorderedWrites(const QString& file, const QString& text) {
    // The name must follow -> or a dot, so a plain function of the same name is not matched. The
    // pattern ends with the opening bracket, which is why capturedEnd() - 1 is the position
    // bodyScanArguments() needs.
    static const QRegularExpression writer(
        QStringLiteral(R"((->|\.)\s*(post|put|del|send|emitEvent|emitWithAck|emitForAck|submitPrintJob|)"
                       R"(createTickets|reportTicket)\s*\()"));
    static const QRegularExpression auth(QStringLiteral(R"(\.\s*auth\s*=\s*([^;]+);)"));
    // Matches only when the whole argument is one name, bare or inside std::move(). The name is
    // the second capture.
    static const QRegularExpression plainName(QStringLiteral(R"(^(std::move\()?\s*([A-Za-z_]\w*)\s*\)?$)"));
    const QString code = bodyScanCode(text);
    QStringList found;
    const auto flag = [&](qsizetype at, const QString& what) {
        // The line number is the count of line breaks before the position, plus one.
        found.append(file + u':' + QString::number(code.left(at).count(u'\n') + 1) + QStringLiteral(": ") +
                     what);
    };
    const auto unordered = [&](const QString& argument, qsizetype at) {
        // Naming either type anywhere in the argument is enough; only a bare name needs its
        // declaration looked up.
        if (argument.contains(QLatin1String("QJsonObject")) ||
            argument.contains(QLatin1String("QJsonDocument")))
            return true;
        const QRegularExpressionMatch name = plainName.match(argument);
        return name.hasMatch() && declaredAsQtJson(code, name.captured(2), at);
    };
    for (auto it = writer.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch call = it.next();
        const QStringList arguments = bodyScanArguments(code, call.capturedEnd() - 1);
        for (const QString& argument : arguments)
            if (unordered(argument, call.capturedStart()) && !keyOrderFree(call.captured(2), argument))
                flag(call.capturedStart(), call.captured(2) + QStringLiteral("(... ") + argument + u')');
    }
    // An auth payload is assigned rather than passed to a call, so it needs a pass of its own,
    // which takes everything up to the semicolon as the value.
    for (auto it = auth.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch assignment = it.next();
        if (unordered(assignment.captured(1).trimmed(), assignment.capturedStart()))
            flag(assignment.capturedStart(), QStringLiteral("auth = ") + assignment.captured(1).trimmed());
    }
    return found;
}

QString bodyScanRoot() {
    // The build defines the macro as a folder path; src is reached by going two levels up from it.
    return QDir::cleanPath(QStringLiteral(KELVANE_FAKE_SERVER_DIR) + QStringLiteral("/../../src"));
}

} // namespace

// The first test tries unorderedWrites() on short snippets with a known answer, and the second
// runs it over the real sources. The snippets matter because a scan that recognised nothing would
// let the second test pass.
class TestBodiesKeepTheirOrder : public QObject {
    Q_OBJECT

private slots:
    void theCheckSeesWhatItLooksFor_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("built in the call")
            << R"(co_await m_http->post(kLoginPath, QJsonObject{{"username", name}});)" << true;
        QTest::newRow("named before the call") << "const QJsonObject credentials{{\"pin\", pin}};\n"
                                                  "answered = co_await m_http->post(kLoginPath, credentials);"
                                               << true;
        QTest::newRow("a socket payload")
            << "QJsonObject payload;\nm_socket->emitEvent(event, std::move(payload));" << true;
        QTest::newRow("an auth payload") << R"(handshake.auth = QJsonObject{{"token", token}};)" << true;
        QTest::newRow("ordered") << "OrderedJson body = OrderedJson::object();\nclient->post(path, body);"
                                 << false;
        // QJsonValue is not one of the two types looked for, so an undefined value in place of a
        // body is accepted.
        QTest::newRow("no body") << "client->post(path, QJsonValue(QJsonValue::Undefined), query);" << false;
        QTest::newRow("in a comment or a text")
            << "// client->post(path, QJsonObject());\nlog(\"put(x, QJsonObject())\");" << false;
        // Both declarations come before the call; the parameter is the nearer one, so its type
        // decides.
        QTest::newRow("a name declared as an object elsewhere")
            << "void a() { QJsonObject payload; }\nvoid b(OrderedJson payload) { m_socket->submitPrintJob(payload); }"
            << false;
        // A QJsonObject may be used for reading: data is never handed to the writer, and the name
        // that is handed over has no such declaration.
        QTest::newRow("a reply read as an object")
            << "const QJsonObject data = reply.body.toObject();\nco_await client->put(path, ordered);"
            << false;
    }
    void theCheckSeesWhatItLooksFor() {
        QFETCH(QString, code);
        QFETCH(bool, flagged);
        QCOMPARE(!unorderedWrites(QStringLiteral("snippet.cpp"), code).isEmpty(), flagged);
    }

    void noBodyOrPayloadIsAQJsonObject() {
        const QString root = bodyScanRoot();
        // A wrong root would give the iterator no files and so no findings; this stops the test
        // there and prints the path.
        QVERIFY2(QFile::exists(root + QStringLiteral("/main.cpp")), qPrintable(root));
        QStringList found;
        int files = 0;
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Paths are reported relative to src, which keeps each finding short and the same on
            // every machine.
            found += unorderedWrites(QDir(root).relativeFilePath(path), QString::fromUtf8(file.readAll()));
            ++files;
        }
        // A lower bound, so that a scan reaching only a few files cannot pass as a check of the
        // whole tree.
        QVERIFY(files > 100);
        // The findings of all files are gathered first, so one failing run lists every place.
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestBodiesKeepTheirOrder)
#include "test_bodies_keep_their_order.moc"
