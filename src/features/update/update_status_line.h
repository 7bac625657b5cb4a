#pragma once

#include <QString>
#include <QWidget>

class PlainLabel;
class ProviderContainer;
class UpdateLink;

// One line on the state of updates with one action: "Check now" until a release is in play, then
// "View", which opens the update panel. The About pane shows it as its "Updates" fact.
class UpdateStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit UpdateStatusLine(ProviderContainer& container, QWidget* parent = nullptr);

    QString statusText() const;
    UpdateLink* button() const { return m_button; }

private:
    PlainLabel* m_status;
    UpdateLink* m_button;
};
