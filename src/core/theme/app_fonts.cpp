#include "core/theme/app_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace AppFonts {

void load() {
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    const QStringList files = {
        QStringLiteral(":/fonts/Inter-Regular.otf"),  QStringLiteral(":/fonts/Inter-Medium.otf"),
        QStringLiteral(":/fonts/Inter-SemiBold.otf"), QStringLiteral(":/fonts/Inter-Bold.otf"),
        QStringLiteral(":/fonts/Inter-ExtraBold.otf"), QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"),
    };
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(file) < 0)
            qWarning("Could not load the bundled font %s", qPrintable(file));
    }
}

QFont text(int pixelSize, QFont::Weight weight) {
    QFont font(kTextFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont icons(int pixelSize) {
    QFont font(kIconFamily);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace AppFonts
