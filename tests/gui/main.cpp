// Widget tests need one QApplication for the whole run; the platform comes from
// QT_QPA_PLATFORM (offscreen in the test script, xcb under Xvfb for window pixel tests).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
