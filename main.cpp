// Program entry: wires the platform layer, the transfer backend and the views together.
#include <QApplication>
#include <cstdio>

#include "BuildConfig.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorell");
    std::fprintf(stderr, "Vantorell %s\n", VANTORELL_VERSION_TEXT);
    return 0;
}
