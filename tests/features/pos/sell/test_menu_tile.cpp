// ctest-label: widget
// A tile's name is laid out once and drawn again from that layout: what a kept layout draws must be
// what a fresh delegate draws for the same name and size, after other names, sizes and searches.

#include "core/theme/app_fonts.h"
#include "features/pos/menu/model/menu_grid_model.h"
#include "features/pos/sell/menu_tile.h"

#include "support/test_main.h"
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {

MenuItem itemNamed(const QString& name) {
    MenuItem::Fields f;
    f.id = name;
    f.name = name;
    f.price = 120;
    return MenuItem(std::move(f));
}

const QString kLong = QStringLiteral("Paneer tikka masala with butter naan, jeera rice and a side of raita");
const QString kShort = QStringLiteral("Momo");
const QString kOneWord = QStringLiteral("Supercalifragilisticexpialidociousplatter");

QImage paintTile(MenuTileDelegate& delegate, const MenuGridModel& model, int row, QSize cell) {
    delegate.setTileSize(cell);
    QImage image(cell, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), cell);
    delegate.paint(&painter, option, model.index(row));
    return image;
}

} // namespace

class TestMenuTile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }
    void keptLayoutDrawsWhatAFreshOneDraws_data();
    void keptLayoutDrawsWhatAFreshOneDraws();
};

void TestMenuTile::keptLayoutDrawsWhatAFreshOneDraws_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("currency");

    QTest::newRow("long name, cut with an ellipsis") << 0 << QSize(170, 148) << QString() << QString();
    QTest::newRow("long name in a wider tile") << 0 << QSize(260, 200) << QString() << QString();
    QTest::newRow("long name in a low tile: one line") << 0 << QSize(170, 70) << QString() << QString();
    QTest::newRow("short name") << 1 << QSize(170, 148) << QString() << QString();
    QTest::newRow("one word wider than the tile") << 2 << QSize(120, 110) << QString() << QString();
    QTest::newRow("during a search") << 0 << QSize(170, 148) << QStringLiteral("tikka") << QString();
    QTest::newRow("price in another currency") << 1 << QSize(170, 148) << QString() << QStringLiteral("EUR");
    QTest::newRow("price cut in a narrow tile") << 1 << QSize(60, 110) << QString() << QStringLiteral("EUR");
}

void TestMenuTile::keptLayoutDrawsWhatAFreshOneDraws() {
    QFETCH(int, row);
    QFETCH(QSize, cell);
    QFETCH(QString, search);
    QFETCH(QString, currency);

    MenuGridModel model;
    model.setItems({itemNamed(kLong), itemNamed(kShort), itemNamed(kOneWord)});
    model.setSearch(search);

    // One delegate has painted every name and price at other sizes first (in the first currency),
    // and this one once already.
    MenuTileDelegate kept([](int) { return 1.0; });
    for (const QSize other :
         {QSize(170, 148), QSize(260, 200), QSize(170, 70), QSize(120, 110), QSize(60, 110)}) {
        for (int r = 0; r < model.rowCount(); ++r)
            paintTile(kept, model, r, other);
    }
    model.setCurrency(currency);
    paintTile(kept, model, row, cell);
    const QImage again = paintTile(kept, model, row, cell);

    MenuTileDelegate fresh([](int) { return 1.0; });
    const QImage first = paintTile(fresh, model, row, cell);
    QCOMPARE(again, first);
}

KELVANE_TEST_MAIN(TestMenuTile)
#include "test_menu_tile.moc"
