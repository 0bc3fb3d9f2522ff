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

void StartOnDefault(QPushButton* button) {
    button->setDefault(true);
    button->setFocus();
}

void UseDialogFont(QWidget* window) {
    QFont font = window->font();
    font.setPointSizeF(8);
    // The layouts were drawn for a narrow dialog font; where the family has a condensed face
    // (as the common Linux sans-serif fonts do) it keeps the texts inside their controls.
    font.setStretch(QFont::SemiCondensed);
    window->setFont(font);
}

}  // namespace vantorell::qt
