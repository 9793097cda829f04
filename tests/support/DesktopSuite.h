#pragma once
// A test fixture whose tests share one private desktop (DesktopSession) with vantrel running
// in Japanese in it: started when the suite starts, stopped when it ends. On a machine that
// lacks what a session needs the tests are skipped; a session that does not come up fails
// each test with the reason. `Suite` is the fixture itself, so each suite has a session of
// its own.

#include "support/DesktopSession.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>

namespace zelk::testing {

template <class Suite>
class DesktopSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skipped_ = DesktopSession::missing();
        if (!skipped_.isEmpty()) return;
        session_ = std::make_unique<DesktopSession>();
        if (!session_->start())
            failed_ = session_->error();
        else if (!session_->startVantrel(QStringLiteral("ja_JP.UTF-8")))
            failed_ = QStringLiteral("vantrel did not start\n") + session_->log();
    }
    static void TearDownTestSuite() { session_.reset(); }

    void SetUp() override {
        if (!skipped_.isEmpty()) GTEST_SKIP() << skipped_.toStdString();
        ASSERT_TRUE(failed_.isEmpty()) << "the desktop did not come up: " << failed_.toStdString();
    }

    DesktopSession& session() { return *session_; }

    // Writes a file into the session's documents and gives its path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = session().document(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
        return path;
    }

    // The top-level window of vantrel that holds a button named `button` (an alert or a
    // question), once it shows; empty when none comes.
    Accessible alertWith(const QString& button) {
        Accessible alert;
        DesktopSession::waitUntil([&] {
            for (const Accessible& top : session().application().children())
                if (DesktopSession::find(top, Role::pushButton, button)) alert = top;
            return bool(alert);
        });
        return alert;
    }

    // Presses the control of `role` named `name` in `window`, once it shows.
    void press(const Accessible& window, Role role, const QString& name) {
        const Accessible control = DesktopSession::waitFor(window, role, name, kDesktopWaitMs);
        ASSERT_TRUE(control) << name.toStdString() << "\n" << session().log().toStdString();
        ASSERT_TRUE(control.press()) << name.toStdString();
    }

    static inline std::unique_ptr<DesktopSession> session_;
    static inline QString skipped_;
    static inline QString failed_;
};

}  // namespace zelk::testing
