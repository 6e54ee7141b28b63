// Widget tests need one QApplication for the whole run; the platform comes from
// QT_QPA_PLATFORM (offscreen in the test script, xcb under Xvfb for window pixel tests).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Test discovery at build time runs this binary too, often without any display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
