/*
 * Checks how the application executable belonging to an installed extension is located and vetted.
 * The location test passes bare path strings to executableBeside, while the other tests give the
 * module path of a temporary InstallTree to a ContainingAppCheck and compare containingApp() with
 * the tree's executable or with no value. The table of cases spoils the tree before the check
 * object exists; the later tests change it between calls on one object and read fullChecks() to
 * tell a remembered answer from a fresh check.
 */
#include "ZelkFinderSync/ContainingApp.h"

#include "InstallTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace zelk::FinderSync {
namespace {

using zelk::testing::InstallTree;

TEST(ContainingAppLocation, ExecutableIsLookedUpInTheExtensionsPrefix) {
    struct Case {
        const char* name;
        const char* module;
        std::optional<std::string> executable;
    };
    // The test creates none of these files, so the answer has to come from the path text. For
    // "/opt/v/lib/nautilus/extensions-4/..." the part before "lib" is the prefix, which gives
    // "/opt/v/bin/vantrel". One folder between "lib" and "nautilus" is accepted, as with
    // x86_64-linux-gnu, but two, as in "a/b", are not.
    const Case cases[] = {
        {"multiarch library folder", "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libvantrel-nautilus.so",
         "/usr/bin/vantrel"},
        {"lib64", "/usr/lib64/nautilus/extensions-4/libvantrel-nautilus.so", "/usr/bin/vantrel"},
        {"own prefix", "/opt/v/lib/nautilus/extensions-4/libvantrel-nautilus.so", "/opt/v/bin/vantrel"},
        {"root prefix", "/lib/nautilus/extensions-4/libvantrel-nautilus.so", "/bin/vantrel"},
        {"older extension folder", "/usr/lib/nautilus/extensions-3.0/libvantrel-nautilus.so", std::nullopt},
        {"another program's folder", "/usr/lib/other/extensions-4/libvantrel-nautilus.so", std::nullopt},
        {"not under a library folder", "/usr/share/nautilus/extensions-4/libvantrel-nautilus.so", std::nullopt},
        {"two levels below lib", "/usr/lib/a/b/nautilus/extensions-4/libvantrel-nautilus.so", std::nullopt},
        {"build folder", "/home/u/build/ZelkFinderSync/libvantrel-nautilus.so", std::nullopt},
        {"no library folder at all", "/nautilus/extensions-4/libvantrel-nautilus.so", std::nullopt},
        {"relative path", "usr/lib/nautilus/extensions-4/libvantrel-nautilus.so", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(executableBeside(c.module), c.executable);
    }
}

TEST(ContainingAppCheck, ConfirmsOnlyAnExecutableNobodyElseCanChange) {
    const bool root = ::geteuid() == 0;
    // Two distinct ids, so that the last case can give the module and the executable different
    // owners.
    constexpr uid_t other = 65534;
    constexpr uid_t third = 65533;
    struct Case {
        const char* name;
        // Changes the fresh tree; returns the module path to check from.
        std::function<std::string(InstallTree&)> prepare;
        bool confirmed;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"as installed", [](InstallTree& t) { return t.modulePath; }, true},
        {"executable writable by its group",
         [](InstallTree& t) {
             ::chmod(t.executablePath.c_str(), 0775);
             // 0775 is the installed 0755 plus the group write bit 020; that one bit is enough for
             // a refusal.
             return t.modulePath;
         },
         false},
        {"executable writable by everyone",
         [](InstallTree& t) {
             ::chmod(t.executablePath.c_str(), 0757);
             return t.modulePath;
         },
         false},
        {"not executable",
         [](InstallTree& t) {
             ::chmod(t.executablePath.c_str(), 0644);
             // 0644 gives nobody else write access, so the refusal comes from the missing execute
             // bits alone.
             return t.modulePath;
         },
         false},
        {"executable missing",
         [](InstallTree& t) {
             std::filesystem::remove(t.executablePath);
             return t.modulePath;
         },
         false},
        {"a folder in place of the executable",
         [](InstallTree& t) {
             std::filesystem::remove(t.executablePath);
             std::filesystem::create_directory(t.executablePath);
             return t.modulePath;
         },
         false},
        {"symbolic link to a sound executable",
         [](InstallTree& t) {
             const std::string real = t.root + "/vantrel-real";
             // Renaming keeps the file's mode and owner, so the link's target is as good as the
             // installed executable and the link itself is what gets refused.
             std::filesystem::rename(t.executablePath, real);
             std::filesystem::create_symlink(real, t.executablePath);
             return t.modulePath;
         },
         false},
        {"bin folder writable by its group",
         [](InstallTree& t) {
             ::chmod((t.root + "/usr/bin").c_str(), 0775);
             // The executable is untouched here, but whoever can write to its folder could swap it
             // for another file.
             return t.modulePath;
         },
         false},
        {"prefix folder writable by everyone",
         [](InstallTree& t) {
             ::chmod((t.root + "/usr").c_str(), 0757);
             return t.modulePath;
         },
         false},
        {"sticky folder writable by everyone",
         [](InstallTree& t) {
             ::chmod((t.root + "/usr").c_str(), 01777);
             // The sticky bit stops other users from renaming or removing entries they do not own,
             // so this folder passes although 0757 on the same folder does not.
             return t.modulePath;
         },
         true},
        {"module reached through a link",
         [](InstallTree& t) {
             const std::string link = t.root + "/link.so";
             std::filesystem::create_symlink(t.modulePath, link);
             // The link lies directly in the root, outside any library folder, so a confirmed
             // result shows that the location is taken from the link's target.
             return link;
         },
         true},
        {"module path without its file",
         [](InstallTree& t) {
             std::filesystem::remove(t.modulePath);
             return t.modulePath;
         },
         false},
        {"executable owned by another user",
         [](InstallTree& t) {
             (void)::chown(t.executablePath.c_str(), other, other);
             return t.modulePath;
         },
         false, true},
        {"bin folder owned by another user",
         [](InstallTree& t) {
             (void)::chown((t.root + "/usr/bin").c_str(), other, other);
             return t.modulePath;
         },
         false, true},
        {"executable owned by the extension's owner",
         [](InstallTree& t) {
             (void)::chown(t.modulePath.c_str(), other, other);
             (void)::chown(t.executablePath.c_str(), other, other);
             // Module and executable now share owner 65534, which is accepted; in the next case
             // the module belongs to 65533 and the executable to 65534, which is not.
             return t.modulePath;
         },
         true, true},
        {"executable and extension owned by two other users",
         [](InstallTree& t) {
             (void)::chown(t.modulePath.c_str(), third, third);
             (void)::chown(t.executablePath.c_str(), other, other);
             return t.modulePath;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root the chown calls fail and the tree stays as installed, so the cases that
        // expect a refusal would see a sound tree.
        if (c.needsRoot && !root) continue;  // changing owners needs root
        InstallTree tree;
        // The tree is changed before the check object is built, so no earlier answer can be
        // remembered.
        ContainingAppCheck check(c.prepare(tree));
        const auto app = check.containingApp();
        EXPECT_EQ(app.has_value(), c.confirmed);
        if (c.confirmed) {
            EXPECT_EQ(app, tree.executablePath);
        }
        ::chmod((tree.root + "/usr").c_str(), 0755);  // lets the tree be removed
    }
}

// Puts a new file in place of the executable, as an update does.
void replaceExecutable(const InstallTree& tree, mode_t mode) {
    // Written under another name in the same folder, so that the rename swaps in a finished file
    // whose mode is already set. The path then leads to a new file, not to the old one with new
    // contents.
    const std::string next = tree.root + "/usr/bin/.vantrel-new";
    tree.writeReceiver(next);
    ::chmod(next.c_str(), mode);
    std::filesystem::rename(next, tree.executablePath);
}

TEST(ContainingAppCheck, RemembersAPassedCheckUntilTheExecutableChanges) {
    InstallTree tree;
    ContainingAppCheck check(tree.modulePath);
    ASSERT_EQ(check.containingApp(), tree.executablePath);
    EXPECT_EQ(check.containingApp(), tree.executablePath);
    EXPECT_EQ(check.fullChecks(), 1u);

    // Mode and contents equal those of the old file, so the second full check is due to the file
    // being a different one.
    replaceExecutable(tree, 0755);
    EXPECT_EQ(check.containingApp(), tree.executablePath);
    EXPECT_EQ(check.fullChecks(), 2u);

    // A change of mode alone is noticed too.
    ::chmod(tree.executablePath.c_str(), 0775);
    EXPECT_EQ(check.containingApp(), std::nullopt);
    EXPECT_EQ(check.fullChecks(), 3u);

    // A replacement that others could change is refused, and stays refused.
    replaceExecutable(tree, 0777);
    // A refusal is not remembered: both calls run a full check, taking the count from 3 to 5.
    EXPECT_EQ(check.containingApp(), std::nullopt);
    EXPECT_EQ(check.containingApp(), std::nullopt);
    EXPECT_EQ(check.fullChecks(), 5u);
}

TEST(ContainingAppCheck, LocationIsTestedOnEveryCall) {
    InstallTree tree;
    ContainingAppCheck check(tree.modulePath);
    ASSERT_EQ(check.containingApp(), tree.executablePath);
    // The extension moved out of the prefix: even the remembered executable is not used.
    const std::string moved = tree.root + "/libvantrel-nautilus.so";
    // The module path still opens through the link, but its target now lies in the root, where no
    // prefix can be derived. The executable has not changed, so a remembered pass alone would have
    // given the wrong answer.
    std::filesystem::rename(tree.modulePath, moved);
    std::filesystem::create_symlink(moved, tree.modulePath);
    EXPECT_EQ(check.containingApp(), std::nullopt);
}

TEST(ContainingAppCheck, WithoutAKeyEveryCallRunsTheFullCheck) {
    InstallTree tree;
    std::filesystem::remove(tree.executablePath);
    ContainingAppCheck check(tree.modulePath);
    // With the executable missing there is nothing to tie an answer to, so two calls count as two
    // full checks.
    EXPECT_EQ(check.containingApp(), std::nullopt);
    EXPECT_EQ(check.containingApp(), std::nullopt);
    EXPECT_EQ(check.fullChecks(), 2u);
}

}  // namespace
}  // namespace zelk::FinderSync
