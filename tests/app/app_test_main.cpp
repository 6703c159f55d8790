// Widget tests run on one application object, offscreen unless a platform is chosen.
#include <cstdlib>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/event_guard.h"
#include "widget_kit_hooks.h"

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(resources);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and log files of the tests go to a folder of their own.
    QTemporaryDir home;
    qputenv("APPDATA", home.path().toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    vl::GuardedApplication app(argc, argv);
    install_widget_kit_hooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
