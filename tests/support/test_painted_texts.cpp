// ctest-label: widget
// The reading of painted texts the screens tests check: the device paints what the screen shows, each
// text comes with its pen and what lies behind it, a text painted over or clipped away is not
// counted, a faded part is seen as faded, and the items of a view whose delegate draws them as kept
// pictures are read all the same.
#include "support/painted_texts.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "support/test_main.h"

namespace {

// A part that paints itself: whatever its function draws.
class Painted : public QWidget {
public:
    explicit Painted(std::function<void(QPainter&, QWidget*)> paint, QWidget* parent = nullptr)
        : QWidget(parent), m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_paint(painter, this);
    }

private:
    std::function<void(QPainter&, QWidget*)> m_paint;
};

// An item drawn once into a picture and copied from then on, as the menu tiles are; drawn afresh only
// where the picture would not fit the painter.
class KeptItems : public QStyledItemDelegate {
public:
    bool drawNothing = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (drawNothing)
            return;
        if (painter->transform().isIdentity()) {
            QPixmap kept(option.rect.size());
            kept.fill(QColor(0x20, 0x40, 0x80));
            QPainter onto(&kept);
            draw(onto, QRect(QPoint(), option.rect.size()), index);
            onto.end();
            painter->drawPixmap(option.rect.topLeft(), kept);
            return;
        }
        painter->fillRect(option.rect, QColor(0x20, 0x40, 0x80));
        draw(*painter, option.rect, index);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 40}; }

private:
    static void draw(QPainter& painter, const QRect& area, const QModelIndex& index) {
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.setFont(AppFonts::text(14));
        painter.drawText(area, Qt::AlignCenter, index.data().toString());
    }
};

const painted::PaintedText* named(const QList<painted::PaintedText>& texts, const QString& text) {
    for (const painted::PaintedText& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

QRgb commonest(const painted::PaintedText& t) {
    QRgb most = 0;
    int count = -1;
    for (auto it = t.behind.cbegin(); it != t.behind.cend(); ++it)
        if (it.value() > count) {
            count = it.value();
            most = it.key();
        }
    return most;
}

} // namespace

class TestPaintedTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    // Its pen, its size, its place and the fill it stands on, as the part drew them.
    void aTextWithItsPenAndItsGround() {
        QWidget root;
        root.resize(400, 200);
        auto* part = new Painted(
            [](QPainter& p, QWidget* w) {
                p.fillRect(w->rect(), QColor(0xFF, 0xF0, 0xC0));
                p.setFont(AppFonts::text(18));
                p.setPen(QColor(0x80, 0x60, 0x00));
                p.drawText(QRect(10, 10, 200, 40), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Preparing"));
                p.setOpacity(0.5);
                p.drawText(QRect(10, 60, 200, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("faded"));
            },
            &root);
        part->setGeometry(50, 20, 300, 150);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        const QList<painted::PaintedText> texts = painted::paintedTexts(&root);
        const painted::PaintedText* preparing = named(texts, QStringLiteral("Preparing"));
        QVERIFY(preparing);
        QCOMPARE(preparing->widget.data(), part);
        QCOMPARE(preparing->ink, QColor(0x80, 0x60, 0x00));
        QCOMPARE(preparing->pixels, 18.0);
        QVERIFY(QRect(60, 30, 200, 40).contains(preparing->box.center()));
        QVERIFY(preparing->glyphPixels > 20);
        QCOMPARE(preparing->coveredPixels, 0);
        QCOMPARE(commonest(*preparing), qRgb(0xFF, 0xF0, 0xC0));
        QCOMPARE(preparing->behind.size(), 1);
        const painted::PaintedText* faded = named(texts, QStringLiteral("faded"));
        QVERIFY(faded);
        QCOMPARE(faded->ink.alpha(), 128);
    }

    // What the device paints is what the screen shows: a themed form with a scroll area, fields,
    // buttons and a list, held against its own picture.
    void theDevicePaintsWhatTheScreenShows_data() {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::light;
        QTest::newRow("dark") << Brightness::dark;
    }
    void theDevicePaintsWhatTheScreenShows() {
        QFETCH(Brightness, brightness);
        QWidget root;
        root.resize(520, 420);
        AppThemeScope scope(&root);
        scope.setTheme(AppTheme::fromScheme(resolvedScheme(QString(), brightness), brightness),
                       AppThemeScope::Change::immediate);
        auto* column = new QVBoxLayout(&root);
        auto* scroll = new QScrollArea;
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        for (int i = 0; i < 12; ++i)
            rows->addWidget(new QLabel(QStringLiteral("Line %1 of the bill").arg(i)));
        scroll->setWidget(body);
        column->addWidget(scroll, 1);
        auto* field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Staff username"));
        column->addWidget(field);
        column->addWidget(new QPlainTextEdit(QStringLiteral("No onions")));
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("Chicken Momo"), QStringLiteral("Garlic Naan")});
        column->addWidget(list);
        auto* save = new QPushButton(QStringLiteral("Save"));
        setButtonVariant(save, ButtonVariant::filled);
        column->addWidget(save);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        QImage seen;
        painted::paintedTexts(&root, &seen);
        const QImage shown = root.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(seen.size(), shown.size());
        int differ = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = seen.pixel(x, y);
                const QRgb b = shown.pixel(x, y);
                if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))}) > 48)
                    ++differ;
            }
        QVERIFY2(differ * 200 < shown.width() * shown.height(),
                 qPrintable(QStringLiteral("%1 pixels differ").arg(differ)));
    }

    // A sibling drawn over a text hides it; a text outside its painter's clip shows nothing.
    void aTextPaintedOverOrClippedAwayIsNotSeen() {
        QWidget root;
        root.resize(400, 200);
        auto* below = new Painted(
            [](QPainter& p, QWidget*) {
                p.setFont(AppFonts::text(16));
                p.setPen(Qt::black);
                p.drawText(QRect(0, 0, 300, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("under"));
                p.setClipRect(QRect(0, 50, 300, 40));
                p.drawText(QRect(0, 100, 300, 40), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("clipped"));
            },
            &root);
        auto* cover = new Painted([](QPainter& p, QWidget* w) { p.fillRect(w->rect(), Qt::white); }, &root);
        below->setGeometry(0, 0, 400, 200);
        cover->setGeometry(0, 0, 400, 45);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        const QList<painted::PaintedText> texts = painted::paintedTexts(&root);
        const painted::PaintedText* under = named(texts, QStringLiteral("under"));
        QVERIFY(under);
        QVERIFY(under->glyphPixels > 0);
        QCOMPARE(under->coveredPixels, under->glyphPixels);
        const painted::PaintedText* clipped = named(texts, QStringLiteral("clipped"));
        QVERIFY(!clipped || clipped->glyphPixels == 0);
    }

    // A part under a fade at rest is read as it shows; one faded out shows nothing.
    void aFadeAtRestIsSetAside_data() {
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<bool>("read");
        QTest::newRow("at rest") << 1.0 << true;
        QTest::newRow("faded out") << 0.0 << false;
    }
    void aFadeAtRestIsSetAside() {
        QFETCH(qreal, opacity);
        QFETCH(bool, read);
        QWidget root;
        root.resize(300, 100);
        auto* part = new Painted(
            [](QPainter& p, QWidget* w) {
                p.setFont(AppFonts::text(16));
                p.setPen(Qt::black);
                p.drawText(w->rect(), Qt::AlignCenter, QStringLiteral("Wrong PIN"));
            },
            &root);
        part->setGeometry(0, 0, 300, 100);
        auto* fade = new QGraphicsOpacityEffect(part);
        fade->setOpacity(opacity);
        part->setGraphicsEffect(fade);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        const QList<painted::PaintedText> texts = painted::paintedTexts(&root);
        const painted::PaintedText* text = named(texts, QStringLiteral("Wrong PIN"));
        QCOMPARE(text != nullptr && text->glyphPixels > 0, read);
        QVERIFY(fade->isEnabled());
    }

    // The items of a view drawn as kept pictures are painted once more through their delegate and
    // read on their own fill; an item that paints no text at all comes back unread.
    void keptItemPicturesAreReadThroughTheirDelegate_data() {
        QTest::addColumn<bool>("drawNothing");
        QTest::newRow("kept pictures") << false;
        QTest::newRow("nothing drawn") << true;
    }
    void keptItemPicturesAreReadThroughTheirDelegate() {
        QFETCH(bool, drawNothing);
        QWidget root;
        root.resize(300, 300);
        auto* list = new QListWidget(&root);
        list->setGeometry(10, 10, 240, 200);
        auto* delegate = new KeptItems;
        delegate->drawNothing = drawNothing;
        list->setItemDelegate(delegate);
        list->addItems({QStringLiteral("Chicken Momo"), QStringLiteral("Garlic Naan")});
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        const QList<painted::PaintedText> texts = painted::paintedTexts(&root);
        for (const QString& name : {QStringLiteral("Chicken Momo"), QStringLiteral("Garlic Naan")}) {
            const painted::PaintedText* text = named(texts, name);
            QVERIFY2(text, qPrintable(name));
            QCOMPARE(text->unread, drawNothing);
            QCOMPARE(text->widget.data(), list->viewport());
            if (drawNothing)
                continue;
            QCOMPARE(text->ink, QColor(0xC0, 0xC0, 0xC0));
            QVERIFY(text->glyphPixels > 20);
            QCOMPARE(text->coveredPixels, 0);
            QCOMPARE(commonest(*text), qRgb(0x20, 0x40, 0x80));
        }
    }
};

KELVANE_TEST_MAIN(TestPaintedTexts)
#include "test_painted_texts.moc"
