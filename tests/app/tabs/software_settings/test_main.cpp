#include <gtest/gtest.h>

#include "support/event_guard.h"
#include "widget_kit_hooks.h"

// One widget application for all tests, offscreen unless a platform is chosen. Each test sets
// its own APPDATA (see LoggingTest).
int main(int argc, char** argv) {
    Q_INIT_RESOURCE(resources);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vl::GuardedApplication app(argc, argv);
    install_widget_kit_hooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
