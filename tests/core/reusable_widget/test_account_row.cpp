// ctest-label: widget
// A person's row: the parts it shows come and go with their texts (a stale second line or trailing
// word would name the wrong person), the trailing word sits before the chevron, and a disabled row
// greys its words and gets them back.
#include "core/reusable_widget/account_row.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"

#include "support/test_main.h"
#include <QTest>

class TestAccountRow : public QObject {
    Q_OBJECT

private slots:
    void partsFollowTheirTexts();
    void disabledGreysTheWords();
};

void TestAccountRow::partsFollowTheirTexts() {
    AccountRow row(QStringLiteral("row"), {});
    row.resize(320, 60);
    row.setInitials(QStringLiteral("MT"));
    row.setTitle(QStringLiteral("Mira Tan"));
    row.setSubtitle(QStringLiteral("mira"));
    row.setTrailing(QStringLiteral("Change"), &AppColorsTheme::primary, AppFonts::text(12));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    auto* trailing = row.findChild<PlainLabel*>(QStringLiteral("rowTrailing"));
    auto* chevron = row.findChild<PlainLabel*>(QStringLiteral("rowChevron"));
    QVERIFY(trailing && chevron);
    QVERIFY(trailing->geometry().right() < chevron->x());
    QCOMPARE(row.findChild<ClampedText*>(QStringLiteral("rowSubtitle"))->text(), QStringLiteral("mira"));
    QCOMPARE(row.accessibleName(), QStringLiteral("Mira Tan"));

    row.setSubtitle(QString());
    row.setTrailing(QString(), &AppColorsTheme::primary, AppFonts::text(12));
    QVERIFY(!row.findChild<QWidget*>(QStringLiteral("rowSubtitle")));
    QVERIFY(!row.findChild<QWidget*>(QStringLiteral("rowTrailing")));
    QVERIFY(!row.subtitle() && !row.trailing());
}

void TestAccountRow::disabledGreysTheWords() {
    AccountRow row(QStringLiteral("row"), {});
    row.setTitle(QStringLiteral("Mira Tan"));
    row.setTrailing(QStringLiteral("Choose"), &AppColorsTheme::primary, AppFonts::text(12));
    row.setEnabled(false);
    QCOMPARE(row.trailing()->role(), ThemeColor(&AppColorsTheme::textDisabled));
    QCOMPARE(row.title()->color(), ThemeColor(&AppColorsTheme::textDisabled));
    row.setEnabled(true);
    QCOMPARE(row.trailing()->role(), ThemeColor(&AppColorsTheme::primary));
    QCOMPARE(row.title()->color(), ThemeColor(&AppColorsTheme::textPrimary));
}

KELVANE_TEST_MAIN(TestAccountRow)
#include "test_account_row.moc"
