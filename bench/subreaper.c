// subreaper: runs one command as a child subreaper, so that every process the
// command leaves behind (Chromium's crash handlers double-fork away from their
// parent) stays inside our tree, and reports what happens to that tree with
// CLOCK_MONOTONIC stamps, the clock Node's process.hrtime uses.
//
//   subreaper COMMAND [ARG...]
//
// The command's stdout is read line by line and each line is reported with
// the time it arrived. Its stdin is /dev/null; stderr is inherited.
// Commands, one per line on our stdin:
//   watch   open a pidfd on every process of the tree and report each exit
//   term    like watch, then send SIGTERM to the command
//   kill    SIGKILL every process of the tree (also done when stdin closes)
// Reports on stdout, one per line, NS being nanoseconds of CLOCK_MONOTONIC:
//   NS start PID           the command was started as PID
//   NS out TEXT            a line the command printed
//   NS watching PID...     the processes now watched
//   NS term PID            SIGTERM was sent
//   NS exited PID          a watched process ended
//   NS reaped PID STATUS   a child (the command, or an orphan) was reaped
//   NS empty               no process is left; we exit with the command's status
// SIGTERM, SIGINT and SIGHUP sent to us are passed on to the command.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_WATCH 256
#define MAX_PROCS 32768

static pid_t child = -1;
static int child_status = 0;
static int child_gone = 0;

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// One write per report, so a reader never sees half a line.
static void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void report(const char* fmt, ...) {
    char buf[8192];
    int n = snprintf(buf, sizeof buf, "%lld ", now_ns());
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(buf + n, sizeof buf - (size_t)n - 1, fmt, ap);
    va_end(ap);
    if (n > (int)sizeof buf - 2) n = (int)sizeof buf - 2;
    buf[n++] = '\n';
    const char* p = buf;
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, (size_t)n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= (int)w;
    }
}

static pid_t parent_of(pid_t pid) {
    char path[64], buf[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    // The command name may hold blanks and parentheses: skip to the last ')'.
    char* p = strrchr(buf, ')');
    if (!p) return -1;
    char state;
    int ppid;
    if (sscanf(p + 1, " %c %d", &state, &ppid) != 2) return -1;
    return ppid;
}

// Every descendant of ours, found through the parent links in /proc.
static int tree(pid_t* out, int max) {
    static pid_t pids[MAX_PROCS], ppids[MAX_PROCS];
    int count = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    struct dirent* e;
    while ((e = readdir(d)) && count < MAX_PROCS) {
        char* end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        pid_t pp = parent_of((pid_t)pid);
        if (pp < 0) continue;
        pids[count] = (pid_t)pid;
        ppids[count] = pp;
        ++count;
    }
    closedir(d);
    int n = 0;
    out[n++] = getpid();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < count && n < max; ++j)
            if (ppids[j] == out[i]) out[n++] = pids[j];
    }
    // Ourselves out; the rest in discovery order.
    memmove(out, out + 1, (size_t)(n - 1) * sizeof *out);
    return n - 1;
}

static int watch_fd[MAX_WATCH];
static pid_t watch_pid[MAX_WATCH];
static int watch_count = 0;

static void watch(void) {
    pid_t pids[MAX_WATCH];
    int n = tree(pids, MAX_WATCH);
    char line[4096];
    int len = snprintf(line, sizeof line, "watching");
    for (int i = 0; i < n; ++i) {
        int already = 0;
        for (int k = 0; k < watch_count; ++k)
            if (watch_pid[k] == pids[i]) already = 1;
        if (already || watch_count >= MAX_WATCH) continue;
        int fd = (int)syscall(SYS_pidfd_open, pids[i], 0);
        if (fd < 0) continue;  // ended between the scan and now
        watch_fd[watch_count] = fd;
        watch_pid[watch_count] = pids[i];
        ++watch_count;
        if (len < (int)sizeof line - 16) len += snprintf(line + len, sizeof line - (size_t)len, " %d", pids[i]);
    }
    report("%s", line);
}

static void kill_tree(void) {
    pid_t pids[MAX_WATCH];
    int n = tree(pids, MAX_WATCH);
    for (int i = 0; i < n; ++i) kill(pids[i], SIGKILL);
}

static void reap(void) {
    for (;;) {
        int status;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        report("reaped %d %d", pid, status);
        if (pid == child) {
            child_gone = 1;
            child_status = status;
        }
    }
}

static int no_children(void) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // WNOWAIT: only asks; reap() does the reaping.
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

struct line_buffer {
    char data[65536];
    size_t used;
};

// Reports complete lines; returns 0 at end of input.
static int pump(int fd, struct line_buffer* b, const char* tag, int (*handle)(const char*)) {
    ssize_t n = read(fd, b->data + b->used, sizeof b->data - b->used - 1);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        if (b->used) {
            b->data[b->used] = '\0';
            if (tag) report("%s %s", tag, b->data);
            else handle(b->data);
        }
        b->used = 0;
        return 0;
    }
    b->used += (size_t)n;
    char* start = b->data;
    char* nl;
    while ((nl = memchr(start, '\n', b->used - (size_t)(start - b->data)))) {
        *nl = '\0';
        if (tag) report("%s %s", tag, start);
        else handle(start);
        start = nl + 1;
    }
    b->used -= (size_t)(start - b->data);
    memmove(b->data, start, b->used);
    if (b->used == sizeof b->data - 1) {  // a line longer than the buffer: cut it
        b->data[b->used] = '\0';
        if (tag) report("%s %s", tag, b->data);
        b->used = 0;
    }
    return 1;
}

static int command(const char* text) {
    if (strcmp(text, "watch") == 0) {
        watch();
    } else if (strcmp(text, "term") == 0) {
        watch();
        if (!child_gone) kill(child, SIGTERM);
        report("term %d", child);
    } else if (strcmp(text, "kill") == 0) {
        kill_tree();
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: subreaper COMMAND [ARG...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("subreaper: PR_SET_CHILD_SUBREAPER");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGCHLD);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, NULL);
    int sfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        perror("subreaper: pipe");
        return 1;
    }
    child = fork();
    if (child < 0) {
        perror("subreaper: fork");
        return 1;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &mask, NULL);
        signal(SIGPIPE, SIG_DFL);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        fprintf(stderr, "subreaper: cannot run %s: %s\n", argv[1], strerror(errno));
        _exit(127);
    }
    close(out[1]);
    report("start %d", child);

    static struct line_buffer child_out, control;
    int out_open = 1, control_open = 1;
    for (;;) {
        struct pollfd fds[3 + MAX_WATCH];
        int nfds = 0;
        fds[nfds++] = (struct pollfd){.fd = sfd, .events = POLLIN};
        fds[nfds++] = (struct pollfd){.fd = out_open ? out[0] : -1, .events = POLLIN};
        fds[nfds++] = (struct pollfd){.fd = control_open ? STDIN_FILENO : -1, .events = POLLIN};
        for (int i = 0; i < watch_count; ++i) fds[nfds++] = (struct pollfd){.fd = watch_fd[i], .events = POLLIN};

        // Nothing left to wait for: every process is gone and its output read.
        if (!out_open && no_children()) break;

        if (poll(fds, (nfds_t)nfds, 1000) < 0) {
            if (errno == EINTR) continue;
            perror("subreaper: poll");
            break;
        }
        // Exits first: they are what the times are taken for.
        for (int i = 0; i < watch_count; ++i) {
            if (!(fds[3 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            report("exited %d", watch_pid[i]);
            close(watch_fd[i]);
            watch_fd[i] = -1;
        }
        int kept = 0;
        for (int i = 0; i < watch_count; ++i) {
            if (watch_fd[i] < 0) continue;
            watch_fd[kept] = watch_fd[i];
            watch_pid[kept] = watch_pid[i];
            ++kept;
        }
        watch_count = kept;
        if (fds[0].revents & POLLIN) {
            struct signalfd_siginfo si;
            while (read(sfd, &si, sizeof si) == (ssize_t)sizeof si) {
                if (si.ssi_signo == SIGCHLD) continue;
                if (!child_gone) kill(child, (int)si.ssi_signo);
            }
            reap();
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) out_open = pump(out[0], &child_out, "out", NULL);
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            control_open = pump(STDIN_FILENO, &control, NULL, command);
            // Whoever drove us has gone: leave nothing running behind it.
            if (!control_open) kill_tree();
        }
        reap();
    }
    report("empty");
    if (WIFEXITED(child_status)) return WEXITSTATUS(child_status);
    if (WIFSIGNALED(child_status)) return 128 + WTERMSIG(child_status);
    return 1;
}
