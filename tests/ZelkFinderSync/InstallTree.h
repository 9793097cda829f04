#pragma once
// A throw-away install prefix in a fresh temporary folder (0700, so only we can change it):
//   <root>/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libvantrel-nautilus.so
//   <root>/usr/bin/vantrel
// The executable is a small receiver script that stores each start under <root>/received/,
// one file per start: the argument count, a newline, the first argument, a newline, and
// what it read on its standard input.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zelk::testing {

class InstallTree {
public:
    // `module` is copied in as the extension's file; without one an empty file stands in.
    explicit InstallTree(const std::string& module = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelk-ext-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = std::filesystem::canonical(pattern).string();
        const auto extensions = std::filesystem::path(root) / "usr/lib/x86_64-linux-gnu/nautilus/extensions-4";
        std::filesystem::create_directories(extensions);
        std::filesystem::create_directories(root + "/usr/bin");
        std::filesystem::create_directories(receivedFolder());
        for (const auto& folder : {root + "/usr", root + "/usr/lib", root + "/usr/lib/x86_64-linux-gnu",
                                   root + "/usr/lib/x86_64-linux-gnu/nautilus", extensions.string(), root + "/usr/bin"})
            ::chmod(folder.c_str(), 0755);
        modulePath = (extensions / "libvantrel-nautilus.so").string();
        if (module.empty())
            std::ofstream(modulePath) << "";
        else
            std::filesystem::copy_file(module, modulePath);
        executablePath = root + "/usr/bin/vantrel";
        handOverPath = root + "/usr/bin/vantrel-handover";
        writeReceiver(executablePath);
    }
    ~InstallTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    std::string receivedFolder() const { return root + "/received"; }

    // `name`, when given, is stored as a first line of its own, to tell receivers apart.
    void writeReceiver(const std::string& path, const std::string& name = {}) const {
        std::ofstream(path) << "#!/bin/sh\n"
                            << "out='" << receivedFolder() << "'\n"
                            << "{ " << (name.empty() ? "" : "echo " + name + "; ")
                            << "printf '%s\\n%s\\n' \"$#\" \"$1\"; cat; } > \"$out/.$$\" && "
                            << "mv \"$out/.$$\" \"$out/$$.request\"\n";
        ::chmod(path.c_str(), 0755);
    }

    // Every start received so far, as "count\nfirst argument\nstandard input".
    std::vector<std::string> received() const {
        std::vector<std::string> requests;
        for (const auto& entry : std::filesystem::directory_iterator(receivedFolder())) {
            if (entry.path().extension() != ".request") continue;
            std::ifstream in(entry.path());
            requests.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return requests;
    }

    // Waits (bounded) until at least `count` requests arrived; the requests then.
    std::vector<std::string> waitForRequests(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto requests = received();
        while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            requests = received();
        }
        return requests;
    }

    void clearReceived() const {
        for (const auto& entry : std::filesystem::directory_iterator(receivedFolder()))
            std::filesystem::remove(entry.path());
    }

    std::string root;
    std::string modulePath;
    std::string executablePath;
    std::string handOverPath;  // written by the tests that want one
};

}  // namespace zelk::testing
