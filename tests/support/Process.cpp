/*
 * Starts this build's programs as child processes and collects what they report. spawn pipes
 * standard error back and sends standard output to /dev/null; spawnInTerminal runs the program on
 * a pseudo-terminal whose master side becomes err; runMeasured sends both outputs to temporary
 * files and waits for the end. A Child is read with waitFor as often as needed and then ended with
 * finish, which drains and closes err and reaps the process. processRunning scans /proc and shares
 * no state with the others.
 */
#include "Process.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testdata {

bool Child::waitFor(const std::string& text) {
    char line[4096];
    // Every line read is kept in errText, so lines that waitFor has already consumed are still
    // there after finish.
    while (std::fgets(line, sizeof line, err)) {
        errText += line;
        if (std::strstr(line, text.c_str()))
            return true;
    }
    return false;
}

int Child::finish() {
    char buf[4096];
    // Draining comes before waiting because a child blocked on writing to a full pipe would never
    // exit, and wait4 would then hang.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, err))
        errText.append(buf, n);
    std::fclose(err);
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    // ru_maxrss is in kilobytes on Linux, so a value of 204800 becomes 200.
    peakMegabytes = ru.ru_maxrss / 1024;
    // A child killed by SIGKILL (signal 9) reports 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

namespace {

std::vector<std::string> environment(const std::vector<std::string>& env) {
    // The given entries come first and the inherited ones follow; a name that appears in both is
    // kept twice.
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e)
        all.push_back(*e);
    return all;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    // The pointers aim into the strings' own buffers, so the strings must outlive the array and
    // stay unchanged while it is used; the trailing null ends argv or envp.
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

Child spawn(std::vector<std::string> args, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard error becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environ = environment(env);
    auto argv = pointers(args), envp = pointers(environ);
    Child c;
    // argv[0] must be a path, because posix_spawn does not search PATH.
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that reads see end of file once the child's copy closes;
    // after a failed spawn they see it at once.
    close(fds[1]);
    c.err = fdopen(fds[0], "r");
    return c;
}

Child spawnInTerminal(std::vector<std::string> args, const std::vector<std::string>& env) {
    // argv and envp are built before forking, so the child only has to call execve and _exit.
    std::vector<std::string> environ = environment(env);
    auto argv = pointers(args), envp = pointers(environ);
    Child c;
    int master = -1;
    c.pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (c.pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        // This runs only when execve fails, and finish then reports 127.
        _exit(127);
    }
    // When forkpty fails, pid is -1 and err stays null.
    c.err = c.pid > 0 ? fdopen(master, "r") : nullptr;
    return c;
}

Finished runMeasured(std::vector<std::string> args, const std::vector<std::string>& env) {
    char outName[] = "/tmp/tavola-out-XXXXXX", errName[] = "/tmp/tavola-err-XXXXXX";
    // mkstemp creates each file under a unique name; the descriptors are closed at once because
    // the child reopens the files by name and truncates them.
    close(mkstemp(outName));
    close(mkstemp(errName));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName, O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> environ = environment(env);
    auto argv = pointers(args), envp = pointers(environ);
    Finished f;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // If spawning fails, status stays -1 and out and err are read from the still empty files.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        rusage ru{};
        wait4(pid, &st, 0, &ru);
        f.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        f.peakMegabytes = ru.ru_maxrss / 1024;
    }
    // The time covers spawning and waiting, not only the child's own run.
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    f.out = slurp(outName);
    f.err = slurp(errName);
    std::remove(outName);
    std::remove(errName);
    return f;
}

bool processRunning(const std::string& part) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string pid = e.path().filename();
        // Only all-digit entries are processes, so entries such as self are skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Arguments in cmdline are separated by NUL bytes; joining them with spaces lets `part`
        // match across arguments, such as "prog --flag". A process that exits meanwhile reads as
        // empty and does not match.
        std::string cmdline = slurp(e.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0')
                c = ' ';
        if (cmdline.find(part) == std::string::npos)
            continue;
        std::string stat = slurp(e.path() / "stat");
        // The command name in stat is in parentheses and may itself contain ')', so the last one
        // is taken; the state letter sits two characters after it, as in "123 (x) Z" with ')' at 6
        // and 'Z' at 8.
        auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
            return true;
    }
    return false;
}

} // namespace testdata
