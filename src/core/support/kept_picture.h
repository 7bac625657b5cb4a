#pragma once

// A picture of the program's own, scaled once to the size it is shown at and kept as its pixels in
// the till's local folder: a later start reads it back in a moment and draws it in its first frame,
// instead of decoding and scaling the original again. A kept file names the bytes of the picture it
// was made from and the size it was made for; one that cannot be read, is cut short, or was made
// from other bytes or for another size counts as none, and the caller decodes the original. A picture
// shown in two places at two sizes keeps a copy for each, told apart by `use`.

#include <QImage>
#include <QSize>
#include <QString>

namespace KeptPicture {

// The picture at `path` (a file or a resource, read as the format its suffix names) scaled to
// `target` pixels by `mode`; a JPEG decodes straight to about that size. Null when it cannot be
// read. Touches nothing shared: safe on a worker thread.
QImage decode(const QString& path, QSize target, Qt::AspectRatioMode mode);

// The kept copy of that decode, or a null image when there is none that can be trusted.
QImage read(const QString& path, QSize target, Qt::AspectRatioMode mode, const QString& use = {});

// A kept copy read before the size it is wanted at is known, with the size and mode it was made for.
struct Ahead {
    QImage image;
    QSize target;
    Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio;

    // The picture when it was made for `wanted` by `wantedMode`, else a null image.
    QImage at(QSize wanted, Qt::AspectRatioMode wantedMode) const;
};

// The copy kept in `kept` (the caller's `keptFile(path)`, found on the UI thread) whatever size it
// was made for; empty when there is none that can be trusted. Touches nothing shared: for reading
// the copy on a worker thread while the screen that shows it is still being built.
Ahead readAhead(const QString& path, const QString& kept);

// Keeps `image`, the decode of `path` for `target` and `mode`, for the next start. Best effort: a
// copy that cannot be written is simply not there next time.
void keep(const QString& path, QSize target, Qt::AspectRatioMode mode, const QImage& image,
          const QString& use = {});

// The file a picture is kept in for `use`; empty when there is no local folder.
QString keptFile(const QString& path, const QString& use = {});

} // namespace KeptPicture
