// ctest-label: widget
#include "core/reusable_widget/clamped_text.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include "support/test_main.h"
#include <QFontMetrics>
#include <QTest>

namespace {

// Checks how ClampedText breaks a text into at most a given number of lines, and how TextCut
// shortens a text before it is measured. Most tests call the static functions with a font and a
// width and then measure the returned lines with that same font, so no window is needed. Others
// set up a widget to check its height, what it keeps of a huge text, and the colour it paints. An
// ellipsis at the end is the sign that something was cut, and several tests insist on it.
const QString kEllipsis(QChar(0x2026));

QFont textFont() {
    return AppFonts::text(14);
}

// Measures with the font handed to ClampedText, so the widths compared in the tests are of the
// same kind as those the layout works with.
int advance(const QString& text) {
    return QFontMetrics(textFont()).horizontalAdvance(text);
}

} // namespace

class TestClampedText : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests, since the widths they measure depend on the fonts being loaded.
    void initTestCase() { AppFonts::load(); }

    void linesAsShown_data();
    void linesAsShown();
    void aLongWordBreaksWithinTheWidth();
    void aHugeNameIsMeasuredByItsHead_data();
    void aHugeNameIsMeasuredByItsHead();
    void theHeadKeepsACharacterWhole();
    void oneLineElisionMarksACut();
    void heightFollowsTheLinesShown();
    void paintsTheRoleOfTheThemeItSitsIn();
};

// Line breaks start new lines until the last allowed line, which takes all that is left with its
// breaks turned into spaces. With two lines, "No onion", "No garlic" and "Extra hot" become "No
// onion" and "No garlic Extra hot". An empty text gives no lines at all.
void TestClampedText::linesAsShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("fits") << "Table 4" << 2 << QStringList{"Table 4"};
    QTest::newRow("a line break starts a line")
        << "Guest has\nnut allergy" << 2 << QStringList{"Guest has", "nut allergy"};
    QTest::newRow("the last line takes the rest, breaks as spaces")
        << "No onion\nNo garlic\nExtra hot" << 2 << QStringList{"No onion", "No garlic Extra hot"};
    QTest::newRow("one line joins the paragraphs")
        << "No onion\nNo garlic" << 1 << QStringList{"No onion No garlic"};
    QTest::newRow("spaces around a line are dropped")
        << "  Well done  \n  no salt " << 3 << QStringList{"Well done", "no salt"};
    QTest::newRow("empty") << "" << 2 << QStringList{};
}

void TestClampedText::linesAsShown() {
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(QStringList, expected);
    // The width of 600 is ample for these texts, so the lines come from the breaks in the text and
    // from maxLines, not from wrapping.
    QCOMPARE(ClampedText::lines(text, textFont(), 600, maxLines), expected);
}

// The word has no space to break at. About 20 of its 60 letters fit on a line, so two lines hold
// some 40 and the second has to end in an ellipsis.
void TestClampedText::aLongWordBreaksWithinTheWidth() {
    const QString word = QString(60, u'W');
    const int width = advance(QString(20, u'W')) + 2;
    const QStringList shown = ClampedText::lines(word, textFont(), width, 2);
    QCOMPARE(shown.size(), 2);
    QVERIFY(word.startsWith(shown[0]));
    QVERIFY(shown[1].endsWith(kEllipsis));
    for (const QString& line : shown)
        QVERIFY2(advance(line) <= width, qPrintable(line));
}

void TestClampedText::aHugeNameIsMeasuredByItsHead_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maxLines");
    QTest::newRow("one narrow line") << 150 << 1;
    QTest::newRow("two narrow lines") << 150 << 2;
    // So wide that the measured head fits whole: the cut must still show.
    QTest::newRow("one line wider than the head") << 20000 << 1;
    QTest::newRow("three lines wider than the head") << 20000 << 3;
}

// The name has 1.4 million characters. Only a head of TextCut::kMeasuredChars may be measured, yet
// the result must still fit the width and show that it was cut.
void TestClampedText::aHugeNameIsMeasuredByItsHead() {
    QFETCH(int, width);
    QFETCH(int, maxLines);
    QString name;
    for (int i = 0; i < 200000; ++i)
        name += QStringLiteral("Paneer ");
    const QStringList shown = ClampedText::lines(name, textFont(), width, maxLines);
    QVERIFY(!shown.isEmpty() && shown.size() <= maxLines);
    QVERIFY2(shown.last().endsWith(kEllipsis), qPrintable(shown.last()));
    qsizetype shownChars = 0;
    for (const QString& line : shown) {
        QVERIFY2(advance(line) <= width, qPrintable(line));
        shownChars += line.size();
    }
    // Allows each line one measured head plus one character for its ellipsis.
    QVERIFY(shownChars <= TextCut::kMeasuredChars * maxLines + maxLines);

    ClampedText text(textFont(), maxLines);
    text.setText(name);
    QCOMPARE(text.text().size(), name.size()); // what it holds stays whole
    // The widget holds the whole name, but the accessible name and the natural width are bounded.
    QVERIFY(text.accessibleName().size() <= TextCut::kMeasuredChars);
    QVERIFY(text.sizeHint().width() <= ClampedText::kNaturalWidthCap);
}

// The face is a surrogate pair whose first half would be the last unit of the head. Cutting there
// would leave half a character, so the head stops one unit earlier and holds only the letters
// before it.
void TestClampedText::theHeadKeepsACharacterWhole() {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    QCOMPARE(face.size(), 2);
    const QString text = QString(TextCut::kMeasuredChars - 1, u'a') + face + QStringLiteral("tail");
    QCOMPARE(TextCut::head(text), QString(TextCut::kMeasuredChars - 1, u'a'));
    QCOMPARE(TextCut::head(QStringLiteral("short")), QStringLiteral("short"));
}

void TestClampedText::oneLineElisionMarksACut() {
    const QFontMetrics metrics(textFont());
    QCOMPARE(TextCut::elidedLine(QStringLiteral("Masala dosa"), metrics, 400), QStringLiteral("Masala dosa"));
    // At this width the measured head fits whole, so the ellipsis is added after all
    // kMeasuredChars letters. In the narrow case below it has to fit within the 100 together with
    // the text.
    const QString cut = TextCut::elidedLine(QString(5000, u'x'), metrics, 100000);
    QCOMPARE(cut, QString(TextCut::kMeasuredChars, u'x') + kEllipsis);
    const QString narrow = TextCut::elidedLine(QString(5000, u'x'), metrics, 100);
    QVERIFY(narrow.endsWith(kEllipsis));
    QVERIFY(metrics.horizontalAdvance(narrow) <= 100);
}

void TestClampedText::heightFollowsTheLinesShown() {
    ClampedText text(textFont(), 3);
    const int step = QFontMetrics(textFont()).lineSpacing();
    QCOMPARE(text.heightForWidth(300), step); // empty still keeps one line
    text.setText(QStringLiteral("No onion\nNo garlic"));
    QCOMPARE(text.heightForWidth(300), 2 * step);
    // Five paragraphs, but the widget was made for three lines, so the height stops at three.
    text.setText(QStringLiteral("a\nb\nc\nd\ne"));
    QCOMPARE(text.heightForWidth(300), 3 * step);
    QCOMPARE(text.minimumSizeHint().height(), step);

    // The lines are worked out again for a new text or a new font at the same width.
    const QString note = QStringLiteral("No onion no garlic");
    // Just wide enough for the note on one line; the longer text, or the same note in a font twice
    // the size, needs two. The width stays the same throughout, so lines remembered by width alone
    // would give a stale answer.
    const int width = advance(note) + 4;
    text.setText(note);
    QCOMPARE(text.shownLines(width), QStringList{note});
    text.setText(note + QStringLiteral(" extra hot"));
    QCOMPARE(text.shownLines(width).size(), 2);
    text.setText(note);
    QCOMPARE(text.heightForWidth(width), step);
    text.setFont(AppFonts::text(28));
    QCOMPARE(text.shownLines(width).size(), 2);
    QCOMPARE(text.heightForWidth(width), 2 * QFontMetrics(AppFonts::text(28)).lineSpacing());
}

// The colour is the role of the theme around it at paint time, so a theme change repaints it.
void TestClampedText::paintsTheRoleOfTheThemeItSitsIn() {
    QWidget window;
    auto* scope = new AppThemeScope(&window);
    const AppThemeData& light =
        AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light);
    const AppThemeData& dark =
        AppTheme::fromScheme(resolvedScheme("teal", Brightness::dark), Brightness::dark);
    // Applied at once, so the image taken next shows the final colours and not a step of a
    // transition.
    scope->setTheme(light, AppThemeScope::Change::immediate);
    // Large, heavy strokes leave pixels inside the letters that have the pure text colour. Those
    // at the edges are blended with the background and would match nothing.
    auto* text = new ClampedText(AppFonts::text(40, QFont::Black), 1, &window);
    text->setText(QStringLiteral("IIII"));
    text->setColor(&AppColorsTheme::error);
    text->setGeometry(0, 0, 200, 60);

    auto inks = [&] {
        QSet<QRgb> found;
        const QImage shot = text->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                found.insert(shot.pixel(x, y) | 0xFF000000u);
        return found;
    };
    QVERIFY(inks().contains(light.colors.error.rgb()));
    scope->setTheme(dark, AppThemeScope::Change::immediate);
    const QSet<QRgb> afterChange = inks();
    QVERIFY(afterChange.contains(dark.colors.error.rgb()));
    // No pixel may keep the old colour, which shows that the label was painted anew and not merely
    // added to.
    QVERIFY(!afterChange.contains(light.colors.error.rgb()));
}

KELVANE_TEST_MAIN(TestClampedText)
#include "test_clamped_text.moc"
