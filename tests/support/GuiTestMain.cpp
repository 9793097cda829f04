// Test entry for modules that need Qt's GUI classes (fonts, text layout, painting).
// The application object is made after the test list is known, so that listing the
// tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

int gArgc = 1;
char gArg0[] = "zelk-tests";
char* gArgv[] = {gArg0, nullptr};

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(gArgc, gArgv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return RUN_ALL_TESTS();
}
