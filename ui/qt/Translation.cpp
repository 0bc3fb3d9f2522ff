/*
 * Loads Qt's Polish base translation from Qt's translations folder. The translator is parented to
 * app, so it lives as long as app does. It is deleted at once if loading fails.
 */
#include "ui/qt/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vantorell::qt {

bool LoadPolishTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_pl"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace vantorell::qt
