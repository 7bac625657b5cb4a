#pragma once

// The right-hand panel of the tables screen: the selected table's open session (header with counts,
// the table actions, the KOTs newest first with their lines, the running total, "Estimate" and
// "Settle"), an invitation to order on a free table, or a prompt when none is selected. It only
// reads; every change it offers is a flow of its own.

#include "core/state/subscription.h"
#include "features/tables/model/table_session.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ActionsStrip;
class AnimatedMoney;
class ProviderContainer;
class QAbstractButton;
class PlainLabel;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// One open session, rebuilt in place on every reload so that its list keeps its scroll position.
class SessionBody : public QWidget {
    Q_OBJECT

public:
    SessionBody(ProviderContainer& container, TableSession session, QWidget* parent = nullptr);

    void setSession(TableSession session);
    const TableSession& session() const { return m_session; }

    QAbstractButton* markAllButton() const { return m_markAll; }
    QAbstractButton* estimateButton() const { return m_estimate; }
    QAbstractButton* settleButton() const { return m_settle; }
    QScrollArea* kotList() const { return m_list; }
    AnimatedMoney* total() const { return m_total; }
    bool settleSpinning() const;

private:
    void showButtons();
    void fillKots(bool keepPlace);

    ProviderContainer& m_container;
    TableSession m_session;
    PlainLabel* m_title;
    PlainLabel* m_subtitle;
    QWidget* m_counts;
    QAbstractButton* m_markAll;
    ActionsStrip* m_actions;
    QScrollArea* m_list;
    QVBoxLayout* m_kots;
    AnimatedMoney* m_total;
    PlainLabel* m_pending;
    QAbstractButton* m_estimate;
    QAbstractButton* m_settle;
};

class SessionPanel : public QWidget {
    Q_OBJECT

public:
    enum class Shows { prompt, loading, failed, free, session };

    explicit SessionPanel(ProviderContainer& container, QWidget* parent = nullptr);
    ~SessionPanel() override;

    Shows shows() const { return m_shows; }
    SessionBody* body() const { return m_body; }
    QAbstractButton* newOrderButton() const { return m_newOrder; }
    QAbstractButton* retryButton() const { return m_retry; }

    // The estimate flow of "Estimate": dishes still with the kitchen are marked first.
    static QCoro::Task<void> _estimate(QWidget* context, ProviderContainer& container, TableSession session);

private:
    void follow(const std::optional<QString>& tableId);
    void showSession();
    void show(Shows shows);

    ProviderContainer& m_container;
    std::optional<QString> m_tableId;
    Subscription m_session;
    Shows m_shows = Shows::prompt;
    QStackedLayout* m_pages;
    QWidget* m_prompt;
    QWidget* m_loading;
    QWidget* m_failed;
    QAbstractButton* m_retry;
    QWidget* m_free;
    PlainLabel* m_freeTitle;
    QAbstractButton* m_newOrder;
    SessionBody* m_body = nullptr;
};
