#pragma once

// The parts a picker of people is built from: its header, its icon buttons and the list of rows.

#include <QString>

class PlainLabel;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

// A 36 px icon glyph button that says `tooltip` to a pointer and to a screen reader.
QToolButton* pickerIconButton(const QString& name, const QString& icon, const QString& tooltip,
                              QWidget* parent);

// The picker's title, with a subtitle under it when asked for, and the close button that dismisses the
// picker's route. The parts are named "<name>Title", "<name>Subtitle" and "<name>Close".
struct PickerHeader {
    QHBoxLayout* row = nullptr;
    PlainLabel* title = nullptr;
    PlainLabel* subtitle = nullptr;
    QToolButton* close = nullptr;
};
PickerHeader pickerHeader(QWidget* picker, const QString& name, const QString& title, bool withSubtitle);

// A vertical list of rows in a scroll area named "<name>List"; the rows go in above the closing
// stretch.
struct PickerList {
    QScrollArea* area = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* rows = nullptr;
};
PickerList pickerList(const QString& name, int rowGap, QWidget* parent);

// Deletes every row of the list, keeping its closing stretch.
void clearPickerRows(QVBoxLayout* rows);
