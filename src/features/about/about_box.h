#pragma once

#include "features/about/model/changelog.h"
#include "features/about/model/support_contacts.h"
#include "features/update/model/update_state.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class PlainLabel;
class QAbstractButton;
class ProviderContainer;
class QLabel;
class QVBoxLayout;
class UpdateLink;

// The about box: which version runs here, whether a newer one is on offer, how to reach support, and
// what changed from release to release.
class AboutBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 760;

    explicit AboutBox(ProviderContainer& container, QWidget* parent = nullptr);

    // The update line: the pill while a release is in play, else the status and "Check now".
    QAbstractButton* updatePill() const;
    QString updateStatus() const;
    UpdateLink* checkLink() const { return m_check; }
    // The release notes as shown: one text per card ("Version 1.0.23|THIS ONE|2024-05-02|note|note"),
    // or the sentence shown in their place.
    QStringList releases() const;
    QString notesMessage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showUpdate(const UpdateState& state);
    void showNotes(const AsyncValue<QList<ChangelogEntry>>& notes);
    QWidget* contactRow(const SupportContact& contact);

    ProviderContainer& m_container;
    QWidget* m_pill;
    QWidget* m_upToDate;
    PlainLabel* m_status;
    UpdateLink* m_check;
    QVBoxLayout* m_notes;
    QWidget* m_spinner;
    PlainLabel* m_notesMessage;
    QWidget* m_scroll;
};

// Opens the about box over the window; completes when it closes. A click outside closes it. The
// update pill closes it and then opens the update panel.
QCoro::Task<> showAppAbout(QWidget* context, ProviderContainer& container);
