// ctest-label: widget
// A tile's name is laid out once and drawn again from that layout: what a kept layout draws must be
// what a fresh delegate draws for the same name and size, after other names, sizes and searches. A
// tile at rest is made of kept parts (its face, its bottom row): it must be the tile drawn from
// scratch, pixel for pixel, in every look, and so must one made ahead on the worker.

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "features/pos/menu/model/menu_grid_model.h"
#include "features/pos/sell/menu_tile.h"

#include "support/test_main.h"
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <QtTest>

#include <cmath>

namespace {

MenuItem itemNamed(const QString& name) {
    MenuItem::Fields f;
    f.id = name;
    f.name = name;
    f.price = 120;
    return MenuItem(std::move(f));
}

MenuItem withOptions(const QString& name) {
    MenuItem::Fields f;
    f.id = name;
    f.name = name;
    f.variants = {MenuVariant{QStringLiteral("v1"), QStringLiteral("Tikka half"), 150, {}},
                  MenuVariant{QStringLiteral("v2"), QStringLiteral("Tikka full"), 260, {}}};
    f.modifiers = {MenuModifier{QStringLiteral("m1"), QStringLiteral("Extra tikka sauce"), 30}};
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

// The tile of `row` as the grid paints it at rest (ratio: device pixels per pixel), or, with `afresh`,
// drawn from scratch: a moved painter takes the path that draws every part, moved by whole device
// pixels so that the tile lands on the same pixel grid.
QImage tileAsPainted(MenuTileDelegate& delegate, const MenuGridModel& model, int row, QSize cell, qreal ratio,
                     bool hovered, QWidget* look, bool afresh) {
    delegate.setTileSize(cell);
    int shift = afresh ? 1 : 0;
    while (shift * ratio != std::floor(shift * ratio))
        ++shift;
    QImage image((QSizeF(cell.width() + shift, cell.height()) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(AppColorsContext::colors(look).background);
    QPainter painter(&image);
    painter.translate(shift, 0);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), cell);
    option.widget = look;
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    delegate.paint(&painter, option, model.index(row));
    painter.end();
    QImage tile = image.copy(QRect(QPoint(int(shift * ratio), 0), (QSizeF(cell) * ratio).toSize()));
    tile.setDevicePixelRatio(1);
    return tile;
}

} // namespace

class TestMenuTile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }
    void keptLayoutDrawsWhatAFreshOneDraws_data();
    void keptLayoutDrawsWhatAFreshOneDraws();
    void aTileFromKeptPartsIsTheTileDrawnAfresh_data();
    void aTileFromKeptPartsIsTheTileDrawnAfresh();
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

void TestMenuTile::aTileFromKeptPartsIsTheTileDrawnAfresh_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Brightness>("brightness");

    const QSize cell(176, 142);
    QTest::newRow("long name on three lines") << 0 << cell << QString() << false << 1.0 << QString()
                                              << Brightness::light;
    QTest::newRow("short name") << 1 << cell << QString() << false << 1.0 << QString() << Brightness::light;
    QTest::newRow("one word wider than the tile") << 2 << QSize(120, 110) << QString() << false << 1.0
                                                  << QString() << Brightness::light;
    QTest::newRow("descenders above the price") << 3 << cell << QString() << false << 1.0 << QString()
                                                << Brightness::light;
    QTest::newRow("options mark") << 4 << cell << QString() << false << 1.0 << QString() << Brightness::light;
    QTest::newRow("badge of a search") << 4 << cell << QStringLiteral("tikka") << false << 1.0 << QString()
                                       << Brightness::light;
    QTest::newRow("hovered, with its badge") << 4 << cell << QStringLiteral("tikka") << true << 1.0
                                             << QString() << Brightness::light;
    QTest::newRow("price cut in a narrow tile") << 4 << QSize(70, 110) << QString() << false << 1.0
                                                << QString() << Brightness::light;
    QTest::newRow("twice the pixels") << 4 << cell << QStringLiteral("tikka") << false << 2.0 << QString()
                                      << Brightness::light;
    QTest::newRow("a pixel and a quarter") << 4 << cell << QStringLiteral("tikka") << false << 1.25
                                           << QString() << Brightness::light;
    QTest::newRow("dark") << 4 << cell << QStringLiteral("tikka") << false << 1.0 << QString()
                          << Brightness::dark;
    QTest::newRow("violet, hovered") << 0 << cell << QString() << true << 1.0 << QStringLiteral("violet")
                                     << Brightness::dark;
}

void TestMenuTile::aTileFromKeptPartsIsTheTileDrawnAfresh() {
    QFETCH(int, row);
    QFETCH(QSize, cell);
    QFETCH(QString, search);
    QFETCH(bool, hovered);
    QFETCH(qreal, ratio);
    QFETCH(QString, scheme);
    QFETCH(Brightness, brightness);

    QWidget look;
    auto* scope = new AppThemeScope(&look);
    scope->setTheme(AppTheme::fromScheme(resolvedScheme(scheme, brightness), brightness),
                    AppThemeScope::Change::immediate);

    MenuGridModel model;
    model.setItems({itemNamed(kLong), itemNamed(kShort), itemNamed(kOneWord),
                    itemNamed(QStringLiteral("Spaghetti, gnocchi, pappardelle and polpette, piping hot")),
                    withOptions(QStringLiteral("Paneer tikka"))});
    model.setCurrency(QStringLiteral("EUR"));
    model.setSearch(search);

    // Other tiles first, so the face and bottom rows come from the kept ones.
    MenuTileDelegate delegate([](int) { return 1.0; });
    for (int r = 0; r < model.rowCount(); ++r) {
        for (const bool hover : {false, true})
            tileAsPainted(delegate, model, r, cell, ratio, hover, &look, false);
    }
    MenuTileDelegate firstTime([](int) { return 1.0; });
    const QImage made = tileAsPainted(firstTime, model, row, cell, ratio, hovered, &look, false);
    const QImage kept = tileAsPainted(delegate, model, row, cell, ratio, hovered, &look, false);
    const QImage afresh = tileAsPainted(delegate, model, row, cell, ratio, hovered, &look, true);
    QCOMPARE(made, afresh);
    QCOMPARE(kept, afresh);

    // Made ahead on the worker, then shown: the very same picture. Only tiles at rest on whole device
    // pixels are made of kept parts, and so ahead.
    if (hovered || ratio != std::floor(ratio))
        return;
    MenuTileDelegate ahead([](int) { return 1.0; });
    const int other = (row + 1) % model.rowCount();
    tileAsPainted(ahead, model, other, cell, ratio, false, &look, false); // the look comes from a paint
    QSignalSpy madeAhead(&ahead, &MenuTileDelegate::aheadMade);
    ahead.makeAhead({{model.itemAt(row), tileBadgeText(model.itemAt(row), search)},
                     {model.itemAt(other), tileBadgeText(model.itemAt(other), search)}},
                    model.currency());
    QVERIFY(madeAhead.wait());
    QCOMPARE(ahead.tilesWaiting(), 1); // the other one was kept already
    const QImage shown = tileAsPainted(ahead, model, row, cell, ratio, false, &look, false);
    QCOMPARE(ahead.tilesWaiting(), 0);
    QCOMPARE(shown, afresh);
}

KELVANE_TEST_MAIN(TestMenuTile)
#include "test_menu_tile.moc"
