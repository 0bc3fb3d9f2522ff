// Test entry: one QApplication (offscreen, with Qt's Polish texts) for the view tests, then
// GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/qt/Translation.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The views are tested with Qt's texts as the program shows them.
    vantorell::qt::LoadPolishTranslation(app);
    return RUN_ALL_TESTS();
}
