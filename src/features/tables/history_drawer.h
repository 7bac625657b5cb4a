#pragma once

// The read-only history of a table's open session, newest first as the server lists it.

#include "features/tables/model/table_session.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class HistoryDrawer : public QWidget {
    Q_OBJECT

public:
    explicit HistoryDrawer(const TableSession& session, QWidget* parent = nullptr);
};

// Slides the drawer in, 480 wide, over a barrier labelled "Close history"; completes when it closes.
QCoro::Task<void> showHistoryDrawer(QWidget* context, TableSession session);
