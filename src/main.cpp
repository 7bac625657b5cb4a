#include "app/pos_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PosApp posApp;
    posApp.start();
    return app.exec();
}
