// What the platform alone costs, for scripts/bench-desk to set beside the till: a window with a label,
// and, given a file of names, a line edit filtering a list view over them; or, given a port on
// 127.0.0.1, a button that sends a request over a socket connected beforehand.
//   bare_reference [NAMES_FILE | --send PORT]
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare reference"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Sign in"), &window));
    QStringListModel names;
    QSortFilterProxyModel filtered;
    QTcpSocket socket;
    if (argc > 2 && QByteArrayView(argv[1]) == "--send") {
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QByteArray(argv[2]).toUShort()));
        auto* send = new QPushButton(QStringLiteral("Send"), &window);
        send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        QObject::connect(send, &QPushButton::clicked, &socket, [&socket] {
            const QByteArray body = R"({"orderType":"DINE_IN","items":[{"productId":"itm-1","quantity":1}]})";
            socket.write("POST /api/v1/pos-orders/create HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
        layout->addWidget(send, 1);
    } else if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        names.setStringList(QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts));
        filtered.setSourceModel(&names);
        filtered.setFilterCaseSensitivity(Qt::CaseInsensitive);
        auto* search = new QLineEdit(&window);
        auto* list = new QListView(&window);
        list->setViewMode(QListView::IconMode);
        list->setUniformItemSizes(true);
        list->setModel(&filtered);
        QObject::connect(search, &QLineEdit::textChanged, &filtered,
                         &QSortFilterProxyModel::setFilterFixedString);
        layout->addWidget(search);
        layout->addWidget(list, 1);
        search->setFocus();
    }
    window.resize(1440, 900);
    window.show();
    return app.exec();
}
