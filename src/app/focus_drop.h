#pragma once

#include <QObject>

// Takes the keyboard focus from a text field when a press lands outside it, anywhere in the app. The
// press itself goes on to what lies under it. Focus elsewhere (a keypad that captures keys) stays.
class DropFocusOnTapAway : public QObject {
    Q_OBJECT
public:
    explicit DropFocusOnTapAway(QObject* parent = nullptr); // watches the whole application

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
