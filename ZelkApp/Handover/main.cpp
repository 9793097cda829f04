// vantrel-handover: what the file manager's extension starts for each chosen item. It hands
// the request to the running instance with the same wire format and checks as a second
// start of vantrel, but links nothing beyond the C and C++ runtimes, so that a click costs a
// millisecond or two instead of loading the whole application. When no instance answers it
// becomes the vantrel beside it, which starts one (or waits for one that is starting), with
// the request again on its standard input: the token never shows among the arguments.
//   vantrel-handover --request-on-stdin    the request is the first line of standard input
//   vantrel-handover [vantrel:...]         the request as an argument, else "reopen"

#include "ZelkApp/Base/HandOver.h"
#include "ZelkShared/Bridge/SendAll.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zelk;

// The vantrel in the folder of this program.
std::string applicationBeside() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    return path + "vantrel";
}

// Writes `line` into `fd` from a grandchild, so that nobody is left to reap it and the
// application can read at its own pace.
bool feedFromGrandchild(int fd, const std::string& line, int other) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(other);
        if (::fork() != 0) ::_exit(0);
        sendAll(fd, line);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Becomes the application, handing it `request` on its standard input.
int becomeApplication(const std::optional<std::string>& request) {
    const std::string application = applicationBeside();
    if (application.empty()) {
        std::fputs("vantrel-handover: cannot find vantrel\n", stderr);
        return 1;
    }
    if (!request) {
        char* argv[] = {const_cast<char*>(application.c_str()), nullptr};
        ::execv(application.c_str(), argv);
    } else {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
        if (!feedFromGrandchild(pair[1], *request + "\n", pair[0])) return 1;
        ::close(pair[1]);
        if (::dup2(pair[0], STDIN_FILENO) < 0) return 1;
        ::close(pair[0]);
        char* argv[] = {const_cast<char*>(application.c_str()), const_cast<char*>(HandOver::kRequestOnStandardInput),
                        nullptr};
        ::execv(application.c_str(), argv);
    }
    std::fprintf(stderr, "vantrel-handover: cannot start %s: %s\n", application.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool onStandardInput = false;
    std::optional<std::string> argument;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        if (word == HandOver::kRequestOnStandardInput) onStandardInput = true;
        if (!argument && HandOver::isRequest(word)) argument = std::string(word);
    }
    const std::optional<std::string> request =
        onStandardInput ? HandOver::readRequest(STDIN_FILENO, 5000, HandOver::kMaxMessageBytes) : argument;

    const std::string folder = HandOver::standardFolder();
    if (HandOver::folderIsPrivate(folder)) {
        switch (HandOver::send(HandOver::socketPath(folder), request.value_or(HandOver::kReopen), 5000)) {
            case HandOver::Sent::delivered:
                return 0;
            case HandOver::Sent::refused:
                std::fputs("vantrel: the running instance did not take the request\n", stderr);
                return 1;
            case HandOver::Sent::unreachable:
                break;
        }
    }
    // No instance listens (or the folder needs the application's own checks and repairs).
    return becomeApplication(request);
}
