// Qt's own texts (the standard buttons of its dialogs and input boxes, the folder dialog) in
// Polish, as every text of the program is.
#pragma once

class QCoreApplication;

namespace vantorell::qt {

// Installs Qt's Polish translation (package qt6-translations-l10n) into app for as long as app
// lives; false when it is not installed, and Qt's texts stay English.
bool LoadPolishTranslation(QCoreApplication& app);

}  // namespace vantorell::qt
