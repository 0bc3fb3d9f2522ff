#include "ui/qt/DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantorell::qt {

void CentreOn(QWidget* window, const QWidget* centreOn) {
    QRect area;
    if (centreOn)
        area = centreOn->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) window->move(area.center() - window->rect().center());
}

}  // namespace vantorell::qt
