// The cost of a click: one request handed to a running instance, process against process.
// The instance is a listener of this benchmark speaking the instance's wire format (a line
// in, "ok" and a line feed out) in a private runtime folder, so that only the hand-over is
// measured.
//
//   BM_HandOverProgram   vantrel-handover --request-on-stdin, as the extension starts it
//   BM_SecondVantrel     vantrel --request-on-stdin, the whole application as the second
//                        start (only when the release build made it)
// Afterwards each is run 200 times and the medians and peak resident sizes printed, beside
// pandoc's whole run of a tiny Markdown to HTML conversion (target: the hand-over under
// 5 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// spawn() hands this array to every program it starts, so the XDG_RUNTIME_DIR set by
// Listener::start() reaches them too.
extern char** environ;

namespace {

// The closing line feed belongs to the request: the listener keeps reading until it sees one, and
// answers after that.
const std::string kRequest = "vantrel://run?a=to.html&f=%2Ftmp%2Fnote.md&t=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n";

// Owns the folder, the lock, the socket and the accepting thread. Members that start() did not
// reach keep -1 or stay empty, and the destructor goes by that.
struct Listener {
    std::string folder;
    int server = -1;
    int lock = -1;
    // Counted up by the accepting thread and read by main while that thread still runs, hence
    // atomic.
    std::atomic<long> taken{0};
    std::thread thread;

    // The socket is bound and listening before the thread starts, so once this returns true a
    // client can connect even if the thread has not reached accept yet. On false, whatever was
    // already made is left to the destructor.
    bool start() {
        char pattern[] = "/tmp/vantrel-bench-XXXXXX";
        // mkdtemp writes the real name over the X's, so this has to be a writable array, and from
        // here on it holds the path.
        if (!::mkdtemp(pattern)) return false;
        ::setenv("XDG_RUNTIME_DIR", pattern, 1);
        folder = std::string(pattern) + "/vantrel";
        if (::mkdir(folder.c_str(), 0700) != 0) return false;
        // Held like the instance holds it, so that a second vantrel hands over too.
        lock = ::open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB fails at once instead of waiting. The lock lasts as long as this descriptor
        // stays open, so it is kept in a member.
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return false;
        server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/instance";
        // The address was zeroed, so the copied path ends in a zero byte. It has 42 characters,
        // well within the 108 bytes Linux gives sun_path.
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        if (::listen(server, 16) != 0) return false;
        thread = std::thread([this] {
            for (;;) {
                // A failed accept is the way out of this loop; the destructor brings it about by
                // shutting the socket down.
                const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                std::string line;
                char buffer[4096];
                ssize_t n = 0;
                // A request may arrive in pieces, so they are collected until a line feed is in.
                // The search comes first, so that no further read blocks once the line is
                // complete.
                while (line.find('\n') == std::string::npos && (n = ::read(client, buffer, sizeof buffer)) > 0)
                    line.append(buffer, static_cast<std::size_t>(n));
                // Counts the answers written in full.
                if (::write(client, "ok\n", 3) == 3) ++taken;
                ::close(client);
            }
        });
        return true;
    }
    // The order matters: shutdown wakes a thread blocked in accept, join waits for it, and only
    // then is the descriptor closed, so its number cannot be reused while the thread might still
    // pass it to accept.
    ~Listener() {
        if (server >= 0) ::shutdown(server, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        if (server >= 0) ::close(server);
        if (lock >= 0) ::close(lock);
        // Files go before folders because rmdir removes only empty ones. The last call cuts off
        // "/vantrel" to reach the folder mkdtemp made.
        if (!folder.empty()) {
            ::unlink((folder + "/instance").c_str());
            ::unlink((folder + "/instance.lock").c_str());
            ::rmdir(folder.c_str());
            ::rmdir(folder.substr(0, folder.rfind('/')).c_str());
        }
    }
};

// Built at the first call and destroyed when the program exits normally, so the listener outlives
// all benchmarks.
Listener& listener() {
    static Listener instance;
    return instance;
}

// The default values mean failure; spawn() returns them when the program could not be started.
struct Run {
    bool ok = false;
    double ms = 0;
    long peakKiB = 0;
};

// Starts `argv` with `input` on its standard input and waits for it.
Run spawn(const std::vector<std::string>& arguments, const std::string& input) {
    int pipes[2];
    // Without O_CLOEXEC the child would inherit the write end as well and would not see the end of
    // its own input. The copies made by dup2 lose the flag, so standard input and output survive
    // the exec.
    if (::pipe2(pipes, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0], STDIN_FILENO);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the call.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The pipe and the argument list are ready by now, so the time covers starting the program,
    // feeding it, its run and collecting its exit.
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // argv[0] is taken as a path, without a search in PATH. The error comes back as the result,
    // not through errno.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[0]);
    ::close(devnull);
    if (failed) {
        ::close(pipes[1]);
        return {};
    }
    // Closing the pipe after this gives the child its end of file, also when `input` is empty, as
    // for pandoc.
    if (::write(pipes[1], input.data(), input.size()) < 0) {
    }
    ::close(pipes[1]);
    int status = 0;
    // wait4 fills in the usage of this one child, so the peak is not mixed with that of earlier
    // runs. Linux gives ru_maxrss in KiB.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, std::chrono::duration<double, std::milli>(end - begin).count(),
            usage.ru_maxrss};
}

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

void BM_HandOverProgram(benchmark::State& state) {
    for (auto _ : state)
        if (!spawn({HANDOVER_BINARY, "--request-on-stdin"}, kRequest).ok) state.SkipWithError("not delivered");
}
BENCHMARK(BM_HandOverProgram)->Unit(benchmark::kMillisecond);

void BM_SecondVantrel(benchmark::State& state) {
    if (!executable(VANTREL_BINARY)) {
        state.SkipWithError("vantrel not built");
        return;
    }
    for (auto _ : state)
        if (!spawn({VANTREL_BINARY, "--request-on-stdin"}, kRequest).ok) state.SkipWithError("not delivered");
}
BENCHMARK(BM_SecondVantrel)->Unit(benchmark::kMillisecond);

struct Summary {
    double medianMs = 0;
    long peakKiB = 0;
    bool ok = false;
};

// One failed run ends the series with ok still false. `times` must be at least 1, since the median
// is read from the list.
Summary repeated(const std::vector<std::string>& arguments, const std::string& input, int times) {
    std::vector<double> ms;
    Summary summary;
    for (int i = 0; i < times; ++i) {
        const Run run = spawn(arguments, input);
        if (!run.ok) return summary;
        ms.push_back(run.ms);
        summary.peakKiB = std::max(summary.peakKiB, run.peakKiB);
    }
    std::sort(ms.begin(), ms.end());
    // For an even count this is the upper of the two middle values: index 100 of 200 runs, index
    // 25 of 50.
    summary.medianMs = ms[ms.size() / 2];
    summary.ok = true;
    return summary;
}

void print(const char* name, const Summary& s) {
    if (s.ok)
        std::printf("%-34s %8.2f ms  peak %6.1f MB\n", name, s.medianMs, static_cast<double>(s.peakKiB) / 1024.0);
    else
        std::printf("%-34s not measured\n", name);
}

std::string pandoc() {
    // Each entry is the path of the program itself, not of a folder. The first executable one
    // wins; an empty result means none was found.
    for (const char* folder : {"/usr/bin/pandoc", "/usr/local/bin/pandoc"})
        if (executable(folder)) return folder;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before any benchmark, because the programs find the listener through the
    // environment it sets.
    if (!listener().start()) {
        std::fprintf(stderr, "cannot listen in a private runtime folder\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nmedians of 200 runs, process against process:\n");
    const Summary ours = repeated({HANDOVER_BINARY, "--request-on-stdin"}, kRequest, 200);
    print("vantrel-handover (hand-over)", ours);
    // Stays not ok when the program is absent, which also leaves out its ratio below.
    Summary whole;
    if (executable(VANTREL_BINARY)) {
        whole = repeated({VANTREL_BINARY, "--request-on-stdin"}, kRequest, 200);
        print("vantrel second start (hand-over)", whole);
    }
    Summary peer;
    if (const std::string program = pandoc(); !program.empty()) {
        char pattern[] = "/tmp/vantrel-bench-md-XXXXXX";
        if (::mkdtemp(pattern)) {
            const std::string in = std::string(pattern) + "/note.md";
            const std::string out = std::string(pattern) + "/note.html";
            if (FILE* file = std::fopen(in.c_str(), "w")) {
                std::fputs("# Note\n\nA paragraph.\n\n- one\n- two\n", file);
                std::fclose(file);
                peer = repeated({program, "-f", "gfm", "-t", "html", "-o", out, in}, {}, 50);
                print("pandoc tiny md to html (whole run)", peer);
            }
            ::unlink(in.c_str());
            ::unlink(out.c_str());
            ::rmdir(pattern);
        }
    } else {
        std::printf("pandoc not installed: no comparison\n");
    }
    // With medians of 2 ms and 50 ms this prints 25.0x.
    if (ours.ok && whole.ok) std::printf("second start / hand-over program: %.1fx\n", whole.medianMs / ours.medianMs);
    if (ours.ok && peer.ok) std::printf("pandoc whole run / hand-over program: %.1fx\n", peer.medianMs / ours.medianMs);
    if (ours.ok) std::printf("target: hand-over under 5 ms: %s\n", ours.medianMs < 5.0 ? "met" : "missed");
    // Includes the requests of the benchmark loops, not just those of the 200 runs.
    std::printf("requests taken by the listener: %ld\n", listener().taken.load());
    return 0;
}
