// Where the settings dialogs open (they have no owner, but open centred on the main window or
// on the screen), the button they start on and the font their fixed layouts are measured for.
#pragma once

#include <QPushButton>
#include <QWidget>

namespace vantorell::qt {

// Centres window on centreOn, or on the primary screen when centreOn is null.
void CentreOn(QWidget* window, const QWidget* centreOn);

// Makes button the window's default button (Enter from any control but another button presses
// it) and gives it the first focus.
void StartOnDefault(QPushButton* button);

// The small dialog font the fixed layouts of the settings dialogs are measured for.
void UseDialogFont(QWidget* window);

}  // namespace vantorell::qt
