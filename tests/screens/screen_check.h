#pragma once
// What every screens test shares: the looks each picture is taken in, how a screen is brought to rest,
// and the check that every text shown reads against what is painted behind it.
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <cmath>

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
inline void applyLook(QWidget* host) {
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
inline double neededContrast(const QWidget* w) {
    const QFont font = w->font();
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels >= 24 ? 3.0 : 4.5;
}

struct Reading {
    QString widget;
    QString text;
    double ratio = 0;
    double needed = 0;
};

// Each enabled widget that shows a text: the commonest colour of its visible area is what lies
// behind, and the painted colour farthest from it stands for the text (glyph stems are painted solid).
inline QList<Reading> readings(QWidget* root, const QImage& shot) {
    QList<Reading> found;
    const qreal ratio = shot.devicePixelRatio();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString text = w->property("text").toString().trimmed();
        if (text.isEmpty() || !w->isVisible() || !w->isEnabled())
            continue;
        const QRect visible = w->visibleRegion().boundingRect();
        const QRect area =
            QRect(QRectF(QPointF(w->mapTo(root, visible.topLeft())) * ratio, QSizeF(visible.size()) * ratio)
                      .toRect())
                .intersected(shot.rect());
        if (area.width() < 4 || area.height() < 4)
            continue;
        // Under a dialog's scrim a text is meant to fade; only what is on top counts.
        QWidget* top = root->childAt(w->mapTo(root, visible.center()));
        if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w))
            continue;
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[shot.pixel(x, y) | 0xff000000u];
        QRgb behind = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                behind = it.key();
            }
        double best = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(it.key(), behind));
        found.append({w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName(),
                      text.left(30), best, neededContrast(w)});
    }
    return found;
}

inline QString describe(const Reading& r) {
    return QStringLiteral("%1 \"%2\" %3:1").arg(r.widget, r.text).arg(r.ratio, 0, 'f', 2);
}

// Every text's contrast, the closest to its threshold first, beside the picture for a reviewer.
inline bool writeReadings(const QString& file, QList<Reading> all) {
    std::sort(all.begin(), all.end(),
              [](const Reading& a, const Reading& b) { return a.ratio / a.needed < b.ratio / b.needed; });
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&out);
    for (const Reading& r : all)
        stream << describe(r) << " (needs " << r.needed << ")\n";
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

// Brings the screen to rest, writes its picture as "<scene>-<look>.png" and its texts' contrasts as
// "<scene>-<look>.txt", and gives every text that is
// hard to read, each naming the screen, the look, the text and its contrast.
inline QStringList shoot(QWidget* root, const QString& scene) {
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
    const QList<Reading> all = readings(root, shot);
    const QString listing = QDir(folder).filePath(scene + u'-' + look + QStringLiteral(".txt"));
    if (!writeReadings(listing, all))
        return {where + QStringLiteral("cannot write ") + listing};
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
