// Preset file dialogs on Linux: the desktop's own file chooser through zenity or kdialog when one is
// installed, else the editor's own browser (file_browser.h). The helper runs as a child process the
// editor asks once per frame, so the host's GUI thread never waits for the user.
#ifndef _WIN32
#include "editor/editor_window.h"
#include "editor/file_browser.h"
#include "editor/preset_dialog.h"
#include "editor/user_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace trvl {

namespace {

// A path is a few kilobytes at most; anything longer is not an answer we can use.
constexpr size_t kMaxAnswer = 64 * 1024;

enum class Helper { None, Zenity, Kdialog };

// An executable of that name in one of PATH's absolute folders; empty when there is none. Empty
// and relative entries would run whatever the host's working folder holds, so they are skipped.
std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        const size_t cut = rest.find(':');
        const std::string folder(rest.substr(0, cut));
        std::string candidate = folder + "/" + name;
        if (folder.empty() || folder.front() != '/') candidate.clear();
        struct stat info {};
        if (!candidate.empty() && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (cut == std::string_view::npos) return {};
        rest.remove_prefix(cut + 1);
    }
}

// TRVL_FILE_DIALOG=builtin|zenity|kdialog forces one kind; otherwise the first helper found. Without
// an owner window (a headless editor) nothing is started unless it was asked for by name.
std::pair<Helper, std::string> chooseHelper(bool hasOwner, bool& useBrowser, bool& refuse) {
    useBrowser = false;
    refuse = false;
    const char* forced = std::getenv("TRVL_FILE_DIALOG");
    const std::string kind = forced ? forced : "";
    if (kind == "builtin") {
        useBrowser = true;
        return {Helper::None, {}};
    }
    if (kind == "zenity" || kind == "kdialog") {
        std::string program = findOnPath(kind.c_str());
        if (!program.empty()) return {kind == "zenity" ? Helper::Zenity : Helper::Kdialog, program};
        useBrowser = hasOwner;
        refuse = !hasOwner;
        return {Helper::None, {}};
    }
    if (!hasOwner) {
        refuse = true;
        return {Helper::None, {}};
    }
    for (const auto& [helper, name] :
         {std::pair{Helper::Zenity, "zenity"}, std::pair{Helper::Kdialog, "kdialog"}}) {
        std::string program = findOnPath(name);
        if (!program.empty()) return {helper, program};
    }
    useBrowser = true;
    return {Helper::None, {}};
}

// The helper program, its answer read from a pipe as it comes. Destroying the dialog (the editor
// closes) ends the helper and its children.
class HelperDialog final : public PresetDialog {
public:
    HelperDialog(const std::string& program, const std::vector<std::string>& arguments, bool saving)
        : saving_(saving) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // The toolkits' warnings are not the user's business, nor the host's log.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_init(&attributes);
        // Its own process group, so closing the editor can end it with whatever it started; the
        // host's blocked or ignored signals are not passed on.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(pipeFds[1]);
        if (failed != 0) {
            close(pipeFds[0]);
            return;
        }
        pid_ = pid;
        fd_ = pipeFds[0];
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }

    ~HelperDialog() override {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        }
        if (fd_ >= 0) close(fd_);
    }
    HelperDialog(const HelperDialog&) = delete;
    HelperDialog& operator=(const HelperDialog&) = delete;

    DialogState poll(std::string& path) override {
        if (pid_ <= 0 && fd_ < 0) return finish(path);
        readAnswer();
        if (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == 0) return DialogState::Open;
            if (done == pid_) {
                exitedWell_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                pid_ = 0;
            } else if (errno == ECHILD) {
                // The host reaps its children itself (or ignores SIGCHLD): the end of the answer
                // is all we learn, and an answer means the user chose.
                if (fd_ >= 0) return DialogState::Open;
                exitedWell_ = true;
                pid_ = 0;
            } else {
                return DialogState::Open;
            }
        }
        // Whatever the helper wrote before it ended is still in the pipe.
        readAnswer();
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        return finish(path);
    }

private:
    void readAnswer() {
        if (fd_ < 0) return;
        char buffer[4096];
        while (true) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                if (answer_.size() + static_cast<size_t>(n) <= kMaxAnswer)
                    answer_.append(buffer, static_cast<size_t>(n));
                else
                    tooLong_ = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                close(fd_);
                fd_ = -1;
            }
            return;
        }
    }

    DialogState finish(std::string& path) {
        std::string answer = answer_;
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        if (!exitedWell_ || tooLong_ || answer.empty() || answer.front() != '/' ||
            answer.find('\n') != std::string::npos)
            return DialogState::Cancelled;
        path = saving_ ? withDefaultExtension(answer) : answer;
        return DialogState::Chosen;
    }

    bool saving_;
    pid_t pid_ = 0;
    int fd_ = -1;
    std::string answer_;
    bool tooLong_ = false;
    bool exitedWell_ = false;
};

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::unique_ptr<PresetDialog> startHelper(Helper helper, const std::string& program, void* owner,
                                          const std::string& folder, const std::string& proposedName,
                                          bool saving) {
    std::vector<std::string> args;
    const unsigned long top = topLevelWindowOf(owner);
    if (helper == Helper::Zenity) {
        args = {"--file-selection", saving ? "--title=Save preset" : "--title=Load preset"};
        if (saving) {
            args.emplace_back("--save");
            args.emplace_back("--confirm-overwrite");
            args.push_back("--filename=" + joinPath(folder, proposedName));
            args.emplace_back("--file-filter=Tarvello5 preset (*.fxp) | *.fxp");
        } else {
            if (!folder.empty()) args.push_back("--filename=" + joinPath(folder, ""));
            args.emplace_back("--file-filter=Tarvello5 presets (*.fxp, *.fxb) | *.fxp *.fxb");
            args.emplace_back("--file-filter=All files | *");
        }
        if (top != 0) args.push_back("--attach=" + std::to_string(top));
    } else {
        args = {"--title", saving ? "Save preset" : "Load preset"};
        if (top != 0) {
            args.emplace_back("--attach");
            args.push_back(std::to_string(top));
        }
        if (saving) {
            args.emplace_back("--getsavefilename");
            args.push_back(joinPath(folder.empty() ? "." : folder, proposedName));
            args.emplace_back("*.fxp|Tarvello5 preset (*.fxp)");
        } else {
            args.emplace_back("--getopenfilename");
            args.push_back(folder.empty() ? "." : folder);
            args.emplace_back("*.fxp *.fxb|Tarvello5 presets (*.fxp, *.fxb)\n*|All files");
        }
    }
    return std::make_unique<HelperDialog>(program, args, saving);
}

std::unique_ptr<PresetDialog> startDialog(void* owner, const std::string& folder,
                                          const std::string& proposedName, bool saving) {
    bool useBrowser = false, refuse = false;
    const auto [helper, program] = chooseHelper(owner != nullptr, useBrowser, refuse);
    if (useBrowser) return std::make_unique<FileBrowser>(folder, saving, proposedName);
    if (refuse) return std::make_unique<FinishedDialog>(DialogState::Cancelled, std::string());
    return startHelper(helper, program, owner, folder, proposedName, saving);
}

} // namespace

std::string withDefaultExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.') != std::string::npos) return path;
    // The user confirmed replacing the name as typed, not the name with the extension.
    std::error_code error;
    if (std::filesystem::exists(path + ".fxp", error)) return path;
    return path + ".fxp";
}

std::unique_ptr<PresetDialog> startOpenPresetDialog(void* owner, const std::string& folder) {
    return startDialog(owner, folder, {}, false);
}

std::unique_ptr<PresetDialog> startSavePresetDialog(void* owner, const std::string& folder,
                                                    const std::string& proposedName) {
    return startDialog(owner, folder, proposedName, true);
}

std::string defaultPresetFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = std::string(home) + "/.config";
    std::string documents = documentsFolder(readUserDirsFile(config + "/user-dirs.dirs"), home);
    const std::string folder = documents + "/Tarvello5 Presets";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace trvl
#endif
