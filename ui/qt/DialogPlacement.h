// Where the settings dialogs open: they have no owner, but open centred on the main window or
// on the screen.
#pragma once

#include <QWidget>

namespace vantorell::qt {

// Centres window on centreOn, or on the primary screen when centreOn is null.
void CentreOn(QWidget* window, const QWidget* centreOn);

}  // namespace vantorell::qt
