// vantrel-launch: starts the Vantrel shell for one call and reports on stdout
// what happened to the exit event.
//
//   vantrel-launch [--shell PATH] [--timeout SECONDS] [--no-event] ROOM USER [EXTRA-ARG...]
//   vantrel-launch [--shell PATH] [--timeout SECONDS] [--no-event] --raw --user USER -- [ARG...]
//
// The exit event is the POSIX named semaphore "/" + USER, which the shell
// posts when its window closes. Report lines, in the order they can appear:
//
//   vantrel-launch: event: /USER | event: none (REASON)
//   vantrel-launch: shell pid PID
//   vantrel-launch: event signalled after MS ms
//   vantrel-launch: timeout after S s | interrupted by signal SIG; forwarding it to the shell
//   vantrel-launch: shell still running N s after WHAT; killing it
//   vantrel-launch: shell exited with status N after MS ms | shell killed by signal SIG after MS ms
//   vantrel-launch: processes left behind: N
//   vantrel-launch: event signalled K times | event not signalled     (only when there is an event)
//
// The launcher is a child subreaper: whatever the shell's process tree leaves
// when the shell has gone (helpers still running, or ended and never reaped)
// becomes the launcher's, is counted as left behind, and is ended.
// Each line goes out in one write(2) as soon as it is known, so that tests can
// parse them even when the shell shares the same stdout. Times count from the
// spawn on CLOCK_MONOTONIC.
//
// Exit status: 0 when the shell exited with status 0, left nothing behind, and
// the event was signalled exactly once (or there was no event); 1 otherwise;
// 2 on usage errors.

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <semaphore.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "window/process_tree.h"

extern char** environ;

namespace {

constexpr const char* kPrefix = "vantrel-launch: ";
constexpr long kSliceMs = 20;
constexpr long kExitPollMs = 5;
constexpr long kGraceAfterEventMs = 10'000;
constexpr long kGraceAfterSignalMs = 5'000;
// The semaphore lives in /dev/shm as "sem." + name, which must fit NAME_MAX.
constexpr std::size_t kMaxUserBytes = NAME_MAX - 4;

volatile std::sig_atomic_t g_pending_signal = 0;

void on_signal(int sig) { g_pending_signal = sig; }

int take_pending_signal() {
    int sig = g_pending_signal;
    g_pending_signal = 0;
    return sig;
}

void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed stdout must not stop the clean-up
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void report(const std::string& line) { write_all(STDOUT_FILENO, kPrefix + line + "\n"); }
void complain(const std::string& line) { write_all(STDERR_FILENO, kPrefix + line + "\n"); }

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1'000'000L;
}

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&ts, nullptr);  // an interrupting signal just ends the slice early
}

const char kUsage[] =
    "usage: vantrel-launch [--shell PATH] [--timeout SECONDS] [--no-event] ROOM USER [EXTRA-ARG...]\n"
    "       vantrel-launch [--shell PATH] [--timeout SECONDS] [--no-event] --raw --user USER -- [ARG...]\n"
    "\n"
    "Starts the shell as: SHELL ----roomID=ROOM ----userID=USER [EXTRA-ARG...]\n"
    "(with --raw: SHELL ARG..., verbatim) and waits until the shell signals the\n"
    "exit event, the POSIX named semaphore \"/USER\", or exits.\n"
    "\n"
    "  --shell PATH       shell to start (default: 'vantrel' beside this program,\n"
    "                     else the installed one, " VANTREL_INSTALLED_SHELL " from here)\n"
    "  --timeout SECONDS  how long to wait for the event (default: 60)\n"
    "  --no-event         do not create the exit event\n"
    "  --raw              pass the arguments after '--' to the shell unchanged\n"
    "  --user USER        with --raw: the user id that names the event\n"
    "\n"
    "Options must come before ROOM; everything after USER goes to the shell.\n"
    "Exit status: 0 shell exited 0 and the event was signalled exactly once\n"
    "(or there was no event), 1 otherwise, 2 usage error.\n";

[[noreturn]] void usage_error(const std::string& why) {
    complain(why);
    write_all(STDERR_FILENO, kUsage);
    std::exit(2);
}

struct Options {
    std::optional<std::string> shell;
    double timeout_s = 60;
    std::string timeout_text = "60";
    bool event = true;
    bool raw = false;
    std::optional<std::string> user;  // --user, only with --raw
    std::vector<std::string> positional;
};

// Accepts "--name VALUE" and "--name=VALUE"; returns nullopt when arg is not --name.
std::optional<std::string> option_value(const std::string& name, int argc, char** argv, int& i) {
    const std::string arg = argv[i];
    if (arg == name) {
        if (i + 1 >= argc) usage_error(name + " needs a value");
        return std::string(argv[++i]);
    }
    if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
    return std::nullopt;
}

double parse_timeout(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The upper bound keeps the millisecond arithmetic far from overflow.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0 || value > 1e7)
        usage_error("--timeout needs a positive number of seconds, got '" + text + "'");
    return value;
}

Options parse_options(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "-h" || arg == "--help") {
            write_all(STDOUT_FILENO, kUsage);
            std::exit(0);
        }
        if (auto v = option_value("--shell", argc, argv, i)) {
            if (v->empty()) usage_error("--shell needs a path");
            o.shell = *v;
        } else if (auto t = option_value("--timeout", argc, argv, i)) {
            o.timeout_s = parse_timeout(*t);
            o.timeout_text = *t;
        } else if (auto u = option_value("--user", argc, argv, i)) {
            o.user = *u;
        } else if (arg == "--no-event") {
            o.event = false;
        } else if (arg == "--raw") {
            o.raw = true;
        } else {
            usage_error("unknown option '" + arg + "'");
        }
    }
    o.positional.assign(argv + i, argv + argc);
    if (o.raw) {
        if (!o.user) usage_error("--raw needs --user USER to name the event");
    } else {
        if (o.user) usage_error("--user is only used with --raw");
        if (o.positional.size() < 2) usage_error("ROOM and USER are required");
    }
    return o;
}

std::string default_shell_path() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        complain(std::string("cannot locate this program (/proc/self/exe): ") + std::strerror(errno));
        std::exit(1);
    }
    const std::string self(buf, static_cast<std::size_t>(n));
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    // In the build folder the shell is this program's neighbour; installed, it
    // lives in the package's own folder, VANTREL_INSTALLED_SHELL from bin/.
    const std::string beside = dir + "vantrel";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    const std::string installed = dir + VANTREL_INSTALLED_SHELL;
    if (::access(installed.c_str(), X_OK) == 0) {
        if (char* real = ::realpath(installed.c_str(), nullptr)) {
            std::string path(real);
            std::free(real);
            return path;
        }
        return installed;
    }
    return beside;  // the spawn says what is missing
}

bool user_can_name_event(const std::string& user) {
    return !user.empty() && user.find('/') == std::string::npos && user.size() <= kMaxUserBytes;
}

// Returns SEM_FAILED (with a message already written) when the event cannot be made.
// An event of that name may belong to a call that is still running: taking it
// over would let that call's close end this one, and this one's take its post.
// So it is left alone; only the user can tell that it is stale.
sem_t* create_event(const std::string& name) {
    sem_t* sem = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (sem == SEM_FAILED && errno == EEXIST) {
        complain("event " + name + " already exists: another call with this user id may be running "
                 "(if none is, remove /dev/shm/sem." + name.substr(1) + " and start again)");
        return SEM_FAILED;
    }
    if (sem == SEM_FAILED) complain("cannot create event " + name + ": " + std::strerror(errno));
    return sem;
}

struct Event {
    sem_t* sem = SEM_FAILED;
    std::string name;
    bool consumed = false;  // the wait took one post

    bool exists() const { return sem != SEM_FAILED; }

    bool try_take() {
        if (!exists() || consumed) return false;
        while (sem_trywait(sem) != 0) {
            if (errno != EINTR) return false;
        }
        consumed = true;
        return true;
    }

    // Waits up to one slice for a post; false on timeout or interruption.
    bool wait_slice() {
        if (!exists() || consumed) {
            sleep_ms(kSliceMs);
            return false;
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += kSliceMs * 1'000'000L;
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000L;
        }
        if (sem_timedwait(sem, &deadline) != 0) return false;
        consumed = true;
        return true;
    }

    int remaining() const {
        int value = 0;
        if (!exists() || sem_getvalue(sem, &value) != 0) return 0;
        return value < 0 ? 0 : value;
    }

    void destroy() {
        if (!exists()) return;
        sem_close(sem);
        sem_unlink(name.c_str());
        sem = SEM_FAILED;
    }
};

struct Shell {
    pid_t pid = -1;
    long started_ms = 0;
    bool gone = false;
    int status = 0;

    long elapsed_ms() const { return now_ms() - started_ms; }

    bool poll_exit() {
        if (gone) return true;
        for (;;) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return gone = true;
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
    }

    void send(int sig) const {
        if (!gone) kill(pid, sig);
    }
};

// Polls for the shell's exit for up to grace_ms and SIGKILLs it when the grace
// runs out. A signal to the launcher meanwhile is forwarded, recorded in
// interrupted_by, and cuts the remaining grace to kGraceAfterSignalMs.
void await_exit(Shell& shell, long grace_ms, std::string why, int& interrupted_by) {
    long deadline = now_ms() + grace_ms;
    while (!shell.poll_exit()) {
        if (int sig = take_pending_signal()) {
            if (!interrupted_by)
                report("interrupted by signal " + std::to_string(sig) + "; forwarding it to the shell");
            interrupted_by = sig;
            shell.send(sig);
            if (deadline - now_ms() > kGraceAfterSignalMs) {
                deadline = now_ms() + kGraceAfterSignalMs;
                grace_ms = kGraceAfterSignalMs;
                why = "after the signal";
            }
        }
        if (now_ms() >= deadline) {
            report("shell still running " + std::to_string(grace_ms / 1000) + " s " + why + "; killing it");
            shell.send(SIGKILL);
            while (waitpid(shell.pid, &shell.status, 0) < 0 && errno == EINTR) {
            }
            shell.gone = true;
            return;
        }
        sleep_ms(kExitPollMs);
    }
}

void install_signal_handlers() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A reader that went away must not kill the launcher before it removes the event.
    std::signal(SIGPIPE, SIG_IGN);
}

int spawn_shell(const std::string& path, const std::vector<std::string>& args, pid_t& pid) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The shell gets the signal dispositions a fresh process would have, not
    // the launcher's ignored SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

// Counts, ends and reaps what the shell's tree left behind.
int end_left_behind(pid_t shell_pid) {
    // Orphans are handed over when their parent ends; give the last ones a moment.
    timespec pause{0, 100'000'000L};
    nanosleep(&pause, nullptr);
    std::vector<pid_t> left = vantrel::Children(getpid());
    std::erase(left, shell_pid);
    std::string names;
    for (const pid_t pid : left) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + std::to_string(pid) + " " + name;
        kill(pid, SIGKILL);
    }
    for (const pid_t pid : left) waitpid(pid, nullptr, 0);
    if (!left.empty()) complain("left behind by the shell: " + names);
    return static_cast<int>(left.size());
}

int main(int argc, char** argv) {
    const Options opt = parse_options(argc, argv);
    install_signal_handlers();
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const std::string user = opt.raw ? *opt.user : opt.positional[1];
    std::vector<std::string> shell_args;
    if (opt.raw) {
        shell_args = opt.positional;
    } else {
        shell_args.push_back("----roomID=" + opt.positional[0]);
        shell_args.push_back("----userID=" + opt.positional[1]);
        shell_args.insert(shell_args.end(), opt.positional.begin() + 2, opt.positional.end());
    }
    const std::string shell_path = opt.shell ? *opt.shell : default_shell_path();

    Event event;
    if (!opt.event) {
        report("event: none (--no-event)");
    } else if (!user_can_name_event(user)) {
        report("event: none (user id cannot name an event)");
    } else {
        event.name = "/" + user;
        event.sem = create_event(event.name);
        if (!event.exists()) return 1;
        report("event: " + event.name);
    }

    if (int sig = take_pending_signal()) {
        report("interrupted by signal " + std::to_string(sig) + " before starting the shell");
        event.destroy();
        return 1;
    }

    Shell shell;
    shell.started_ms = now_ms();
    if (int rc = spawn_shell(shell_path, shell_args, shell.pid); rc != 0) {
        complain("cannot start shell " + shell_path + ": " + std::strerror(rc));
        event.destroy();
        return 1;
    }
    report("shell pid " + std::to_string(shell.pid));

    const long timeout_ms = std::lround(opt.timeout_s * 1000);
    bool timed_out = false;
    int interrupted_by = 0;
    for (;;) {
        if (int sig = take_pending_signal()) {
            interrupted_by = sig;
            break;
        }
        if (event.wait_slice()) break;
        // A post made just before exiting may still sit in the semaphore.
        if (shell.poll_exit()) {
            event.try_take();
            break;
        }
        if (shell.elapsed_ms() >= timeout_ms) {
            timed_out = true;
            break;
        }
    }
    if (event.consumed) report("event signalled after " + std::to_string(shell.elapsed_ms()) + " ms");

    if (interrupted_by) {
        report("interrupted by signal " + std::to_string(interrupted_by) + "; forwarding it to the shell");
        shell.send(interrupted_by);
        await_exit(shell, kGraceAfterSignalMs, "after the signal", interrupted_by);
    } else if (timed_out) {
        std::ostringstream s;
        s << opt.timeout_s;
        report("timeout after " + s.str() + " s");
        shell.send(SIGTERM);
        await_exit(shell, kGraceAfterSignalMs, "after SIGTERM", interrupted_by);
    } else {
        await_exit(shell, kGraceAfterEventMs, "after the event", interrupted_by);
    }

    const long ended_ms = shell.elapsed_ms();
    bool shell_ok = false;
    if (WIFEXITED(shell.status)) {
        shell_ok = WEXITSTATUS(shell.status) == 0;
        report("shell exited with status " + std::to_string(WEXITSTATUS(shell.status)) + " after " +
               std::to_string(ended_ms) + " ms");
    } else if (WIFSIGNALED(shell.status)) {
        report("shell killed by signal " + std::to_string(WTERMSIG(shell.status)) + " after " +
               std::to_string(ended_ms) + " ms");
    }

    const int left_behind = end_left_behind(shell.pid);
    report("processes left behind: " + std::to_string(left_behind));

    bool event_ok = true;
    if (event.exists()) {
        const int times = (event.consumed ? 1 : 0) + event.remaining();
        if (times == 0)
            report("event not signalled");
        else
            report("event signalled " + std::to_string(times) + " times");
        event_ok = times == 1;
    }
    event.destroy();

    return (shell_ok && left_behind == 0 && event_ok && !timed_out && !interrupted_by) ? 0 : 1;
}
