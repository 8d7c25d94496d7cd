// sandbox.cpp: a child process that owns nothing, for running untrusted
// computations (see sandbox.h).
//
// Owns: the system-call filter, the Landlock rules, the private root a root
// server builds for each run, and the chain of processes that carries them:
//   server thread -> launcher (leaves the server's namespaces, builds the root)
//                 -> keeper (PID 1 of the new namespace: reaps, reports)
//                 -> the program (confines itself, then exec).
// Without root there are no namespaces and the program is the server's own
// child. Everything the children need (argument arrays, filter, rules,
// descriptors, paths) is built before the fork; after it they make only
// system calls and, being single-threaded by then, forks, so this is safe in
// a threaded server (and under the thread sanitizer, which must see each
// fork). A child that fails to confine itself says which step failed on a
// report pipe that exec closes, so nothing the program does can pass for a
// failed start.
// A warm service is the same chain around a long-lived program (no CPU limit
// of its own, a filter that lets it fork but never make namespaces) and the
// server's end of its channel (replay/warm/warm_protocol.h): the setup that
// each of its children applies (the run's filter and its own Landlock
// domain), the jobs, and the children's ends, judged as a run's end is.
#include "replays/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>    // AUDIT_ARCH_* for the filter's architecture check
#include <linux/filter.h>   // sock_filter, BPF_* macros
#include <linux/seccomp.h>  // SECCOMP_RET_*, seccomp_data
#include <poll.h>
#include <sched.h>  // unshare, CLONE_NEW*, CLONE_THREAD
#include <signal.h>
#include <sys/mman.h>  // memfd_create
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>  // realpath
#include <cstring>
#include <span>
#include <thread>
#include <utility>

#include "warm_protocol.h"

namespace scored {
namespace {

constexpr rlim_t kMaxDescriptors = 16;  // the loader opens libraries one at a time
constexpr int kExitSetupFailed = 126;   // a child of the chain could not go on
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxReportBytes = 256;  // errno and the name of the step that failed
// A warm service loads the game's data (a few hundred ms) before it is
// ready; a run's own wall-clock limit starts only with the run.
constexpr unsigned kServiceStartMs = 30000;
constexpr unsigned kServiceStopMs = 1000;  // an idle service ends at once when told

// The child's descriptors, from the first fork until exec. Exec closes all
// but the three streams.
constexpr int kExecFd = 3;     // the program, opened by the server
constexpr int kRulesetFd = 4;  // the Landlock rules, until applied
constexpr int kDataFd = 5;     // the readable folder, bound into a private root
constexpr int kCwdFd = 6;      // an empty, deleted folder: the working folder without a root
constexpr int kReportFd = 7;   // why the start failed; closed by exec
constexpr int kFirstFreeFd = 8;

// The private root of a root server's run, built on a tmpfs mounted (in the
// run's own mount namespace only) over a folder every system has.
constexpr const char* kRootMount = "/tmp";
constexpr const char* kRootOptions = "size=64k,nr_inodes=512,mode=0755";
constexpr const char* kEmptyFolder = "/.empty";  // the working folder, deleted once entered
// Top-level entries of the system copied into the private root: a folder is
// bound read-only, a link (merged /usr) is copied as a link.
constexpr const char* kRootEntries[] = {"/usr", "/lib", "/lib64", "/lib32", "/libx32"};
constexpr const char* kLoaderCache = "/etc/ld.so.cache";
// What Landlock lets the program read and execute besides the given folder.
constexpr const char* kLibraryFolders[] = {"/usr/lib", "/usr/lib64", "/usr/lib32", "/usr/local/lib",
                                           "/lib",     "/lib64",     "/lib32"};
constexpr unsigned long kNamespaces =
    CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS;
// Every namespace a clone could make: refused to a warm verifier's forks.
constexpr uint32_t kCloneNamespaces = kNamespaces | CLONE_NEWUSER | CLONE_NEWCGROUP;

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
constexpr uint32_t kX32SyscallBit = 0x40000000;  // the x32 ABI's numbers, refused outright
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the sandbox's system-call filter knows x86-64 and AArch64"
#endif

// System calls that fail with EPERM inside the sandbox: sockets, processes,
// tracing and other processes' memory, namespaces and mounts, and kernel
// interfaces a verifier never needs but an attacker would reach for.
constexpr long kRefusedCalls[] = {
    SYS_socket,
    SYS_socketpair,
    SYS_ptrace,
    SYS_process_vm_readv,
    SYS_process_vm_writev,
    SYS_kcmp,
    SYS_tkill,
    SYS_pidfd_open,
    SYS_pidfd_send_signal,
    SYS_pidfd_getfd,
    SYS_unshare,
    SYS_setns,
    SYS_mount,
    SYS_umount2,
    SYS_pivot_root,
    SYS_chroot,
    SYS_open_tree,
    SYS_move_mount,
    SYS_fsopen,
    SYS_fsmount,
    SYS_open_by_handle_at,
    SYS_name_to_handle_at,
    SYS_io_uring_setup,
    SYS_bpf,
    SYS_userfaultfd,
    SYS_perf_event_open,
    SYS_keyctl,
    SYS_add_key,
    SYS_request_key,
    SYS_shmget,
    SYS_msgget,
    SYS_semget,
#ifdef SYS_fork
    SYS_fork,
#endif
#ifdef SYS_vfork
    SYS_vfork,
#endif
};
// Signals: allowed only when the first argument (the target process) is the
// program itself; its own PID is written into the filter just before it is
// installed.
constexpr long kSelfOnlyCalls[] = {SYS_kill, SYS_tgkill, SYS_rt_sigqueueinfo,
                                   SYS_rt_tgsigqueueinfo};

// Landlock's interface, as far as this file uses it (the C library's
// headers may predate the kernel's newer rights).
constexpr uint64_t kFsExecute = 1ull << 0;
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
constexpr uint64_t kFsRightsAbi1 = (1ull << 13) - 1;  // execute .. make_sym
constexpr uint64_t kFsRefer = 1ull << 13;             // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;          // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;          // ABI 5
constexpr uint64_t kNetBindConnectTcp = 3;            // ABI 4
constexpr uint64_t kScopeUnixAndSignal = 3;           // ABI 6
constexpr uint32_t kLandlockVersionFlag = 1;
constexpr int kLandlockRulePathBeneath = 1;

struct LandlockRulesetAttr {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;
    uint64_t scoped;
};
struct __attribute__((packed)) LandlockPathBeneathAttr {
    uint64_t allowedAccess;
    int32_t parentFd;
};

// The Landlock ABI of the running kernel; 0 when it has none.
int LandlockAbi() {
    static const int abi = [] {
        const long v = syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockVersionFlag);
        return v > 0 ? static_cast<int>(v) : 0;
    }();
    return abi;
}

void Emit(std::vector<sock_filter>& program, sock_filter instruction) {
    program.push_back(instruction);
}

// The filter: a foreign architecture kills the child; the refused calls
// fail; signals go only to the program itself; clone works only for
// threads; clone3 reports ENOSYS so the C library starts threads with clone,
// whose flags the filter can read. `selfSlots` receives the instructions
// that must hold the program's PID.
// A warm verifier's own filter (`forks`) differs in two ways: clone may make
// processes (never namespaces), and signals are left to Landlock's scope,
// which lets it signal only its own children: each child then installs the
// run's filter above this one.
std::vector<sock_filter> BuildFilter(std::vector<size_t>& selfSlots, bool forks = false) {
    std::vector<sock_filter> p;
    Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 0, 1));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
    for (long call : kRefusedCalls) {
        Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    for (long call : forks ? std::span<const long>() : std::span<const long>(kSelfOnlyCalls)) {
        // The low word of a pid_t argument is all the kernel reads of it.
        Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 4));
        Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        selfSlots.push_back(p.size());
        Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
        Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    // Last, so that "not clone" can skip straight to the final allow.
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
    Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    if (forks)
        Emit(p, BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kCloneNamespaces, 0, 1));
    else
        Emit(p, BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return p;
}

// Lets the ruleset grant `rights` beneath an opened folder, or on one file.
bool AllowBeneath(int ruleset, int fd, uint64_t rights) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) rights &= kFsExecute | kFsReadFile;
    const LandlockPathBeneathAttr rule{rights, fd};
    return syscall(SYS_landlock_add_rule, ruleset, kLandlockRulePathBeneath, &rule, 0) == 0;
}

// The same for a system path; one the system lacks is skipped.
bool AllowBeneath(int ruleset, const char* path, uint64_t rights) {
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return true;
    const bool added = AllowBeneath(ruleset, fd, rights);
    close(fd);
    return added;
}

// The Landlock rules of one run: read the libraries, the program (the very
// file opened as `program`) and the folder `readable` (-1: none); nothing
// else, no TCP, no signals or abstract sockets outside the run. -1 without
// an error when the kernel has no Landlock.
int BuildRuleset(int program, int readable, std::string& error) {
    const int abi = LandlockAbi();
    if (abi == 0) return -1;
    LandlockRulesetAttr attr{kFsRightsAbi1, 0, 0};
    if (abi >= 2) attr.handledAccessFs |= kFsRefer;
    if (abi >= 3) attr.handledAccessFs |= kFsTruncate;
    if (abi >= 4) attr.handledAccessNet = kNetBindConnectTcp;
    if (abi >= 5) attr.handledAccessFs |= kFsIoctlDev;
    if (abi >= 6) attr.scoped = kScopeUnixAndSignal;
    const size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) {
        error = std::string("landlock ruleset: ") + std::strerror(errno);
        return -1;
    }
    fcntl(ruleset, F_SETFD, FD_CLOEXEC);
    const uint64_t readAndRun = kFsExecute | kFsReadFile | kFsReadDir;
    bool ok = AllowBeneath(ruleset, program, kFsExecute | kFsReadFile);
    for (const char* folder : kLibraryFolders) ok = ok && AllowBeneath(ruleset, folder, readAndRun);
    ok = ok && AllowBeneath(ruleset, kLoaderCache, kFsReadFile);
    if (ok && readable >= 0) ok = AllowBeneath(ruleset, readable, kFsReadFile | kFsReadDir);
    if (!ok) {
        error = std::string("landlock rule: ") + std::strerror(errno);
        close(ruleset);
        return -1;
    }
    return ruleset;
}

// An anonymous file holding the input, sealed so the child cannot change it.
int SealedInput(std::string_view input, std::string& error) {
    const int fd = memfd_create("sandbox-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("writing the input: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// A folder that is empty and stays empty: made, opened and removed at once.
int EmptyDeletedFolder() {
    char path[] = "/tmp/quorvane-sandbox-XXXXXX";
    if (!mkdtemp(path)) return -1;
    const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    rmdir(path);
    return fd;
}

// One step of building the private root.
struct RootStep {
    enum Kind { kFolder, kFile, kLink, kBind, kBindReadable } kind;
    std::string path;         // inside kRootMount
    std::string source;       // kLink: its target; kBind: what is bound there
    unsigned long flags = 0;  // kBind, kBindReadable: the read-only remount's flags
};

void AddFolders(std::vector<RootStep>& steps, const std::string& absolute) {
    for (size_t slash = absolute.find('/', 1);; slash = absolute.find('/', slash + 1)) {
        steps.push_back({RootStep::kFolder, kRootMount + absolute.substr(0, slash), "", 0});
        if (slash == std::string::npos) break;
    }
}

// The private root: the system's libraries and the readable folder at its
// own path, all read-only; an empty folder to work in.
std::vector<RootStep> PlanRoot(const std::string& readable) {
    constexpr unsigned long kReadOnly = MS_RDONLY | MS_NOSUID | MS_NODEV;
    std::vector<RootStep> steps;
    for (const char* entry : kRootEntries) {
        struct stat info {};
        if (lstat(entry, &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = readlink(entry, target, sizeof target - 1);
            if (n > 0)
                steps.push_back({RootStep::kLink, kRootMount + std::string(entry),
                                 std::string(target, static_cast<size_t>(n)), 0});
        } else if (S_ISDIR(info.st_mode)) {
            AddFolders(steps, entry);
            steps.push_back({RootStep::kBind, kRootMount + std::string(entry), entry, kReadOnly});
        }
    }
    if (access(kLoaderCache, R_OK) == 0) {
        AddFolders(steps, "/etc");
        steps.push_back({RootStep::kFile, kRootMount + std::string(kLoaderCache), "", 0});
        steps.push_back(
            {RootStep::kBind, kRootMount + std::string(kLoaderCache), kLoaderCache, kReadOnly});
    }
    if (!readable.empty()) {
        AddFolders(steps, readable);
        steps.push_back(
            {RootStep::kBindReadable, kRootMount + readable, "", kReadOnly | MS_NOEXEC});
    }
    steps.push_back({RootStep::kFolder, kRootMount + std::string(kEmptyFolder), "", 0});
    return steps;
}

struct ChildPlan {
    std::vector<char*> argv;
    char* envp[1] = {nullptr};
    std::vector<sock_filter> filter;
    std::vector<size_t> selfSlots;
    std::vector<RootStep> root;
    bool privateRoot = false;  // root: namespaces and a private root
    bool switchUser = false;
    bool longLived = false;  // a warm verifier: no CPU limit of its own, may fork
    uid_t uid = 0;
    pid_t server = 0;
    SandboxLimits limits;
    // Descriptors in the server, moved to their places in the child; -1: none.
    int sources[kFirstFreeFd] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// --- In the children: system calls only from here on. ---

// Says on the report pipe which step failed and why, then ends the child.
[[noreturn]] void Fail(const char* step) {
    const int code = errno;
    if (write(kReportFd, &code, sizeof code) == sizeof code) {
        const ssize_t ignored = write(kReportFd, step, strlen(step));
        (void)ignored;
    }
    _exit(kExitSetupFailed);
}

void SetLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// Puts every planned descriptor at its place and closes all others. Each is
// first copied above the places so that no move overwrites another source.
void ArrangeDescriptors(const int (&sources)[kFirstFreeFd]) {
    int copies[kFirstFreeFd];
    for (int i = 0; i < kFirstFreeFd; ++i)
        copies[i] = sources[i] < 0 ? -1 : fcntl(sources[i], F_DUPFD, kFirstFreeFd);
    for (int i = 0; i < kFirstFreeFd; ++i) {
        if (copies[i] < 0)
            close(i);
        else if (dup2(copies[i], i) < 0)
            _exit(kExitSetupFailed);
    }
    if (syscall(SYS_close_range, static_cast<unsigned>(kFirstFreeFd), ~0u, 0u) != 0)
        for (int fd = kFirstFreeFd; fd < 65536; ++fd) close(fd);
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    fcntl(kExecFd, F_SETFD, FD_CLOEXEC);
}

// Dies with the parent, and at once if the parent is already gone (it may
// have died before the signal was asked for). `parentAlive` tells.
template <typename Check>
void DieWithParent(Check parentAlive) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) Fail("ask for the parent-death signal");
    if (!parentAlive()) _exit(kExitSetupFailed);
}

// The program's last steps: limits, its own user, the rules, the filter, exec.
[[noreturn]] void ConfineAndExec(ChildPlan& plan, pid_t parent) {
    if (!plan.longLived) SetLimit(RLIMIT_CPU, plan.limits.cpuSeconds, plan.limits.cpuSeconds + 1);
    SetLimit(RLIMIT_AS, plan.limits.addressSpaceBytes, plan.limits.addressSpaceBytes);
    SetLimit(RLIMIT_FSIZE, 0, 0);
    SetLimit(RLIMIT_NOFILE, kMaxDescriptors, kMaxDescriptors);
    SetLimit(RLIMIT_CORE, 0, 0);
    if (plan.switchUser &&
        (setgroups(0, nullptr) != 0 || setresgid(plan.uid, plan.uid, plan.uid) != 0 ||
         setresuid(plan.uid, plan.uid, plan.uid) != 0))
        Fail("switch to the run's own user");
    // After the switch: a change of user clears the parent-death signal.
    DieWithParent([&] { return getppid() == parent; });
    // Without a private root: the deleted folder, else "/", which the rules hide.
    if (!plan.privateRoot && (plan.sources[kCwdFd] < 0 || fchdir(kCwdFd) != 0) && chdir("/") != 0)
        Fail("enter the working folder");
    close(kDataFd);
    close(kCwdFd);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("set no_new_privs");
    if (plan.sources[kRulesetFd] >= 0) {
        if (syscall(SYS_landlock_restrict_self, kRulesetFd, 0) != 0)
            Fail("apply the Landlock rules");
        close(kRulesetFd);
    }
    const uint32_t self = static_cast<uint32_t>(getpid());
    for (size_t slot : plan.selfSlots) plan.filter[slot].k = self;
    sock_fprog program{static_cast<unsigned short>(plan.filter.size()), plan.filter.data()};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) Fail("install the filter");
    syscall(SYS_execveat, kExecFd, "", plan.argv.data(), plan.envp, AT_EMPTY_PATH);
    Fail("execute the program");
}

// Builds the private root in this (new) mount namespace and enters its
// empty working folder. `readable` is a detached copy of the readable
// folder's mount: a mount of the server's namespace cannot be bound here.
void EnterPrivateRoot(const std::vector<RootStep>& steps, int readable) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail("make mounts private");
    if (mount("tmpfs", kRootMount, "tmpfs", MS_NOSUID | MS_NODEV, kRootOptions) != 0)
        Fail("mount the private root");
    for (const RootStep& step : steps) {
        const char* path = step.path.c_str();
        switch (step.kind) {
            case RootStep::kFolder:
                if (mkdir(path, 0755) != 0 && errno != EEXIST) Fail("make a folder of the root");
                break;
            case RootStep::kFile: {
                const int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) Fail("make a file of the root");
                close(fd);
                break;
            }
            case RootStep::kLink:
                if (symlink(step.source.c_str(), path) != 0) Fail("make a link of the root");
                break;
            case RootStep::kBind:
                if (mount(step.source.c_str(), path, nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                    mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | step.flags, nullptr) != 0)
                    Fail("bind a folder into the root");
                break;
            case RootStep::kBindReadable:
                if (move_mount(readable, "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH) != 0 ||
                    mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | step.flags, nullptr) != 0)
                    Fail("bind the readable folder into the root");
                break;
        }
    }
    if (chroot(kRootMount) != 0 || chdir(kEmptyFolder) != 0 || rmdir(kEmptyFolder) != 0)
        Fail("enter the private root");
    if (mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0)
        Fail("make the private root read-only");
}

// A pipe whose ends lie above the child's fixed descriptors (a free slot
// below, e.g. no rules on a kernel without Landlock, would be taken and then
// closed with the slots).
void PipeAboveSlots(int (&ends)[2], const char* step) {
    int made[2];
    if (pipe2(made, O_CLOEXEC) != 0) Fail(step);
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(made[i], F_DUPFD_CLOEXEC, kFirstFreeFd);
        if (ends[i] < 0) Fail(step);
        close(made[i]);
    }
}

// Ends this process the way `status` says another one ended.
[[noreturn]] void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        SetLimit(RLIMIT_CORE, 0, 0);
        signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : kExitSetupFailed);
}

pid_t WaitFor(pid_t child, int& status, rusage* usage = nullptr) {
    pid_t done;
    while ((done = wait4(child, &status, 0, usage)) < 0 && errno == EINTR) {
    }
    return done;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// PID 1 of the run's namespace: starts the program, waits for it and hands
// its status to the launcher (a PID 1 cannot die of most signals itself).
[[noreturn]] void RunKeeper(ChildPlan& plan, int alive, int statusOut) {
    DieWithParent([&] {
        pollfd launcher{alive, POLLIN, 0};
        return poll(&launcher, 1, 0) == 0;  // a hang-up: the launcher is gone
    });
    const pid_t program = fork();  // single-threaded here: the C library's fork is safe
    if (program < 0) Fail("start the program");
    if (program == 0) {
        close(alive);
        close(statusOut);
        ConfineAndExec(plan, 1);
    }
    for (int fd = 0; fd < kFirstFreeFd; ++fd) close(fd);
    int status = 0;
    if (WaitFor(program, status) == program) {
        const ssize_t ignored = write(statusOut, &status, sizeof status);
        (void)ignored;
    }
    _exit(0);
}

// The server's child under root: leaves the server's namespaces, builds the
// private root, starts the keeper and ends as the program ended.
[[noreturn]] void RunLauncher(ChildPlan& plan) {
    const int readable =
        plan.sources[kDataFd] < 0
            ? -1
            : open_tree(kDataFd, "",
                        OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH | AT_RECURSIVE);
    if (plan.sources[kDataFd] >= 0 && readable < 0) Fail("copy the readable folder's mount");
    if (unshare(kNamespaces) != 0) {
        plan.privateRoot = false;  // a container without the right: confine what we can
        ConfineAndExec(plan, plan.server);
    }
    EnterPrivateRoot(plan.root, readable);
    close(readable);
    int alive[2], status[2];
    PipeAboveSlots(alive, "make the keeper's pipes");
    PipeAboveSlots(status, "make the keeper's pipes");
    const pid_t keeper = fork();
    if (keeper < 0) Fail("start the keeper");
    if (keeper == 0) {
        close(alive[1]);
        close(status[0]);
        RunKeeper(plan, alive[0], status[1]);
    }
    close(alive[0]);
    close(status[1]);
    for (int fd = 0; fd < kFirstFreeFd; ++fd) close(fd);
    int keeperStatus = 0, programStatus = 0;
    WaitFor(keeper, keeperStatus);
    if (read(status[0], &programStatus, sizeof programStatus) == sizeof programStatus)
        EndAs(programStatus);
    EndAs(keeperStatus);
}

[[noreturn]] void RunChild(ChildPlan& plan) {
    ArrangeDescriptors(plan.sources);
    DieWithParent([&] { return getppid() == plan.server; });
    // Out of the server's process group and session, with no blocked signal
    // and none ignored that the server ignores (the chain waits for its
    // children; the program starts as from a shell).
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (plan.privateRoot) RunLauncher(plan);
    ConfineAndExec(plan, plan.server);
}

// --- Back in the server. ---

// Reads the streams until they close, the wall clock runs out or one grows
// too large. Returns the outcome so far (kExited when all closed).
SandboxOutcome Collect(int output, int errors, int report, const SandboxLimits& limits,
                       SandboxResult& result, std::string& reported) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pollfd fds[3] = {{output, POLLIN, 0}, {errors, POLLIN, 0}, {report, POLLIN, 0}};
    std::string* sinks[3] = {&result.output, &result.errors, &reported};
    const size_t bounds[3] = {limits.maxOutputBytes, limits.maxOutputBytes, kMaxReportBytes};
    char chunk[kReadChunk];
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return SandboxOutcome::kTimedOut;
        const int ready = poll(fds, 3, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return SandboxOutcome::kTimedOut;
        for (int i = 0; i < 3 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            if (sinks[i]->size() + static_cast<size_t>(n) > bounds[i])
                return SandboxOutcome::kOutputTooLarge;
            sinks[i]->append(chunk, static_cast<size_t>(n));
        }
    }
    return SandboxOutcome::kExited;
}

// The report pipe's content as a sentence: "<step>: <reason>".
std::string ReadReport(const std::string& reported) {
    int code = 0;
    if (reported.size() < sizeof code) return "the child could not confine itself";
    std::memcpy(&code, reported.data(), sizeof code);
    std::string step;
    for (const char c : reported.substr(sizeof code)) step += (c >= 32 && c < 127) ? c : '?';
    return "cannot " + step + ": " + std::strerror(code);
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

// Everything a run's children use, opened and built before the fork. False
// with `error` when the program or the folder cannot be opened.
bool PreparePlan(const std::vector<std::string>& argv, std::vector<std::string>& args,
                 const SandboxLimits& limits, const SandboxFiles& files, ChildPlan& plan,
                 std::string& error, bool longLived = false) {
    plan.sources[kExecFd] = open(argv[0].c_str(), O_PATH | O_CLOEXEC);
    if (plan.sources[kExecFd] < 0) {
        error = "cannot open the program " + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    std::string readable;
    if (!files.readable.empty()) {
        char resolved[PATH_MAX];
        plan.sources[kDataFd] = open(files.readable.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (plan.sources[kDataFd] < 0 || !realpath(files.readable.c_str(), resolved)) {
            error = "cannot open the folder " + files.readable + ": " + std::strerror(errno);
            return false;
        }
        readable = resolved;
    }
    plan.sources[kRulesetFd] = BuildRuleset(plan.sources[kExecFd], plan.sources[kDataFd], error);
    if (plan.sources[kRulesetFd] < 0 && !error.empty()) return false;
    plan.sources[kCwdFd] = EmptyDeletedFolder();
    args = argv;
    for (std::string& a : args) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    plan.longLived = longLived;
    plan.filter = BuildFilter(plan.selfSlots, longLived);
    plan.privateRoot = geteuid() == 0;
    if (plan.privateRoot) plan.root = PlanRoot(readable);
    plan.switchUser = limits.ownUser && geteuid() == 0;
    plan.uid = kSandboxUidBase + static_cast<uid_t>(syscall(SYS_gettid)) % kSandboxUidCount;
    plan.server = getpid();
    plan.limits = limits;
    return true;
}

// The end of a child, from its wait status.
void TakeStatus(int status, SandboxResult& result) {
    if (WIFSIGNALED(status)) {
        result.outcome = SandboxOutcome::kSignalled;
        result.signal = WTERMSIG(status);
    } else {
        result.outcome = SandboxOutcome::kExited;
        result.exitCode = WEXITSTATUS(status);
    }
}

// --- A warm service's channel. ---

using Deadline = std::chrono::steady_clock::time_point;

Deadline DeadlineIn(unsigned milliseconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// Waits until `fd` is readable or closed; false once the deadline passed.
bool WaitReadable(int fd, Deadline deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int n = poll(&ready, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// One packet with `fds` as SCM_RIGHTS descriptors.
template <typename T>
bool SendPacket(int channel, const T& message, std::initializer_list<int> fds) {
    char control[CMSG_SPACE(sizeof(int) * kWarmJobDescriptors)] = {};
    iovec data{const_cast<T*>(&message), sizeof message};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    if (fds.size() > 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.begin(), sizeof(int) * fds.size());
    }
    ssize_t n;
    while ((n = sendmsg(channel, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof message);
}

enum class ReplyWait { kReceived, kTimedOut, kGone };

// The service's next reply; anything malformed counts as a service gone.
ReplyWait ReceiveReply(int channel, Deadline deadline, WarmReply& reply) {
    if (!WaitReadable(channel, deadline)) return ReplyWait::kTimedOut;
    WarmReply packet;
    ssize_t n;
    while ((n = recv(channel, &packet, sizeof packet, MSG_TRUNC)) < 0 && errno == EINTR) {
    }
    return n > 0 && WarmReplyRead(&packet, static_cast<size_t>(n), reply) ? ReplyWait::kReceived
                                                                          : ReplyWait::kGone;
}

// What each child of a service applies: the run's filter and the same file
// rules as the service, as a ruleset of its own (`rules`, -1: no Landlock).
bool BuildWarmSetup(const ChildPlan& plan, const SandboxLimits& limits, WarmSetup& setup,
                    int& rules, std::string& error) {
    std::vector<size_t> slots;
    const std::vector<sock_filter> filter = BuildFilter(slots);
    if (filter.size() > kWarmMaxFilter || slots.size() > kWarmMaxSelfSlots) {
        error = "the run's filter does not fit the warm verifier's setup";
        return false;
    }
    std::copy(filter.begin(), filter.end(), setup.filter);
    setup.filterLength = static_cast<uint32_t>(filter.size());
    for (size_t i = 0; i < slots.size(); ++i) setup.selfSlots[i] = static_cast<uint32_t>(slots[i]);
    setup.selfSlotCount = static_cast<uint32_t>(slots.size());
    setup.cpuSeconds = limits.cpuSeconds;
    rules = BuildRuleset(plan.sources[kExecFd], plan.sources[kDataFd], error);
    if (rules < 0 && !error.empty()) return false;
    setup.hasRuleset = rules >= 0;
    return true;
}

// Waits for the service's start: its report pipe closes at exec, or says
// which step failed. "" or why it did not start.
std::string AwaitExec(int report, Deadline deadline) {
    std::string reported;
    char chunk[kMaxReportBytes];
    while (reported.size() < kMaxReportBytes) {
        if (!WaitReadable(report, deadline)) return "the warm verifier did not start in time";
        const ssize_t n = read(report, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reported.append(chunk, static_cast<size_t>(n));
    }
    return reported.empty() ? "" : ReadReport(reported);
}

}  // namespace

SandboxResult RunSandboxed(const std::vector<std::string>& argv, std::string_view input,
                           const SandboxLimits& limits, const SandboxFiles& files) {
    SandboxResult result;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        result.error = "the program must be given by its absolute path";
        return result;
    }
    ChildPlan plan;
    std::vector<std::string> args;
    int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
    const auto closeSources = [&] {
        for (int fd : plan.sources)
            if (fd >= 0) close(fd);
    };
    plan.sources[STDIN_FILENO] = SealedInput(input, result.error);
    if (plan.sources[STDIN_FILENO] < 0 ||
        !PreparePlan(argv, args, limits, files, plan, result.error)) {
        closeSources();
        return result;
    }
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        closeSources();
        CloseAll({out[0], out[1], err[0], err[1], report[0], report[1]});
        return result;
    }
    plan.sources[STDOUT_FILENO] = out[1];
    plan.sources[STDERR_FILENO] = err[1];
    plan.sources[kReportFd] = report[1];

    const pid_t pid = fork();
    if (pid == 0) RunChild(plan);
    closeSources();
    if (pid < 0) {
        result.error = std::string("fork: ") + std::strerror(errno);
        CloseAll({out[0], err[0], report[0]});
        return result;
    }
    std::string reported;
    const SandboxOutcome collected = Collect(out[0], err[0], report[0], limits, result, reported);
    if (collected != SandboxOutcome::kExited) kill(pid, SIGKILL);
    CloseAll({out[0], err[0], report[0]});
    int status = 0;
    rusage usage{};
    WaitFor(pid, status, &usage);
    result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    result.outcome = collected;
    if (!reported.empty()) {
        result.outcome = SandboxOutcome::kSpawnFailed;
        result.error = ReadReport(reported);
        return result;
    }
    if (collected == SandboxOutcome::kExited) TakeStatus(status, result);
    return result;
}

bool SandboxService::Available() {
    return LandlockAbi() >= 6;
}

bool SandboxService::Start(const std::vector<std::string>& argv, const SandboxLimits& limits,
                           const SandboxFiles& files, std::string& error) {
    Stop();
    error.clear();
    if (!Available()) return error = "the kernel cannot scope a warm verifier's signals", false;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return error = "the program must be given by its absolute path", false;
    ChildPlan plan;
    std::vector<std::string> args;
    WarmSetup setup;
    int rules = -1, channel[2] = {-1, -1}, report[2] = {-1, -1};
    const auto closeSources = [&] {
        for (int& fd : plan.sources)
            if (fd >= 0) close(std::exchange(fd, -1));
    };
    const auto fail = [&](std::string why) {
        closeSources();
        CloseAll({rules, channel[0], report[0]});
        Kill();
        error = std::move(why);
        return false;
    };
    if (!PreparePlan(argv, args, limits, files, plan, error, true) ||
        !BuildWarmSetup(plan, limits, setup, rules, error))
        return fail(error);
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0 ||
        pipe2(report, O_CLOEXEC) != 0)
        return fail(std::string("channel: ") + std::strerror(errno));
    plan.sources[STDIN_FILENO] = channel[1];
    plan.sources[STDOUT_FILENO] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    plan.sources[STDERR_FILENO] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    plan.sources[kReportFd] = report[1];
    limits_ = limits;
    const Deadline deadline = DeadlineIn(kServiceStartMs);
    pid_ = fork();
    if (pid_ == 0) RunChild(plan);
    closeSources();
    channel_ = std::exchange(channel[0], -1);
    if (pid_ < 0) return fail(std::string("fork: ") + std::strerror(errno));
    const std::string notStarted = AwaitExec(report[0], deadline);
    if (!notStarted.empty()) return fail(notStarted);
    if (!SendPacket(channel_, setup,
                    rules >= 0 ? std::initializer_list<int>{rules} : std::initializer_list<int>{}))
        return fail("the warm verifier took no setup");
    CloseAll({std::exchange(rules, -1), std::exchange(report[0], -1)});
    WarmReply reply;
    const ReplyWait waited = ReceiveReply(channel_, deadline, reply);
    if (waited == ReplyWait::kTimedOut) return fail("the warm verifier was not ready in time");
    if (waited == ReplyWait::kGone) return fail("the warm verifier ended before it was ready");
    if (reply.kind != kWarmReady)
        return fail(std::string("the warm verifier cannot serve: ") + reply.report);
    return true;
}

SandboxResult SandboxService::Run(std::string_view input) {
    SandboxResult result;
    if (!running()) return result.error = "the warm verifier is not running", result;
    const int replay = SealedInput(input, result.error);
    if (replay < 0) return result;
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        CloseAll({replay, out[0], out[1], err[0], err[1]});
        return result;
    }
    const Deadline deadline = DeadlineIn(limits_.wallMilliseconds);
    const bool sent = SendPacket(channel_, WarmJob{}, {replay, out[1], err[1]});
    CloseAll({replay, out[1], err[1]});
    if (!sent) {
        CloseAll({out[0], err[0]});
        Kill();
        return result.error = "the warm verifier is gone", result;
    }
    std::string unused;
    result.outcome = Collect(out[0], err[0], -1, limits_, result, unused);
    CloseAll({out[0], err[0]});
    if (result.outcome != SandboxOutcome::kExited) {
        Kill();  // the only sure way to end its child
        return result;
    }
    WarmReply reply;
    const ReplyWait waited = ReceiveReply(channel_, deadline, reply);
    if (waited != ReplyWait::kReceived || reply.kind != kWarmEnded) {
        Kill();
        result.outcome = waited == ReplyWait::kTimedOut ? SandboxOutcome::kTimedOut
                                                        : SandboxOutcome::kSpawnFailed;
        if (waited != ReplyWait::kTimedOut) result.error = "the warm verifier ended";
        return result;
    }
    if (reply.reportErrno != 0) {
        result.outcome = SandboxOutcome::kSpawnFailed;
        result.error =
            std::string("cannot ") + reply.report + ": " + std::strerror(reply.reportErrno);
        return result;
    }
    TakeStatus(reply.status, result);
    result.cpuSeconds = static_cast<double>(reply.cpuMicros) * 1e-6;
    return result;
}

void SandboxService::Stop() {
    // Idle, it ends by itself at the channel's end, and the whole chain is
    // reaped in order (so the CPU its children used is counted to this
    // process); a service that does not end at once is killed.
    if (channel_ >= 0) close(std::exchange(channel_, -1));
    if (pid_ <= 0) return;
    const Deadline deadline = DeadlineIn(kServiceStopMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Kill();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_ = -1;
}

void SandboxService::Kill() {
    if (channel_ >= 0) close(std::exchange(channel_, -1));
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    WaitFor(std::exchange(pid_, -1), status);
}

std::string DescribeOutcome(const SandboxResult& result) {
    switch (result.outcome) {
        case SandboxOutcome::kExited:
            return "exit " + std::to_string(result.exitCode);
        case SandboxOutcome::kSignalled:
            return "signal " + std::to_string(result.signal) +
                   (result.signal == SIGXCPU ? " (cpu time)" : "");
        case SandboxOutcome::kTimedOut:
            return "timed out";
        case SandboxOutcome::kOutputTooLarge:
            return "output too large";
        case SandboxOutcome::kSpawnFailed:
            return "not started: " + result.error;
    }
    return "unknown";
}

std::string DescribeConfinement() {
    std::string text = geteuid() == 0 ? "private namespaces and root, own user, " : "";
    const int abi = LandlockAbi();
    text += abi > 0 ? "landlock " + std::to_string(abi) : "no landlock (files not confined)";
    text += ", seccomp";
    return text + (SandboxService::Available() ? ", warm (a confined child per replay)"
                                               : ", a process per replay (no warm verifier: "
                                                 "Landlock cannot scope signals here)");
}

}  // namespace scored
