// Where the settings dialogs open (they have no owner, but open centred on the main window or
// on the screen) and the font their fixed layouts are measured for.
#pragma once

#include <QWidget>

namespace vantorell::qt {

// Centres window on centreOn, or on the primary screen when centreOn is null.
void CentreOn(QWidget* window, const QWidget* centreOn);

// The small dialog font the fixed layouts of the settings dialogs are measured for.
void UseDialogFont(QWidget* window);

}  // namespace vantorell::qt
