// Runs a command on the simulated device. The command gets:
//   - the fake sudo first on PATH (every call recorded in ROOT/sudo.log unless FAKE_SUDO_LOG says otherwise);
//   - ROOT/pellavo seen as /usr/local/Pellavo, or no such folder at all with --no-pellavo; with
//     --pellavo-size, an empty tmpfs of that size in its place, gone with the run (a full partition);
//   - with --small-fs DIR=SIZE, ROOT/DIR a tmpfs of that size that holds what the folder held, and whose
//     content the folder holds again once the command has ended (a nearly full system partition under a
//     stand-in system folder; a run killed from outside leaves the folder as it was);
//   - a private user and mount namespace in which every file system but ROOT is read-only and no
//     capability is left, so neither a stray real command nor a reboot can reach this machine.
// With --root auto a fresh folder is made for the run and removed afterwards.
//
// Every start of the tool in every test goes through here, so it makes its mounts with system calls from
// one small static program: a script spent over a second of processor time a start on forty processes.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <linux/capability.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct SmallFileSystem
{
    std::string folder; // under the root
    std::string size;
};

struct Options
{
    std::string root;
    std::string fakeSudo;
    bool withPellavo = true;
    std::string pellavoSize;
    std::vector<SmallFileSystem> smallFileSystems;
    std::vector<char *> command;
};

[[noreturn]] void usage()
{
    std::fputs("usage: sandbox --root DIR|auto --fake-sudo PATH [--no-pellavo] [--pellavo-size SIZE] "
               "[--small-fs DIR=SIZE]... -- COMMAND [ARG...]\n",
               stderr);
    std::exit(2);
}

[[noreturn]] void fail(const std::string &what, int status = 1)
{
    std::fprintf(stderr, "sandbox: %s\n", what.c_str());
    std::exit(status);
}

[[noreturn]] void failWithErrno(const std::string &what)
{
    fail(what + ": " + std::strerror(errno));
}

// DIR=SIZE, DIR a folder under the root that no ".." leads out of.
SmallFileSystem smallFileSystem(const std::string &argument)
{
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size())
        usage();
    SmallFileSystem small{argument.substr(0, equals), argument.substr(equals + 1)};
    if (small.folder.front() == '/' || ("/" + small.folder + "/").find("/../") != std::string::npos)
        usage();
    return small;
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    int i = 1;
    const auto value = [&]() -> std::string {
        if (i + 1 >= argc)
            usage();
        i += 2;
        return argv[i - 1];
    };
    while (i < argc) {
        const std::string argument = argv[i];
        if (argument == "--root") {
            options.root = value();
        } else if (argument == "--fake-sudo") {
            options.fakeSudo = value();
        } else if (argument == "--no-pellavo") {
            options.withPellavo = false;
            ++i;
        } else if (argument == "--pellavo-size") {
            options.pellavoSize = value();
        } else if (argument == "--small-fs") {
            options.smallFileSystems.push_back(smallFileSystem(value()));
        } else if (argument == "--") {
            ++i;
            break;
        } else {
            usage();
        }
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    options.command.push_back(nullptr);
    if (options.root.empty() || options.fakeSudo.empty() || options.command.size() < 2)
        usage();
    return options;
}

bool exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool isDirectory(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void makeDirectories(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            failWithErrno("cannot make " + prefix);
        if (slash == std::string::npos)
            return;
    }
}

void mountOrFail(const char *source, const std::string &target, const char *type, unsigned long flags,
                 const std::string &data = {})
{
    if (mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) != 0)
        failWithErrno("cannot mount on " + target);
}

// The flags that a mount of the outer namespace carries are locked in this one: a remount must repeat them.
unsigned long lockedFlags(const std::string &target)
{
    struct statvfs status;
    if (statvfs(target.c_str(), &status) != 0)
        return 0;
    unsigned long flags = 0;
    const std::pair<unsigned long, unsigned long> kinds[] = {
        {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
        {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME},
    };
    for (const auto &[statFlag, mountFlag] : kinds) {
        if (status.f_flag & statFlag)
            flags |= mountFlag;
    }
    return flags;
}

bool remountReadOnly(const std::string &target)
{
    return mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | lockedFlags(target),
                 nullptr) == 0;
}

void writeFile(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        failWithErrno("cannot write " + path);
    close(fd);
}

bool copyFile(const std::string &source, const std::string &target, mode_t mode)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool copied = in >= 0 && out >= 0;
    char buffer[65536];
    for (ssize_t got = 0; copied && (got = read(in, buffer, sizeof buffer)) != 0;)
        copied = got > 0 && write(out, buffer, size_t(got)) == got;
    copied = (in < 0 || close(in) == 0) && copied;
    copied = (out < 0 || close(out) == 0) && copied;
    return copied && chmod(target.c_str(), mode) == 0;
}

// Files, links and folders with their modes: what a small file system holds, in and out.
bool copyTree(const std::string &from, const std::string &to)
{
    DIR *entries = opendir(from.c_str());
    if (!entries)
        return false;
    bool copied = true;
    while (const dirent *entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string source = from + "/" + name, target = to + "/" + name;
        struct stat status;
        if (lstat(source.c_str(), &status) != 0) {
            copied = false;
        } else if (S_ISDIR(status.st_mode)) {
            copied = (mkdir(target.c_str(), status.st_mode & 07777) == 0 || errno == EEXIST) &&
                     copyTree(source, target) && copied;
        } else if (S_ISLNK(status.st_mode)) {
            std::vector<char> link(PATH_MAX + 1, '\0');
            copied = readlink(source.c_str(), link.data(), PATH_MAX) >= 0 &&
                     symlink(link.data(), target.c_str()) == 0 && copied;
        } else if (S_ISREG(status.st_mode)) {
            copied = copyFile(source, target, status.st_mode & 07777) && copied;
        }
    }
    closedir(entries);
    return copied;
}

int removeEntry(const char *path, const struct stat *, int, FTW *);

// Empties the folder, keeping the folder itself.
void clearTree(const std::string &folder)
{
    DIR *entries = opendir(folder.c_str());
    if (!entries)
        return;
    while (const dirent *entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            nftw((folder + "/" + name).c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    closedir(entries);
}

// The folder's own files are kept beneath a bind mount of it, so that they can be read in and written back.
std::string beneathOf(const Options &options, std::size_t index)
{
    return options.root + "/.small-fs/" + std::to_string(index);
}

void mountSmallFileSystems(const Options &options)
{
    for (std::size_t i = 0; i < options.smallFileSystems.size(); ++i) {
        const SmallFileSystem &small = options.smallFileSystems[i];
        const std::string folder = options.root + "/" + small.folder, beneath = beneathOf(options, i);
        makeDirectories(folder);
        makeDirectories(beneath);
        mountOrFail(folder.c_str(), beneath, nullptr, MS_BIND);
        mountOrFail("small-fs", folder, "tmpfs", 0, "size=" + small.size);
        if (!copyTree(beneath, folder))
            fail("cannot copy " + small.folder + " into a file system of " + small.size);
    }
}

void copySmallFileSystemsBack(const Options &options)
{
    for (std::size_t i = 0; i < options.smallFileSystems.size(); ++i) {
        const std::string beneath = beneathOf(options, i);
        clearTree(beneath);
        if (!copyTree(options.root + "/" + options.smallFileSystems[i].folder, beneath))
            std::fprintf(stderr, "sandbox: cannot copy %s back\n",
                         options.smallFileSystems[i].folder.c_str());
    }
}

// Root of a user namespace of its own, mapped to the caller, with mounts that nobody outside sees.
void enterNamespaces()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        failWithErrno("cannot make a user and mount namespace");
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    mountOrFail(nullptr, "/", nullptr, MS_REC | MS_PRIVATE);
}

// /usr/local/Pellavo may not exist here, and a bind mount needs a mount point. An overlay of /usr/local
// gives one, and leaves the real /usr/local untouched whatever the command writes there. Its own folders
// lie on a tmpfs of this namespace, so that starts sharing a root each have their own and nothing of them
// stays behind.
bool overlayUsrLocal(const Options &options, const std::string &stage)
{
    const std::string scratch = options.root + "/.usr-local-scratch";
    makeDirectories(scratch);
    if (mount("usr-local-scratch", scratch.c_str(), "tmpfs", 0, nullptr) != 0)
        return false;
    const std::string upper = scratch + "/upper", work = scratch + "/work";
    if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0)
        return false;
    const std::string data = "lowerdir=/usr/local,upperdir=" + upper + ",workdir=" + work;
    if (mount("usr-local", stage.c_str(), "overlay", 0, data.c_str()) != 0)
        return false;
    if (options.withPellavo && mkdir((stage + "/Pellavo").c_str(), 0755) != 0)
        return false;
    return remountReadOnly(stage);
}

void bindReadOnly(const std::string &source, const std::string &target)
{
    mountOrFail(source.c_str(), target, nullptr, MS_BIND | MS_REC);
    if (!remountReadOnly(target))
        failWithErrno("cannot make " + target + " read-only");
}

// Where the kernel refuses the overlay, or a real Pellavo would show through it, a copy of /usr/local is
// built on a tmpfs instead, each entry bound in read-only, and the tmpfs itself made read-only once it holds
// the Pellavo folder: the device's folder, bound in after, is the one place in /usr/local a command can
// write.
void copyUsrLocal(const Options &options, const std::string &stage)
{
    mountOrFail("usr-local", stage, "tmpfs", 0);
    DIR *entries = opendir("/usr/local");
    if (!entries)
        failWithErrno("cannot read /usr/local");
    while (const dirent *entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "Pellavo")
            continue;
        const std::string source = "/usr/local/" + name, target = stage + "/" + name;
        struct stat status;
        if (lstat(source.c_str(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            std::vector<char> link(PATH_MAX + 1, '\0');
            if (readlink(source.c_str(), link.data(), PATH_MAX) < 0 ||
                symlink(link.data(), target.c_str()) != 0)
                failWithErrno("cannot copy the link " + source);
        } else if (S_ISDIR(status.st_mode)) {
            if (mkdir(target.c_str(), 0755) != 0)
                failWithErrno("cannot make " + target);
            bindReadOnly(source, target);
        } else {
            const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                failWithErrno("cannot make " + target);
            close(fd);
            bindReadOnly(source, target);
        }
    }
    closedir(entries);
    if (options.withPellavo && mkdir((stage + "/Pellavo").c_str(), 0755) != 0)
        failWithErrno("cannot make " + stage + "/Pellavo");
    if (!remountReadOnly(stage))
        failWithErrno("cannot make " + stage + " read-only");
}

void replaceUsrLocal(const Options &options)
{
    const std::string stage = options.root + "/.usr-local";
    makeDirectories(stage);
    if (exists("/usr/local/Pellavo") || !overlayUsrLocal(options, stage))
        copyUsrLocal(options, stage);
    if (options.withPellavo)
        mountOrFail((options.root + "/pellavo").c_str(), stage + "/Pellavo", nullptr, MS_BIND);
    mountOrFail(stage.c_str(), "/usr/local", nullptr, MS_MOVE);
}

// mountinfo writes blanks, tabs, newlines and backslashes in a path as three octal digits.
std::string unescapeMountPath(const std::string &escaped)
{
    std::string path;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 3 < escaped.size()) {
            path += static_cast<char>(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            path += escaped[i];
        }
    }
    return path;
}

bool isUnder(const std::string &path, const std::string &folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

bool staysWritable(const std::string &target, const Options &options)
{
    for (const char *folder : {"/proc", "/sys", "/dev", "/usr/local"}) {
        if (isUnder(target, folder))
            return true;
    }
    return isUnder(target, options.root);
}

void makeSystemReadOnly(const Options &options)
{
    std::ifstream mounts("/proc/self/mountinfo");
    if (!mounts)
        failWithErrno("cannot read the mount table");
    std::vector<std::string> targets;
    for (std::string line; std::getline(mounts, line);) {
        // mount ID, parent ID, major:minor, root, mount point, mount options, ...
        std::istringstream fields(line);
        std::string id, parent, device, root, target, mountOptions;
        fields >> id >> parent >> device >> root >> target >> mountOptions;
        if (mountOptions == "ro" || mountOptions.rfind("ro,", 0) == 0)
            continue;
        target = unescapeMountPath(target);
        if (!staysWritable(target, options))
            targets.push_back(target);
    }
    for (const std::string &target : targets) {
        if (!remountReadOnly(target) && target == "/")
            fail("cannot make / read-only, refusing to run");
    }
}

std::string firstOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0 && !isDirectory(candidate))
            return candidate;
    }
    return {};
}

// What is left of root in the namespace goes too: no capability survives the exec, none can come back.
void dropPrivileges()
{
    const int lastCapability = [] {
        std::ifstream file("/proc/sys/kernel/cap_last_cap");
        int last = CAP_LAST_CAP;
        file >> last;
        return last;
    }();
    for (int capability = 0; capability <= lastCapability; ++capability) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL)
            failWithErrno("cannot drop capability " + std::to_string(capability));
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        failWithErrno("cannot read the capabilities");
    data[0].inheritable = data[1].inheritable = 0;
    if (syscall(SYS_capset, &header, data) != 0)
        failWithErrno("cannot clear the inheritable capabilities");
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        failWithErrno("cannot clear the ambient capabilities");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        failWithErrno("cannot forbid new privileges");
}

[[noreturn]] void execCommand(const Options &options)
{
    dropPrivileges();
    execvp(options.command[0], options.command.data());
    const int status = errno == ENOENT ? 127 : 126;
    fail(std::string(options.command[0]) + ": " + std::strerror(errno), status);
}

pid_t g_child = 0;

void forwardSignal(int signal)
{
    if (g_child > 0)
        kill(g_child, signal);
}

int waitForChild()
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, forwardSignal);
    int status = 0;
    while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The small file systems go with this namespace: the command runs in a child, and what they hold is
// written back to their folders once it has ended, however it ended.
[[noreturn]] void runKeepingSmallFileSystems(const Options &options)
{
    g_child = fork();
    if (g_child < 0)
        failWithErrno("cannot start the command");
    if (g_child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        execCommand(options);
    }
    const int status = waitForChild();
    copySmallFileSystemsBack(options);
    std::exit(status);
}

[[noreturn]] void runInside(const Options &options)
{
    enterNamespaces();
    mountOrFail(options.root.c_str(), options.root, nullptr, MS_BIND);
    if (!options.pellavoSize.empty())
        mountOrFail("pellavo", options.root + "/pellavo", "tmpfs", 0, "size=" + options.pellavoSize);
    mountSmallFileSystems(options);
    replaceUsrLocal(options);
    makeSystemReadOnly(options);
    if (firstOnPath("sudo") != options.root + "/bin/sudo")
        fail("sudo is not the fake");
    if (!options.smallFileSystems.empty())
        runKeepingSmallFileSystems(options);
    execCommand(options);
}

// The path with every link and dot resolved; empty when it is not there.
std::string resolved(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string result = real;
    std::free(real);
    return result;
}

std::string absolute(const std::string &path)
{
    const std::string result = resolved(path);
    if (result.empty())
        failWithErrno("cannot find " + path);
    return result;
}

// The folder resolved, the name kept: the fake is started by the name it has. A folder that is not there
// is left for the check that follows to name.
std::string absoluteProgram(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string resolvedFolder = resolved(folder);
    if (resolvedFolder.empty())
        return path;
    return (resolvedFolder == "/" ? "" : resolvedFolder) + "/" + name;
}

void prepareRoot(const Options &options)
{
    for (const char *folder : {"/bin", "/pellavo", "/tmp", "/home", "/runtime"})
        makeDirectories(options.root + folder);
    chmod((options.root + "/runtime").c_str(), 0700);
    const std::string link = options.root + "/bin/sudo";
    unlink(link.c_str());
    if (symlink(options.fakeSudo.c_str(), link.c_str()) != 0)
        failWithErrno("cannot link " + link);
}

void setEnvironment(const Options &options)
{
    const char *path = std::getenv("PATH");
    setenv("PATH", (options.root + "/bin" + (path ? std::string(":") + path : std::string())).c_str(), 1);
    setenv("FAKE_SUDO_LOG", (options.root + "/sudo.log").c_str(), 0);
    setenv("FAKE_SUDO_SANDBOXED", "1", 1);
    // Lets a build of the tool for another machine than the board run here; the tool believes it only in
    // a user namespace such as this one (src/system/machineguard.h).
    setenv("UPDATE_CHECK_SIMULATED_DEVICE", "1", 1);
    setenv("TMPDIR", (options.root + "/tmp").c_str(), 1);
    setenv("HOME", (options.root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (options.root + "/runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (options.root + "/home/.cache").c_str(), 1);
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    remove(path);
    return 0;
}

// The folder is made for this run and goes with it, so the command runs in a child and is waited for; a
// signal to the sandbox reaches the command.
[[noreturn]] void runInFreshRoot(const Options &options)
{
    g_child = fork();
    if (g_child < 0)
        failWithErrno("cannot start the command");
    if (g_child == 0) {
        // Ended with the sandbox, whatever ends it, so that nothing writes in a folder already removed.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        runInside(options);
    }
    const int status = waitForChild();
    nftw(options.root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    std::exit(status);
}

} // namespace

int main(int argc, char **argv)
{
    Options options = parseOptions(argc, argv);
    options.fakeSudo = absoluteProgram(options.fakeSudo);
    if (access(options.fakeSudo.c_str(), X_OK) != 0)
        fail("no fake sudo at " + options.fakeSudo, 2);
    const bool freshRoot = options.root == "auto";
    if (freshRoot) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/simulated-device.XXXXXX";
        if (!mkdtemp(pattern.data()))
            failWithErrno("cannot make a folder for the run");
        options.root = pattern;
    }
    options.root = absolute(options.root);
    prepareRoot(options);
    setEnvironment(options);
    if (freshRoot)
        runInFreshRoot(options);
    runInside(options);
}
