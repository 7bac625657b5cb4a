#include "core/theme/app_fonts.h"

#include <QFontDatabase>
#include <QFuture>
#include <QResource>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace AppFonts {

namespace {

bool s_loaded = false;
QFuture<void> s_ahead;

void registerFonts() {
    // The system's fonts are listed first, so that ours, added after them, win over a system copy of
    // the same family: Qt would otherwise open that file instead, and a web font (the icons come as
    // WOFF2 too) is unpacked whole before its first glyph.
    (void)QFontDatabase::families();
    const QStringList files = {
        QStringLiteral(":/fonts/Inter-Regular.otf"),  QStringLiteral(":/fonts/Inter-Medium.otf"),
        QStringLiteral(":/fonts/Inter-SemiBold.otf"), QStringLiteral(":/fonts/Inter-Bold.otf"),
        QStringLiteral(":/fonts/Inter-ExtraBold.otf"), QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"),
    };
    for (const QString& file : files) {
        // Handed over where the resource lies in the program, not read into a copy: the font engine
        // reads only the tables it needs, so start-up does not copy (and fault in) every font whole.
        const QResource resource(file);
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
                                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                                              qsizetype(resource.size()))
                                    : resource.uncompressedData();
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0)
            qWarning("Could not load the bundled font %s", qPrintable(file));
    }
}

} // namespace

void loadAhead() {
    if (s_loaded || s_ahead.isValid())
        return;
    s_ahead = QtConcurrent::run(registerFonts);
}

void load() {
    if (s_ahead.isValid()) {
        // Run here if no thread has taken it yet.
        s_ahead.waitForFinished();
        s_ahead = {};
        s_loaded = true;
    }
    if (s_loaded)
        return;
    s_loaded = true;
    registerFonts();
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
