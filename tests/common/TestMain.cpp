#include <gtest/gtest.h>

#include <QApplication>

// Every test program gets one QApplication so that timers, queued calls and
// (offscreen) widgets work the same as in the program.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
