#include "SheetReaderProcess.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SheetReader.h"
#include "platform/text/Text.h"

extern char** environ;

namespace workbook {

namespace {

std::string readerProgram(const std::string& configured) {
    if (!configured.empty())
        return configured;
    if (const char* env = std::getenv("TAVOLA_SHEET_READER"); env && *env)
        return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path(".") : exe.parent_path()) / "tavola-sheet-reader";
}

std::string failure(const std::string& path, const std::string& why) {
    return "無法讀取活頁簿 " + path + "：" + why;
}

// The caller's environment, with the allocator of the reader set to take
// memory in large pieces (and huge pages where the system gives them): a read
// fills a fresh process's memory once, and page faults would otherwise cost
// as much as the reading.
std::vector<char*> childEnvironment() {
    static std::string tunables =
        "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:"
        "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0)
            env.push_back(*e);
    env.push_back(tunables.data());
    env.push_back(nullptr);
    return env;
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fd, O_CLOEXEC) != 0)
            throw WorkbookError(std::string("無法建立管道：") + std::strerror(errno));
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (fd[0] >= 0)
            ::close(fd[0]);
        fd[0] = -1;
    }
    void closeWrite() {
        if (fd[1] >= 0)
            ::close(fd[1]);
        fd[1] = -1;
    }
};

// Every signal back to its default and none blocked: the reader must die of
// what would kill it, whatever the caller has set up for itself.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup(int out, int err) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The reader program's arguments for a read.
std::vector<std::string> readerArguments(const std::string& program, const std::string& path,
                                         const std::string& sheet, const IsolatedRead& how) {
    const ReadLimits& l = how.limits;
    std::vector<std::string> args = {program,
                                     "--memory",
                                     std::to_string(how.memoryBytes),
                                     "--seconds",
                                     std::to_string(how.seconds),
                                     "--max-part-bytes",
                                     std::to_string(l.maxPartBytes),
                                     "--max-cells",
                                     std::to_string(l.maxCells),
                                     "--max-held-bytes",
                                     std::to_string(l.maxHeldBytes),
                                     "--held-per-row",
                                     std::to_string(l.heldPerRow),
                                     "--parent",
                                     std::to_string(::getpid())};
    if (!how.testFault.empty()) {
        args.push_back("--test-fault");
        args.push_back(how.testFault);
    }
    args.push_back("--");
    args.push_back(path);
    args.push_back(sheet);
    return args;
}

// A running reader. Whatever ends its use early, the reader does not
// outlive the object.
class Child {
  public:
    Child(const std::vector<std::string>& args, int out, int err) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        SpawnSetup setup(out, err);
        int rc = posix_spawn(&pid_, args[0].c_str(), &setup.actions, &setup.attr, argv.data(),
                             childEnvironment().data());
        if (rc != 0)
            throw WorkbookError("無法啟動活頁簿讀取程式 " + args[0] + "：" + std::strerror(rc));
    }
    ~Child() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void kill() { ::kill(pid_, SIGKILL); }
    // Its exit status, once it has ended.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }
    // Bytes it has read so far (its files), as the system counts them; 0 where
    // the system does not tell.
    std::uint64_t bytesRead() const {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/io").c_str(), "re");
        if (!f)
            return 0;
        unsigned long long n = 0;
        if (std::fscanf(f, "rchar: %llu", &n) != 1)
            n = 0;
        std::fclose(f);
        return n;
    }

  private:
    pid_t pid_ = 0;
    bool reaped_ = false;
};

// The reader's exit status when the sheet is not in the workbook.
constexpr int kNoSuchSheet = 3;

// How the wait for a reader's output ended.
enum class Waited { Done, TimedOut, Stopped };

// Takes the reader's grid (standard output) and message (standard error)
// until both end, the time runs out or `progress` asks to stop.
Waited collect(Child& child, int out, int err, const IsolatedRead& how, std::uint64_t fileSize,
               Grid::Receiver& grid, std::string& message) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(how.seconds);
    char errBuf[4096];
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return Waited::TimedOut;
        if (how.progress && !how.progress(std::min(child.bytesRead(), fileSize), fileSize))
            return Waited::Stopped;
        int n = ::poll(fds, 2, int(std::min<long long>(left, 100)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // The grid goes straight into its arrays; bytes beyond a complete
            // grid mean it is not one.
            auto [to, want] =
                i == 0 ? grid.space() : std::pair<char*, std::size_t>{errBuf, sizeof errBuf};
            char overflow[1];
            if (want == 0) {
                to = overflow;
                want = 1;
            }
            ssize_t got = ::read(fds[i].fd, to, want);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (i == 1) {
                if (message.size() < 65536)
                    message.append(errBuf, std::size_t(got));
            } else if (to == overflow) {
                throw WorkbookError("讀取程式傳回的資料不正確");
            } else {
                grid.received(std::size_t(got));
            }
        }
    }
    return Waited::Done;
}

// Why a reader that ended with this status gave no grid; empty when it
// ended well.
std::string endedBecause(int status, const std::string& message) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        return sig == SIGXCPU
                   ? "讀取時間超過上限"
                   : "讀取程式異常結束（訊號 " + std::to_string(sig) + "，" + strsignal(sig) + "）";
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0)
        return {};
    return message.empty() ? "讀取程式結束碼 " + std::to_string(code) : message;
}

} // namespace

// A started reader, its pipes and what it was asked.
struct IsolatedReading::Started {
    std::string path, sheet;
    IsolatedRead how;
    std::uint64_t fileSize = 0;
    Pipe out, err;
    std::optional<Child> child;
};

IsolatedReading::IsolatedReading(const std::string& path, const std::string& sheet,
                                 const IsolatedRead& how)
    : started_(std::make_unique<Started>()) {
    // FIFOs and devices are refused here too, before a child could block on them.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw WorkbookError("無法開啟檔案 " + path + "：" + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw WorkbookError("不是一般檔案，無法當作活頁簿讀取：" + path);
    Started& s = *started_;
    s.path = path;
    s.sheet = sheet;
    s.how = how;
    s.fileSize = std::uint64_t(st.st_size);
    // A larger pipe lets the reader hand over the grid in fewer turns.
    ::fcntl(s.out.fd[1], F_SETPIPE_SZ, 1 << 20);
    s.child.emplace(readerArguments(readerProgram(how.program), path, sheet, how), s.out.fd[1],
                    s.err.fd[1]);
    s.out.closeWrite();
    s.err.closeWrite();
}

IsolatedReading::~IsolatedReading() = default;

Grid IsolatedReading::take(std::function<bool(std::uint64_t, std::uint64_t)> progress) {
    if (!started_)
        throw std::logic_error("the read was taken already");
    std::unique_ptr<Started> started = std::move(started_);
    Started& s = *started;
    if (progress)
        s.how.progress = std::move(progress);
    const std::string& path = s.path;
    Child& child = *s.child;

    Grid::Receiver grid;
    std::string message;
    Waited waited;
    try {
        waited = collect(child, s.out.fd[0], s.err.fd[0], s.how, s.fileSize, grid, message);
    } catch (const WorkbookError& e) {
        throw WorkbookError(failure(path, e.what()));
    }
    if (waited != Waited::Done)
        child.kill();
    int status = child.wait();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();

    if (waited == Waited::Stopped)
        throw ReadStopped("已停止讀取活頁簿 " + path);
    if (waited == Waited::TimedOut)
        throw WorkbookError(
            failure(path, "讀取超過 " + std::to_string(s.how.seconds) + " 秒，已停止"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSuchSheet) {
        std::vector<std::string> lines = text::splitLines(message);
        if (!lines.empty())
            lines.erase(lines.begin());
        throw NoSuchSheet(path, s.sheet, std::move(lines));
    }
    std::string why = endedBecause(status, message);
    if (!why.empty())
        throw WorkbookError(why == message ? message : failure(path, why));
    return grid.take();
}

Grid readSheetIsolated(const std::string& path, const std::string& sheet, const IsolatedRead& how) {
    return IsolatedReading(path, sheet, how).take();
}

namespace {

void limit(int resource, std::uint64_t value) {
    rlimit r{rlim_t(value), rlim_t(value)};
    ::setrlimit(resource, &r);
}

} // namespace

namespace {

struct ReaderOptions {
    std::uint64_t memory = 0;
    unsigned seconds = 0;
    ReadLimits limits;
    pid_t parent = 0;
    bool printPeak = false;
    std::string fault, path, sheet;
};

// Nothing when the program is to end with `exit` (help, a usage error).
std::optional<ReaderOptions> readerOptions(int argc, char** argv, int& exit) {
    CLI::App app{"Reads one sheet of a workbook and writes it to standard output as a grid "
                 "(used by tavola and tavola-batch)."};
    ReaderOptions o;
    app.add_option("--memory", o.memory, "address-space limit in bytes (0: none)");
    app.add_option("--seconds", o.seconds, "processor-time limit in seconds (0: none)");
    app.add_option("--max-part-bytes", o.limits.maxPartBytes,
                   "largest part or file read, in bytes");
    app.add_option("--max-cells", o.limits.maxCells, "most cells kept");
    app.add_option("--max-held-bytes", o.limits.maxHeldBytes,
                   "most bytes the caller will hold: every cell's text, and a cost per cell and "
                   "per row");
    app.add_option("--held-per-row", o.limits.heldPerRow, "the caller's cost of one row, in bytes");
    app.add_option("--parent", o.parent,
                   "the calling process: the reader ends when it does (0: not watched)");
    app.add_flag("--print-peak-memory", o.printPeak,
                 "for measurements: print the peak resident memory to standard error");
    app.add_option("--test-fault", o.fault,
                   "test seam for the caller's containment tests: abort, hang or allocate")
        ->check(CLI::IsMember({"abort", "hang", "allocate"}));
    app.add_option("FILE", o.path, "workbook")->required();
    app.add_option("SHEET", o.sheet, "sheet name")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        exit = app.exit(e) == 0 ? 0 : 2;
        return std::nullopt;
    }
    return o;
}

// The test seam: fails as it is told to instead of reading.
void runTestFault(const std::string& fault) {
    if (fault == "abort")
        std::abort();
    if (fault == "hang")
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    if (fault == "allocate") {
        std::vector<std::vector<char>> hog;
        for (;;)
            hog.emplace_back(std::size_t(64) << 20, '\1');
    }
}

// The sheet written to standard output; the exit status.
int readAndSend(const ReaderOptions& o) {
    try {
        runTestFault(o.fault);
        Grid g = readSheet(o.path, o.sheet, o.limits);
        g.writeTo(STDOUT_FILENO);
        if (o.printPeak) {
            rusage ru{};
            ::getrusage(RUSAGE_SELF, &ru);
            std::fprintf(stderr, "peak memory: %ld MB\n", ru.ru_maxrss / 1024);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "無法讀取活頁簿 %s：所需記憶體超過上限\n", o.path.c_str());
    } catch (const NoSuchSheet& e) {
        // The sheets the workbook has, for the caller to offer: a line each
        // after the message, with status kNoSuchSheet.
        std::fprintf(stderr, "%s\n", e.what());
        for (std::string name : e.sheets()) {
            for (char& c : name)
                if (c == '\n' || c == '\r')
                    c = ' ';
            std::fprintf(stderr, "%s\n", name.c_str());
        }
        return kNoSuchSheet;
    } catch (const WorkbookError& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::runtime_error& e) {
        // File-system errors of the helpers.
        std::fprintf(stderr, "無法讀取活頁簿 %s：%s\n", o.path.c_str(), e.what());
    }
    return 1;
}

} // namespace

int sheetReaderMain(int argc, char** argv) {
    int exit = 0;
    std::optional<ReaderOptions> o = readerOptions(argc, argv, exit);
    if (!o)
        return exit;
    // Dies with the thread that started it; a parent gone before this point
    // (the reader now a child of another) ends it too.
    if (o->parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != o->parent)
            return 1;
    }
    if (o->memory)
        limit(RLIMIT_AS, o->memory);
    if (o->seconds)
        limit(RLIMIT_CPU, o->seconds);
    return readAndSend(*o);
}

} // namespace workbook
