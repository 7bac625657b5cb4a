#pragma once

#include <QListView>
#include <QString>

// Tiles of one size in rows from left to right, wrapping at the view's width and drawn by a delegate:
// no selection, no frame and no scroll bars (scroll hints stand in for them), on the background of the
// screen, with `margin` round the tiles. The keyboard stays with the screen.
class TileGridView : public QListView {
    Q_OBJECT

public:
    TileGridView(const QString& name, int margin, QWidget* parent = nullptr);
};
