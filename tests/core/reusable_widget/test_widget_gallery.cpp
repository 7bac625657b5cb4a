// ctest-label: widget
// The shared parts side by side under each scheme, for a look by eye before a change lands: a PNG of
// every gallery goes to KELVANE_GALLERY_DIR (default: "gallery" beside the test executable).
#include "core/reusable_widget/account_row.h"
#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/key_capture.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/progress_track.h"
#include "core/reusable_widget/recent_pulse_dot.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/stepper.h"
#include "core/reusable_widget/tap_scale.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include "support/test_main.h"
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace std::chrono_literals;


namespace {

// Builds one window full of the shared widgets under a given theme, stops their animations at
// chosen moments and saves a picture of it. The small builders return widgets without a parent,
// which a layout later takes over; Gallery puts them together and keeps pointers to the parts the
// test drives. For each scheme the test waits for the window, sets scroll offset, figures, focus
// and a tap, holds the animations, then grabs the window. Two pixels are compared with the theme's
// colors.
QLabel* text(const QString& words, const char* role = nullptr, int px = 14) {
    auto* label = new QLabel(words);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::text(px));
    if (role)
        label->setProperty(kTextRoleProperty, QString::fromLatin1(role));
    return label;
}

// Lines the parts up from the left; the stretch at the end takes the spare width. Adding them to
// the layout makes the new box their parent, and the box in turn needs a place in a layout of the
// caller.
QWidget* row(std::initializer_list<QWidget*> parts) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* part : parts)
        layout->addWidget(part);
    layout->addStretch();
    return box;
}

QPushButton* button(const QString& label, ButtonVariant variant) {
    auto* pushButton = new QPushButton(label);
    setButtonVariant(pushButton, variant);
    return pushButton;
}

// A panel on the theme's background, as a screen would be.
class Panel : public QWidget {
protected:
    // Fills the whole panel with the background of the theme in force for this widget. The test
    // reads pixel (5, 5) to check it.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppColorsContext::colors(this).background);
    }
};

// The pointers lead into the widget tree under window, which owns the parts, so they are valid as
// long as the Gallery lives. They are the parts the test has to scroll, click, focus or give a new
// value after the window is up.
struct Gallery {
    Panel window;
    ScrollHints* hints = nullptr;
    QWidget* tile = nullptr;
    AnimatedMoney* money = nullptr;
    std::vector<AnimatedMoney*> rollFrames;
    DialogButton* focusedButton = nullptr;

    explicit Gallery(const AppThemeData& theme) {
        auto* scope = new AppThemeScope(&window);
        scope->setTheme(theme);
        window.resize(720, 1080);
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(14);

        // The theme's key is both the heading in the picture and the name of the PNG, so a saved
        // file can be matched to its scheme.
        auto* title = text(theme.key, "title");
        grid->addWidget(title, 0, 0, 1, 2);

        auto* chips = row({new AppChip("All areas", {}, true, {.fontSize = 12.5, .padding = {14, 8, 14, 8}}),
                           new AppChip("Terrace", {}, false, {.fontSize = 12.5, .padding = {14, 8, 14, 8}})});
        auto* busy = new AppChip("Busy 3", {}, false, {.fontSize = 12, .padding = {12, 7, 12, 7}});
        busy->setIconName("circle", &AppColorsTheme::error);
        // row() always makes a QHBoxLayout, which the cast relies on. Index 2 is the place after
        // the two chips and before the stretch, so the third chip stays with them on the left.
        static_cast<QHBoxLayout*>(chips->layout())->insertWidget(2, busy);
        grid->addWidget(chips, 1, 0);
        grid->addWidget(row({new QtyChip("1", {}), new QtyChip("2", {}, true), new QtyChip("All 3", {})}), 2,
                        0);

        // initTestCase() pins AppClock to 12:00:00, so the first dot's time is 11:59:55 in every
        // run. The second dot is given no time.
        auto* dots =
            row({new RecentPulseDot(&AppColorsTheme::error, AppClock::now().addSecs(-5)),
                 text("Table 4, busy", "secondary", 13), new RecentPulseDot(&AppColorsTheme::success),
                 text("Table 5, free", "secondary", 13)});
        grid->addWidget(dots, 3, 0);

        auto* tileText = new QWidget;
        auto* tileLayout = new QVBoxLayout(tileText);
        tileLayout->setContentsMargins(12, 12, 12, 12);
        tileLayout->addWidget(text("Masala dosa", nullptr, 15));
        tileLayout->addStretch();
        tileLayout->addWidget(text("USD 4.50", "secondary", 13));
        // The tile has no action to call; the test clicks it only to start the pulse.
        auto* tapTile = new TapScale(tileText, {});
        tapTile->setBorder(ThemeColor(&AppColorsTheme::border));
        tapTile->setFixedSize(176, 146);
        tile = tapTile;
        grid->addWidget(tapTile, 4, 0);

        // The 700 ms given here is also the time at which the test holds this figure.
        money = new AnimatedMoney(1234.5, "USD", 700ms);
        money->setFont(AppFonts::text(22, QFont::ExtraBold));
        grid->addWidget(row({text("Subtotal", nullptr, 15), money}), 5, 0);

        // One roll from 999.00 to 1,000.00, held at five points of its way.
        auto* frames = new QWidget;
        auto* frameLayout = new QHBoxLayout(frames);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        // The frames all start at 999. The test later sets each to 1000 and stops frame i at i *
        // 40 ms of its 400, that is at 0, 40, 80, 120 and 160.
        for (int i = 0; i < 5; ++i) {
            auto* frame = new AnimatedMoney(999, QString(), 400ms);
            frame->setFont(AppFonts::text(18, QFont::Bold));
            rollFrames.push_back(frame);
            frameLayout->addWidget(frame);
        }
        frameLayout->addStretch();
        grid->addWidget(frames, 8, 0, 1, 2);

        grid->addWidget(row({button("Save", ButtonVariant::filled), button("Cancel", ButtonVariant::text),
                             button("Remove note", ButtonVariant::outlined),
                             button("Print this bill", ButtonVariant::tonal)}),
                        6, 0, 1, 2);

        auto* fields = new QWidget;
        auto* fieldLayout = new QVBoxLayout(fields);
        fieldLayout->setContentsMargins(0, 0, 0, 0);
        fieldLayout->addWidget(text("Note", "fieldLabel"));
        auto* note = new QLineEdit;
        note->setPlaceholderText("No onions");
        fieldLayout->addWidget(note);
        auto* bad = new QLineEdit("12.345");
        bad->setProperty(kErrorProperty, true);
        fieldLayout->addWidget(bad);
        fieldLayout->addWidget(text("At most two decimals", "error"));
        grid->addWidget(fields, 7, 0);

        auto* list = new QScrollArea;
        list->setWidgetResizable(true);
        // A hidden scroll bar still keeps its range and value, and the test scrolls through it.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* lines = new QWidget;
        auto* lineLayout = new QVBoxLayout(lines);
        for (int i = 1; i <= 14; ++i)
            lineLayout->addWidget(text(QStringLiteral("Bill line %1").arg(i)));
        list->setWidget(lines);
        hints = new ScrollHints(list);
        // The fixed height has to stay below what the 14 lines need. Otherwise there is nothing to
        // scroll, and the test's wait for canScrollDown() runs out.
        hints->setFixedSize(220, 300);
        auto* pad = new KeyCapture({.onKey = {}, .onEnter = {}, .onEscape = {}, .integerOnly = false}, hints);
        // Takes the right column beside grid rows 1 to 5, from the chips down to the subtotal. Of
        // the rows below, all but the fields in row 7 span both columns.
        grid->addWidget(pad, 1, 1, 5, 1, Qt::AlignTop);

        // The dialog buttons in every style, one disabled and one reached with Tab (its focus ring).
        auto* save = new DialogButton("Save", {}, DialogButtonStyle::filled);
        auto* close = new DialogButton("Close", {}, DialogButtonStyle::danger);
        auto* keep = new DialogButton("Keep working", {}, DialogButtonStyle::outlined);
        auto* remove =
            new DialogButton("Remove note", {}, DialogButtonStyle::text, ThemeColor(&AppColorsTheme::error));
        auto* off = new DialogButton("Next", {}, DialogButtonStyle::filled);
        off->setEnabled(false);
        // Kept in a member because focus can be given only after the window is shown; the test
        // sets it with the Tab reason.
        focusedButton = new DialogButton("Cancel", {}, DialogButtonStyle::text,
                                         ThemeColor(&AppColorsTheme::textSecondary));
        grid->addWidget(row({save, close, keep, remove, off, focusedButton}), 9, 0, 1, 2);

        // Plain labels in their roles, and a note clamped to two lines.
        auto* words = new QWidget;
        auto* wordLayout = new QVBoxLayout(words);
        wordLayout->setContentsMargins(0, 0, 0, 0);
        wordLayout->setSpacing(Metrics::Space::xs);
        wordLayout->addWidget(new PlainLabel("billTitle", "Current bill", AppFonts::text(16, QFont::Bold)));
        wordLayout->addWidget(new PlainLabel("billCount", "4 items", AppFonts::text(Metrics::TextSize::small),
                                             &AppColorsTheme::textSecondary));
        wordLayout->addWidget(new PlainLabel("lockError", "Wrong PIN. Try again.",
                                             Metrics::font(Metrics::Text::message), &AppColorsTheme::error));
        auto* clamped = new ClampedText(AppFonts::text(Metrics::TextSize::small), 2);
        // The text brings a line break of its own, so the clamp has to count that break as well as
        // the wrapping at 260 pixels.
        clamped->setText(
            "Guest has a nut allergy\nNo onion, no garlic, extra lemon on the side and the sauce apart");
        clamped->setFixedWidth(260);
        wordLayout->addWidget(clamped);
        grid->addWidget(words, 10, 0, 1, 2);

        // The push buttons that take a look of their own from the theme's sheet, a keypad key and the
        // sign-in's button among them.
        grid->addWidget(row({button("Reject", ButtonVariant::dangerOutlined),
                             button("Remove", ButtonVariant::danger), button("Discard", ButtonVariant::quiet),
                             button("Sign in", ButtonVariant::prominent), button("7", ButtonVariant::key)}),
                        11, 0, 1, 2);

        // A cashier's row over a divider, a stepper and a half-filled track.
        auto* people = new QWidget;
        auto* peopleLayout = new QVBoxLayout(people);
        peopleLayout->setContentsMargins(0, 0, 0, 0);
        auto* account = new AccountRow("galleryAccount", {});
        account->setInitials("MO");
        account->setTitle("Mara Olsen");
        account->setSubtitle("Cashier");
        account->setFixedWidth(320);
        peopleLayout->addWidget(account);
        peopleLayout->addWidget(new Divider(Qt::Horizontal));
        // The braces fill Look and Names by position, so a change in the order of their fields
        // changes the meaning here. The callback ignores requests, so the shown value is the one
        // set below.
        auto* stepper =
            new Stepper({QSize(44, 44), ButtonVariant::tonal, AppFonts::icons(Metrics::IconSize::body), 40,
                         AppFonts::text(Metrics::TextSize::large, QFont::Bold)},
                        {"galleryMinus", "galleryValue", "galleryPlus"}, [](int) {});
        stepper->setValue(2);
        auto* track = new ProgressTrack;
        track->setFixedSize(200, 4);
        // Half of the 200 pixel track is 100 pixels.
        track->showFraction(0.5);
        peopleLayout->addWidget(row({stepper, track}));
        grid->addWidget(people, 12, 0, 1, 2);

        window.show();
    }
};

} // namespace

class TestWidgetGallery : public QObject {
    Q_OBJECT

private slots:
    // Runs before the data function and the first gallery, so fonts and time are in place when the
    // widgets are built. Without the fixed time, a dot's age would depend on the moment it is
    // drawn.
    void initTestCase() {
        AppFonts::load();
        AppClock::setForTest(QDateTime(QDate(2024, 5, 17), QTime(12, 0)));
    }
    // The clock was pinned through a static call and would otherwise stay pinned after these
    // tests.
    void cleanupTestCase() { AppClock::reset(); }

    void rendersUnderEveryScheme_data();
    void rendersUnderEveryScheme();
};

void TestWidgetGallery::rendersUnderEveryScheme_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<Brightness>("brightness");
    // Each brightness brings its own list of schemes, and each scheme in it becomes one data row,
    // so a new scheme gets a picture without a change here. The row carries the id, from which the
    // test looks the scheme up again.
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        for (const AppColorScheme* scheme : colorSchemesFor(brightness))
            QTest::newRow(qPrintable(AppTheme::cacheKey(*scheme, brightness))) << scheme->id << brightness;
    }
}

void TestWidgetGallery::rendersUnderEveryScheme() {
    QFETCH(QString, id);
    QFETCH(Brightness, brightness);
    const AppThemeData& theme = AppTheme::fromScheme(resolvedScheme(id, brightness), brightness);
    Gallery gallery(theme);
    QVERIFY(QTest::qWaitForWindowExposed(&gallery.window));
    // The scroll range is known only after the layout has run, so this waits for it before the
    // offset is set.
    QTRY_VERIFY(gallery.hints->canScrollDown());
    gallery.hints->view()->verticalScrollBar()->setValue(60); // both hints up
    QVERIFY(gallery.hints->canScrollUp());

    // Every moving part held at a point of its way, so the picture shows them in between.
    const auto holdAt = [](QObject* owner, int ms) {
        // Finds the animations at any depth below the owner, but only those that exist by now, so
        // whatever starts one has to come before this call. Each is paused first, so that the
        // event loop cannot carry it on; setting the time then applies the matching value at once.
        for (QVariantAnimation* animation : owner->findChildren<QVariantAnimation*>()) {
            animation->pause();
            animation->setCurrentTime(ms);
        }
    };
    holdAt(gallery.hints, ScrollHints::kFadeMs); // the hints fully faded in
    gallery.money->setValue(98765.4);
    // 700 ms is the full length of this roll, so the picture shows the new amount at rest.
    holdAt(gallery.money, 700);
    for (size_t i = 0; i < gallery.rollFrames.size(); ++i) {
        gallery.rollFrames[i]->setValue(1000);
        holdAt(gallery.rollFrames[i], int(i) * 40); // the ease-out covers most of the way early
    }
    for (QWidget* dot : gallery.window.findChildren<RecentPulseDot*>())
        holdAt(dot, 400);
    gallery.focusedButton->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(gallery.tile, Qt::LeftButton);
    // 110 ms is the middle of the 220 ms pulse, where the tile is smallest, at 95 % of its size.
    holdAt(gallery.tile, 110);
    QCoreApplication::processEvents(); // lay out the figures at their new sizes

    const QImage shot = gallery.window.grab().toImage();
    QCOMPARE(shot.pixelColor(5, 5), theme.colors.background);
    // At 95 % the 146 pixel high tile loses 7.3 pixels in height, so a point 12 pixels below its
    // unscaled top edge still falls on the tile's surface.
    const QPoint tileCorner = gallery.tile->mapTo(&gallery.window, QPoint(gallery.tile->width() / 2, 12));
    QCOMPARE(shot.pixelColor(tileCorner), theme.colors.surface);

    QString folder = qEnvironmentVariable("KELVANE_GALLERY_DIR");
    // A variable that is unset and one that is set but empty both lead to the default folder.
    if (folder.isEmpty())
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gallery"));
    // Creates missing parent folders too and accepts one that is already there. If the folder
    // cannot be made, the save below fails and the test with it. A later run writes over the same
    // file names.
    QDir().mkpath(folder);
    QVERIFY(shot.save(QDir(folder).filePath(theme.key + QStringLiteral(".png"))));
}

KELVANE_TEST_MAIN(TestWidgetGallery)
#include "test_widget_gallery.moc"
