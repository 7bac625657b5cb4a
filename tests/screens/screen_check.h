#pragma once
// What every screens test shares: the looks each picture is taken in, how a screen is brought to rest,
// and the check that every text shown reads against what is painted behind it.
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "support/painted_texts.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QStyleHints>
#include <QTest>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

namespace screens {

// The default scheme and one other (violet keeps white legible on its light accent and has a tinted
// dark set), each in light and dark.
inline void addLooks() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("light") << QString() << Brightness::light;
    QTest::newRow("dark") << QString() << Brightness::dark;
    QTest::newRow("violet-light") << QStringLiteral("violet") << Brightness::light;
    QTest::newRow("violet-dark") << QStringLiteral("violet") << Brightness::dark;
}

inline const AppThemeData& themeFor(const QString& scheme, Brightness brightness) {
    return AppTheme::fromScheme(resolvedScheme(scheme, brightness), brightness);
}

// The look of the current data row, put on `host` at once.
// Each font places its glyphs on a grid of fractions of a pixel that it works out from the first
// glyphs it draws, and the font cache drops fonts nobody holds on a timer. Emptied before each scene
// (a font added and taken away again empties it), the fonts start from what this scene draws first,
// not from what an earlier scene drew or when the cache last let go of them.
inline void freshFonts() {
    QFile file(QStringLiteral(":/fonts/Inter-Regular.otf"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (const int id = QFontDatabase::addApplicationFontFromData(file.readAll()); id >= 0)
        QFontDatabase::removeApplicationFont(id);
}

inline void applyLook(QWidget* host) {
    // A caret that never blinks, so a focused field looks the same in every picture.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    freshFonts();
    const QString scheme = *static_cast<const QString*>(QTest::qData("scheme", qMetaTypeId<QString>()));
    const Brightness brightness =
        *static_cast<const Brightness*>(QTest::qData("brightness", qMetaTypeId<Brightness>()));
    AppThemeScope* scope = AppThemeScope::of(host);
    if (!scope || scope->host() != host)
        scope = new AppThemeScope(host);
    scope->setTheme(themeFor(scheme, brightness), AppThemeScope::Change::immediate);
}

// Every animation at its end (a looping one at its start), so the picture does not depend on timing.
inline void settle(QWidget* root) {
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
        for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
            if (animation->state() != QAbstractAnimation::Running)
                continue;
            animation->pause();
            const int total = animation->totalDuration();
            animation->setCurrentTime(total < 0 ? 0 : total);
        }
    }
    QCoreApplication::processEvents();
}

inline double luminance(QRgb rgb) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Large text (24 px and up) reads at 3:1, the rest needs 4.5:1.
inline double neededContrast(qreal pixels) {
    return pixels >= 24 ? 3.0 : 4.5;
}

struct Reading {
    QString widget;
    QString text;
    double ratio = 0;
    double needed = 0;
    QRgb ink = 0;    // as it comes out on what lies behind
    QRgb behind = 0; // the commonest colour behind the glyphs
};

// A see-through ink as it comes out on the ground.
inline QRgb over(const QColor& ink, QRgb ground) {
    const double a = ink.alphaF();
    const auto mix = [a](int i, int g) { return int(std::lround(g + (i - g) * a)); };
    return qRgb(mix(ink.red(), qRed(ground)), mix(ink.green(), qGreen(ground)),
                mix(ink.blue(), qBlue(ground)));
}

// How a painted text reads: against every pixel behind its glyphs, the ratio that 90 % of them reach
// (one colour behind it gives that colour's ratio; a photo, its darker or lighter tenth). None for a
// text nobody can see (clipped away, painted over or fully transparent), an icon, or a control that
// is switched off. An item whose painting showed no text at all reads as 0.
inline std::optional<Reading> readingOf(const painted::PaintedText& t) {
    // An item whose texts could not be read fails the check rather than passing unseen.
    if (t.unread) {
        Reading unread{painted::nameOf(t.widget), QStringLiteral("unread: ") + t.text.simplified().left(32)};
        unread.needed = neededContrast(t.pixels);
        return unread;
    }
    if (t.icon || t.ink.alpha() < 13 || (t.widget && !t.widget->isEnabled()))
        return std::nullopt;
    const int seen = t.glyphPixels - t.coveredPixels;
    if (seen <= 0 || seen * 2 < t.glyphPixels)
        return std::nullopt;
    QList<std::pair<double, int>> ratios;
    QRgb behind = 0;
    int most = -1;
    for (auto it = t.behind.cbegin(); it != t.behind.cend(); ++it) {
        ratios.append({contrast(over(t.ink, it.key()), it.key()), it.value()});
        if (it.value() > most || (it.value() == most && it.key() < behind)) {
            most = it.value();
            behind = it.key();
        }
    }
    std::sort(ratios.begin(), ratios.end());
    double ratio = ratios.isEmpty() ? 1.0 : ratios.last().first;
    int counted = 0;
    for (const auto& [r, pixels] : ratios) {
        counted += pixels;
        if (counted * 10 >= seen) {
            ratio = r;
            break;
        }
    }
    return Reading{painted::nameOf(t.widget), t.text.simplified().left(40), ratio,
                   neededContrast(t.pixels),  over(t.ink, behind),          behind};
}

// Every text shown on `root` as it paints, each with what it reads at.
inline QList<Reading> readings(QWidget* root) {
    QList<Reading> found;
    for (const painted::PaintedText& t : painted::paintedTexts(root))
        if (const std::optional<Reading> r = readingOf(t))
            found.append(*r);
    return found;
}

inline QString describe(const Reading& r) {
    return QStringLiteral("%1 \"%2\" %3:1 (%4 on %5)")
        .arg(r.widget, r.text)
        .arg(r.ratio, 0, 'f', 2)
        .arg(QColor(r.ink).name(), QColor(r.behind).name());
}

// The smallest tap area a finger can hit reliably.
inline constexpr int kTapSize = 44;

struct Target {
    QString name;
    QRect area; // in the root's pixels
};

// Every control a cashier can tap on `root` now (shown, switched on, not under a dialog's barrier) and
// the area that takes the tap, as the accessibility tree tells it: widgets, and the parts of painted
// widgets that answer a press.
inline QList<Target> tapTargets(QWidget* root) {
    QList<Target> found;
    const QRect shown = QRect(root->mapToGlobal(QPoint(0, 0)), root->size());
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        const QAccessible::State state = node->state();
        const QAccessibleActionInterface* actions = node->actionInterface();
        const QRect area = node->rect();
        if (!state.disabled && actions &&
            actions->actionNames().contains(QAccessibleActionInterface::pressAction()) &&
            area.intersects(shown)) {
            const QPoint centre = root->mapFromGlobal(area.center());
            QWidget* top = root->childAt(centre);
            auto* owner = qobject_cast<QWidget*>(node->object());
            for (QAccessibleInterface* up = node; !owner && up; up = up->parent())
                owner = qobject_cast<QWidget*>(up->object());
            const bool onTop =
                !top || !owner || top == owner || owner->isAncestorOf(top) || top->isAncestorOf(owner);
            if (onTop) {
                QString name = node->text(QAccessible::Name);
                if (name.isEmpty() && owner)
                    name = painted::nameOf(owner);
                found.append({name, QRect(area.topLeft() - shown.topLeft(), area.size())});
            }
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return found;
}

// Each shown `objectName` part that lets taps through to what holds it (a status pill in its row):
// the widget that takes them must be a finger's size. Gives every one that is not.
inline QStringList smallTapOwners(QWidget* root, const QString& objectName) {
    QStringList small;
    for (QWidget* part : root->findChildren<QWidget*>(objectName)) {
        if (!part->isVisible())
            continue;
        QWidget* owner = part;
        while (owner && owner->testAttribute(Qt::WA_TransparentForMouseEvents))
            owner = owner->parentWidget();
        if (!owner || owner == root)
            small << objectName + QStringLiteral(": nothing takes its taps");
        else if (owner->width() < kTapSize || owner->height() < kTapSize)
            small << QStringLiteral("%1 in %2: %3 x %4 px")
                         .arg(objectName, painted::nameOf(owner))
                         .arg(owner->width())
                         .arg(owner->height());
    }
    return small;
}

inline QString describe(const Target& t) {
    return QStringLiteral("\"%1\" %2 x %3 px").arg(t.name).arg(t.area.width()).arg(t.area.height());
}

// Every text's contrast, the closest to its threshold first, then every tap area, the smallest first,
// beside the picture for a reviewer.
inline bool writeReadings(const QString& file, QList<Reading> all, QList<Target> targets) {
    // Ties in a fixed order, so that the same screen always gives the same file.
    std::stable_sort(all.begin(), all.end(), [](const Reading& a, const Reading& b) {
        return std::tuple(a.ratio / a.needed, a.widget, a.text, a.ink, a.behind) <
               std::tuple(b.ratio / b.needed, b.widget, b.text, b.ink, b.behind);
    });
    const auto order = [](const Target& t) {
        return std::tuple(std::min(t.area.width(), t.area.height()), t.name, t.area.y(), t.area.x());
    };
    std::stable_sort(targets.begin(), targets.end(),
                     [&order](const Target& a, const Target& b) { return order(a) < order(b); });
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&out);
    for (const Reading& r : all)
        stream << describe(r) << " (needs " << r.needed << ")\n";
    stream << "\ntap areas:\n";
    for (const Target& t : targets)
        stream << describe(t) << "\n";
    return stream.status() == QTextStream::Ok;
}

// The folder the pictures go to: KELVANE_SCREENS_DIR when set, else the build's own folder for them.
inline QString picturesFolder() {
    QString folder = qEnvironmentVariable("KELVANE_SCREENS_DIR");
#ifdef KELVANE_SCREENS_DEFAULT_DIR
    if (folder.isEmpty())
        folder = QStringLiteral(KELVANE_SCREENS_DEFAULT_DIR);
#endif
    if (folder.isEmpty())
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screens"));
    return folder;
}

// The looks a picture is taken in, in the order the index shows them.
inline const QStringList& lookNames() {
    static const QStringList names{QStringLiteral("light"), QStringLiteral("dark"),
                                   QStringLiteral("violet-light"), QStringLiteral("violet-dark")};
    return names;
}

// The pictures this test program took, "<scene>-<look>" in the order it took them.
inline QStringList& picturesTaken() {
    static QStringList taken;
    return taken;
}

// index.html beside the pictures: each screen in a row, its looks side by side, each with its list of
// texts and tap areas folded under it. Each test class leaves the list of what it pictured beside them
// ("<class>.pictures"), and the page is made from every such list, so the last class to finish
// leaves the whole set and a picture left over from an older run does not show. Written to a side
// file and moved into place, so a reader never sees half a page.
inline bool writeIndex(const QString& testClass) {
    const QDir dir(picturesFolder());
    QSaveFile mine(dir.filePath(testClass + QStringLiteral(".pictures")));
    if (!QDir().mkpath(dir.path()) || !mine.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    mine.write(picturesTaken().join(u'\n').toUtf8() + '\n');
    if (!mine.commit())
        return false;

    QStringList scenes;                  // in the order they were taken, class by class
    QHash<QString, QStringList> looksOf; // scene -> its looks
    for (const QString& list : dir.entryList({QStringLiteral("*.pictures")}, QDir::Files, QDir::Name)) {
        QFile in(dir.filePath(list));
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& name : QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            for (const QString& look : lookNames()) {
                const QString tail = u'-' + look;
                if (!name.endsWith(tail) || name.endsWith(QStringLiteral("-violet") + tail))
                    continue;
                const QString scene = name.chopped(tail.size());
                if (!looksOf.contains(scene))
                    scenes.append(scene);
                looksOf[scene].append(look);
                break;
            }
        }
    }
    QString html;
    QTextStream page(&html);
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kelvane POS "
            "screens</title>\n"
            "<style>body{font-family:sans-serif;margin:16px}section{margin-bottom:28px}"
            ".looks{display:flex;gap:12px;align-items:flex-start}figure{margin:0;width:25%}"
            "figure img{width:100%;border:1px solid #999}figcaption{font-weight:bold}"
            "pre{font-size:11px;white-space:pre-wrap;max-height:320px;overflow:auto}</style></head><body>\n"
            "<h1>Kelvane POS screens</h1>\n<p>"
         << scenes.size()
         << " screens, each in every look. Under each picture: every text with its contrast, the closest to "
            "its threshold first, then every tap area, the smallest first.</p>\n<ul>\n";
    for (const QString& scene : std::as_const(scenes))
        page << "<li><a href=\"#" << scene.toHtmlEscaped() << "\">" << scene.toHtmlEscaped() << "</a></li>\n";
    page << "</ul>\n";
    for (const QString& scene : std::as_const(scenes)) {
        page << "<section id=\"" << scene.toHtmlEscaped() << "\"><h2>" << scene.toHtmlEscaped()
             << "</h2><div class=\"looks\">\n";
        for (const QString& look : lookNames()) {
            if (!looksOf.value(scene).contains(look))
                continue;
            const QString name = scene + u'-' + look;
            QFile listing(dir.filePath(name + QStringLiteral(".txt")));
            const QString texts = listing.open(QIODevice::ReadOnly | QIODevice::Text)
                                      ? QString::fromUtf8(listing.readAll())
                                      : QString();
            page << "<figure><figcaption>" << look.toHtmlEscaped() << "</figcaption><a href=\""
                 << name.toHtmlEscaped() << ".png\"><img src=\"" << name.toHtmlEscaped() << ".png\" alt=\""
                 << name.toHtmlEscaped() << "\"></a><details><summary>texts and tap areas</summary><pre>"
                 << texts.toHtmlEscaped() << "</pre></details></figure>\n";
        }
        page << "</div></section>\n";
    }
    page << "</body></html>\n";
    page.flush();
    QSaveFile out(dir.filePath(QStringLiteral("index.html")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(html.toUtf8());
    return out.commit();
}

// Brings the screen to rest, writes its picture as "<scene>-<look>.png" and its texts' contrasts as
// "<scene>-<look>.txt", and gives every text that is
// hard to read, each naming the screen, the look, the text and its contrast.
inline QStringList shoot(QWidget* root, const QString& named) {
    // File names without spaces, so that links and shells take them as they are.
    const QString scene = named.simplified().replace(u' ', u'-');
    settle(root);
    const QImage shot = root->grab().toImage();
    const QString look = QString::fromUtf8(QTest::currentDataTag());
    const QString where = scene + u' ' + look + QStringLiteral(": ");
    if (shot.isNull())
        return {where + QStringLiteral("no picture")};
    const QString folder = picturesFolder();
    const QString file = QDir(folder).filePath(scene + u'-' + look + QStringLiteral(".png"));
    if (!QDir().mkpath(folder) || !shot.save(file))
        return {where + QStringLiteral("cannot write ") + file};
    const QList<Reading> all = readings(root);
    const QList<Target> targets = tapTargets(root);
    const QString listing = QDir(folder).filePath(scene + u'-' + look + QStringLiteral(".txt"));
    if (!writeReadings(listing, all, targets))
        return {where + QStringLiteral("cannot write ") + listing};
    picturesTaken().append(scene + u'-' + look);
    QStringList faint;
    for (const Reading& r : all)
        if (r.ratio < r.needed)
            faint << where + describe(r);
    return faint;
}

// The same, failing the test on anything hard to read.
inline void save(QWidget* root, const QString& scene) {
    const QStringList faint = shoot(root, scene);
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("\n"))));
}

} // namespace screens
