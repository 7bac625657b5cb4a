#pragma once

#include "features/update/model/update_state.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class PlainLabel;
class ProgressTrack;
class ProviderContainer;
class QAbstractButton;
class QVBoxLayout;
class QVariantAnimation;
class UpdateButton;

// The update panel: what is on offer and the one button that takes it a step further (download,
// cancel, install, restart). It only reads the update service's state and calls its operations.
class UpdatePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlideMs = 220;
    static constexpr qreal kWidthShare = 0.42;
    static constexpr int kMinWidth = 380;
    static constexpr int kMaxWidth = 520;

    explicit UpdatePanel(ProviderContainer& container, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QAbstractButton* closeButton() const { return m_close; }
    UpdateButton* mainButton() const { return m_main; }
    UpdateButton* checkButton() const { return m_check; }
    ProgressTrack* bar() const { return m_bar; }
    // The texts shown now; "" for a part that is hidden.
    QString message() const;
    QString lastChecked() const;
    QString banner() const;
    QStringList notes() const;
    QString published() const;
    QString caption() const;
    QString error() const;
    QString hint() const;

private:
    void showState(const UpdateState& state);
    void showNothingToDo(const UpdateState& state);
    void showOffer(const UpdateState& state);
    void showNotes(const QStringList& notes);
    void press();

    ProviderContainer& m_container;
    PlainLabel* m_title;
    PlainLabel* m_subtitle;
    QAbstractButton* m_close;
    QWidget* m_nothing;
    PlainLabel* m_message;
    PlainLabel* m_lastChecked;
    UpdateButton* m_check;
    QWidget* m_offer;
    PlainLabel* m_banner;
    QWidget* m_notesBlock;
    QVBoxLayout* m_noteLines;
    QStringList m_shownNotes;
    PlainLabel* m_published;
    QWidget* m_progress;
    ProgressTrack* m_bar;
    QVariantAnimation* m_sweep;
    PlainLabel* m_caption;
    PlainLabel* m_error;
    UpdateButton* m_main;
    PlainLabel* m_hint;
};

// Slides the update panel in from the right; completes when it is closed. A tap beside it closes it
// whatever the phase; a download goes on after it closed.
QCoro::Task<> showUpdatePanel(QWidget* context, ProviderContainer& container);
