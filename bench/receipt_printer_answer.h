#pragma once

#include "features/printing/model/print_transport.h"

#include <QByteArray>

// A receipt printer's answer to the status request a till sends after each ticket: ready, paper in,
// online. Fed what a connection read, it gives the answer once the request ended it.
class ReceiptPrinterAnswer {
public:
    QByteArray after(const QByteArray& read) {
        const QByteArray request = PrintTransport::statusRequest();
        m_tail = (m_tail + read).right(request.size());
        return m_tail == request ? QByteArray("\x00\x12", 2) : QByteArray();
    }

private:
    QByteArray m_tail;
};
