/*
 * Checks the life of the bridge token: how it is made, stored, compared, accepted from a request
 * and replaced. A request with the current token is accepted and rotates it; the replaced token
 * stays valid for a short grace period and does not rotate again. The fixture puts the store in a
 * temporary folder and captures the log. The tests inject random source and write failures through
 * the testing hooks, pass the time in themselves, and read the key file directly to see what
 * reached the disk.
 */
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Bridge/BridgeTesting.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Bridge::Request;

// A private store in a fresh temporary folder, with the log captured.
class BridgeStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters inside this string, so the root is copied from it
        // after the call. The string must be writable and end in the six X.
        std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bridge-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Names the store's folder without creating it. Some tests create it themselves, others
        // leave that to prepareToken.
        Bridge::setTestGroupOverride(root_ + "/vantrel");
        Bridge::Testing::setLogSink([this](std::string_view text) { log_.emplace_back(text); });
    }
    // The log sink holds a pointer to this fixture and must be gone before the fixture is
    // destroyed. The other hooks are reset so that an injected failure or a changed store location
    // does not reach the next test. The folder goes last.
    void TearDown() override {
        Bridge::Testing::setLogSink(nullptr);
        Bridge::Testing::setRandomSource(nullptr);
        Bridge::Testing::setFailStoreWrites(false);
        Bridge::setTestGroupOverride(std::nullopt);
        std::filesystem::remove_all(root_);
    }

    // Writes the store as a tampering or older process might have left it.
    void writeStore(const std::string& body) {
        // Opening the stream truncates the file, so each call replaces the whole store. The group
        // header is added here; a body holds just key=value lines.
        std::filesystem::create_directories(root_ + "/vantrel");
        std::ofstream(*Bridge::Testing::storePath()) << "[" << Bridge::Testing::storeGroup << "]\n" << body;
    }
    // Reads the key file with GLib rather than through the bridge, so a test sees what is on disk.
    // A missing file and a missing key both give nullopt, while a key with an empty value gives an
    // empty string. GLib hands over the text, which has to be freed here.
    std::optional<std::string> storedValue(const char* key) {
        GKeyFile* file = g_key_file_new();
        std::optional<std::string> value;
        if (g_key_file_load_from_file(file, Bridge::Testing::storePath()->c_str(), G_KEY_FILE_NONE, nullptr))
            if (gchar* text = g_key_file_get_value(file, Bridge::Testing::storeGroup, key, nullptr)) {
                value = text;
                g_free(text);
            }
        g_key_file_free(file);
        return value;
    }
    static Request withToken(std::optional<std::string> token) { return Request{"to.pdf", {"/a.pdf"}, {}, token}; }

    // A fixed moment, so that deadlines are exact.
    const Clock::time_point t0 = Clock::time_point(std::chrono::seconds(1'700'000'000));
    std::string root_;
    std::vector<std::string> log_;
};

TEST(BridgeToken, MadeTokensAreURLSafeAnd43Long) {
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        const auto token = Bridge::makeToken();
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->size(), 43u);
        // The allowed set is letters, digits, hyphen and underscore, so the plus, slash and equals
        // signs of ordinary base64 would fail.
        EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << *token;
        seen.insert(*token);
    }
    // The set drops duplicates, so 32 entries mean that no two tokens were the same.
    EXPECT_EQ(seen.size(), 32u);
}

TEST(BridgeToken, ConstantTimeEqual) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"abc", std::string_view("abc\0", 4), false},  // a NUL the longer text adds still counts
        {"", "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(Bridge::constantTimeEqual(c.a, c.b), c.equal);
        // Asked the other way round as well, since a difference in length must count whichever
        // side is longer.
        EXPECT_EQ(Bridge::constantTimeEqual(c.b, c.a), c.equal);
    }
}

TEST_F(BridgeStore, FolderAndFileArePrivate) {
    // A folder left with wider rights is narrowed before anything is written into it.
    ASSERT_EQ(::mkdir((root_ + "/vantrel").c_str(), 0755), 0);
    ASSERT_TRUE(Bridge::prepareToken().has_value());
    struct stat info {};
    ASSERT_EQ(::stat((root_ + "/vantrel").c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear
    // too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(Bridge::Testing::storePath()->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // No temporary file stays behind.
    std::size_t entries = 0;
    // Names ending in .lock are not counted: a lock file may stay, a leftover from writing may
    // not.
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/vantrel"))
        entries += entry.path().filename().string().starts_with(".shared-defaults.") &&
                   !entry.path().filename().string().ends_with(".lock");
    EXPECT_EQ(entries, 0u);
}

TEST_F(BridgeStore, PrepareKeepsOnly43ByteTokens) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool kept;
    };
    // Length alone decides whether a stored token is kept: 40 exclamation marks and three more
    // characters make 43 and stay, although makeToken would not produce them.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false},   {"43 bytes of any characters", std::string(40, '!') + "+/=", true},
        {"42 bytes", std::string(42, 'a'), false}, {"44 bytes", std::string(44, 'a'), false},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a store, or the token of the case before would still be found.
        std::filesystem::remove_all(root_ + "/vantrel");
        if (c.stored) writeStore(std::string("bridgeToken=") + *c.stored + "\nbridgeTokenPrevious=old\n");
        const auto prepared = Bridge::prepareToken();
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->size(), 43u);
        EXPECT_EQ(Bridge::storedToken(), prepared);
        if (c.kept) {
            EXPECT_EQ(prepared, c.stored);
        } else if (c.stored) {
            // With nothing stored there is no old value to compare with, so this check is limited
            // to tokens of a wrong length.
            EXPECT_NE(prepared, c.stored);
        }
        // The previous-token keys are left alone.
        EXPECT_EQ(storedValue("bridgeTokenPrevious"), c.stored ? std::optional<std::string>("old") : std::nullopt);
    }
}

TEST_F(BridgeStore, RotationAndGracePeriod) {
    const std::string t1 = *Bridge::prepareToken();
    EXPECT_FALSE(Bridge::authenticateAndRotate(withToken(std::nullopt), t0));
    EXPECT_FALSE(Bridge::authenticateAndRotate(withToken(""), t0));
    EXPECT_FALSE(Bridge::authenticateAndRotate(withToken("wrong"), t0));
    EXPECT_EQ(Bridge::storedToken(), t1) << "a refused request rotates nothing";

    // The current token is accepted and replaced; the replaced one lives 5 s more.
    EXPECT_TRUE(Bridge::authenticateAndRotate(withToken(t1), t0));
    const std::string t2 = *Bridge::storedToken();
    EXPECT_NE(t2, t1);
    EXPECT_EQ(storedValue("bridgeTokenPrevious"), t1);

    // Through the previous token: accepted, no second rotation.
    EXPECT_TRUE(Bridge::authenticateAndRotate(withToken(t1), t0 + 1s));
    // Had the old token rotated again, a client repeating its request would have pushed out the
    // token that was just issued.
    EXPECT_EQ(Bridge::storedToken(), t2);
    EXPECT_TRUE(Bridge::isAuthentic(withToken(t1), t0 + 4999ms));
    EXPECT_FALSE(Bridge::isAuthentic(withToken(t1), t0 + 5s)) << "the deadline itself is past";

    // The current token during a grace period rotates again and ends the old period.
    EXPECT_TRUE(Bridge::authenticateAndRotate(withToken(t2), t0 + 2s));
    const std::string t3 = *Bridge::storedToken();
    EXPECT_NE(t3, t2);
    // By its first deadline, t0 + 5 s, this token would still be valid. The rotation at t0 + 2 s
    // put the second token in the single previous slot and so ended it early.
    EXPECT_FALSE(Bridge::isAuthentic(withToken(t1), t0 + 3s));
    EXPECT_TRUE(Bridge::isAuthentic(withToken(t2), t0 + 3s));
    // The current token has no deadline; it holds until it is rotated.
    EXPECT_TRUE(Bridge::isAuthentic(withToken(t3), t0 + 1000s));
    // Replaced at t0 + 2 s, the second token runs out at t0 + 7 s, and the deadline itself no
    // longer counts as valid.
    EXPECT_FALSE(Bridge::isAuthentic(withToken(t2), t0 + 7s));
    EXPECT_TRUE(log_.empty());
}

TEST_F(BridgeStore, StoredPreviousTokenCases) {
    // The deadline is stored as seconds since the epoch, here 1700000003, which is 3 s ahead of t0
    // and so within one 5 s period. to_chars writes no terminating NUL, so the string is built
    // from the buffer's start and the returned end.
    const std::string nowPlus = [&] {
        char buffer[32];
        const double seconds = std::chrono::duration<double>((t0 + 3s).time_since_epoch()).count();
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr);
    }();
    struct Case {
        const char* name;
        std::string body;
        bool authentic;
    };
    // A previous token needs a readable deadline that lies ahead, but by no more than one period:
    // at t0 the latest possible is 1700000005, so 99999999999 is refused rather than shortened. An
    // empty current token does not end the previous one's period.
    const Case cases[] = {
        {"empty current, previous in its period",
         "bridgeToken=\nbridgeTokenPrevious=P\nbridgeTokenPreviousUntil=" + nowPlus + "\n", true},
        {"previous without deadline", "bridgeToken=C\nbridgeTokenPrevious=P\n", false},
        {"unreadable deadline", "bridgeToken=C\nbridgeTokenPrevious=P\nbridgeTokenPreviousUntil=soon\n", false},
        {"deadline stretched past one grace period",
         "bridgeToken=C\nbridgeTokenPrevious=P\nbridgeTokenPreviousUntil=99999999999\n", false},
        {"empty previous", "bridgeToken=C\nbridgeTokenPrevious=\nbridgeTokenPreviousUntil=" + nowPlus + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeStore(c.body);
        EXPECT_EQ(Bridge::isAuthentic(withToken("P"), t0), c.authentic);
        // An empty token must not match an empty stored one, as the first and last cases would
        // allow with a plain comparison.
        EXPECT_FALSE(Bridge::isAuthentic(withToken(""), t0));
    }
}

TEST_F(BridgeStore, StoreThatCannotBeOpened) {
    // The store's folder would have to live below a regular file.
    std::ofstream(root_ + "/file") << "x";
    Bridge::setTestGroupOverride(root_ + "/file/vantrel");
    EXPECT_FALSE(Bridge::storedToken().has_value());
    EXPECT_FALSE(Bridge::prepareToken().has_value());
    EXPECT_FALSE(Bridge::isAuthentic(withToken("x"), t0));
    EXPECT_FALSE(Bridge::rotateToken(t0).has_value());
    // Compares the whole log, so the three calls before rotateToken must have failed silently.
    EXPECT_EQ(log_, std::vector<std::string>{"rotateToken: App Group defaults unavailable"});
}

TEST_F(BridgeStore, RandomSourceFailureStoresNothing) {
    struct Case {
        const char* name;
        std::size_t delivered;  // 0: the source fails
    };
    for (const Case& c : {Case{"failure", 0}, Case{"short read", 31}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root_ + "/vantrel");
        log_.clear();
        Bridge::Testing::setRandomSource([&c](std::size_t) -> std::optional<std::vector<std::uint8_t>> {
            if (c.delivered == 0) return std::nullopt;
            // The short read gives 31 bytes whatever count was asked for; a source that delivers
            // too little must count as failed, not yield a weaker token.
            return std::vector<std::uint8_t>(c.delivered, 7);
        });
        EXPECT_FALSE(Bridge::makeToken().has_value());
        EXPECT_FALSE(Bridge::prepareToken().has_value());
        // Without a token nothing may be written, not even an empty store.
        EXPECT_FALSE(std::filesystem::exists(*Bridge::Testing::storePath()));

        writeStore("bridgeToken=" + std::string(43, 'k') + "\n");
        EXPECT_FALSE(Bridge::rotateToken(t0).has_value());
        EXPECT_EQ(log_, std::vector<std::string>{"rotateToken: could not generate a new token"});
        // A failed rotation leaves the current token in force and records no previous one, so
        // clients that hold it can go on.
        EXPECT_EQ(Bridge::storedToken(), std::string(43, 'k'));
        EXPECT_FALSE(storedValue("bridgeTokenPrevious").has_value());
    }
}

TEST_F(BridgeStore, FailedStoreStillAcceptsTheRequest) {
    const std::string token = *Bridge::prepareToken();
    Bridge::Testing::setFailStoreWrites(true);
    // The token was valid, so the request passes although its replacement could not be saved. The
    // old token stays current and will be accepted again.
    EXPECT_TRUE(Bridge::authenticateAndRotate(withToken(token), t0));
    EXPECT_EQ(log_, std::vector<std::string>{"rotateToken: new token was not stored"});
    EXPECT_EQ(Bridge::storedToken(), token);
    // The message about the failure must not give away the token.
    for (const std::string& line : log_) EXPECT_EQ(line.find(token), std::string::npos);

    // A first token that could not be stored is not reported as the token in force.
    std::filesystem::remove_all(root_ + "/vantrel");
    // Write failures are still switched on here, so the new token cannot reach the disk.
    EXPECT_FALSE(Bridge::prepareToken().has_value());
    EXPECT_FALSE(std::filesystem::exists(*Bridge::Testing::storePath()));
}

}  // namespace
}  // namespace zelk
