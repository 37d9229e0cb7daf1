// zelto-saver as a process: it ends on its own clock or on a stop signal at
// any moment of its start, whatever became of its outputs; it reports only
// the stills it wrote; it keeps every older bundle it cannot prove unused.
// Each case runs headless and offline in a home of its own, with a catalogue
// already there, and every file in that home must come out as it went in but
// for those the case names.
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoData/SatelliteGroupDefinition.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "Saver/StopSignals.hpp"
#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <fcntl.h>
#include <fnmatch.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include "TestSupport/X11Windows.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::timeScale;

// The program ends within a second of a stop signal. With many tests side by
// side its threads wait for a processor and its exit for the disk, so a stop
// is allowed more, per build: without a thread for the signals the stop is
// answered at the loop's next round, and the first one decodes the Earth
// image on the main thread. Eight copies of that row beside the whole suite
// took 0.1 to 2.2 s in the release build, 0.8 to 15.7 s under the
// sanitizers. One that is ignored is killed at the wait's limit.
constexpr std::chrono::duration<double> stopAllowance = testsupport::sanitized ? 25s : 4s;
const char* const catalogueName = "satellites.sqlite";
constexpr std::size_t catalogueSize = 50;

// ---- What a home holds -----------------------------------------------------

struct Entry {
    fs::file_type type = fs::file_type::none;
    fs::perms perms = fs::perms::none;
    std::uintmax_t size = 0;
    std::size_t digest = 0;  // of a file's bytes or a link's target
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{kind " << static_cast<int>(e.type) << ", mode " << std::oct << static_cast<unsigned>(e.perms)
               << std::dec << ", " << e.size << " bytes, digest " << e.digest << "}";
}

// Every entry under the folder, links not followed, with its kind, mode and bytes.
std::map<fs::path, Entry> snapshot(const fs::path& folder) {
    std::map<fs::path, Entry> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto status = it->symlink_status();
        Entry entry{status.type(), status.permissions()};
        if (status.type() == fs::file_type::regular) {
            std::ifstream in(it->path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            entry.size = bytes.size();
            entry.digest = std::hash<std::string>{}(bytes);
        } else if (status.type() == fs::file_type::symlink) {
            entry.digest = std::hash<std::string>{}(fs::read_symlink(it->path()).string());
        }
        found[it->path()] = entry;
    }
    return found;
}

bool isCatalogueFile(const fs::path& path) { return path.filename().string().rfind(catalogueName, 0) == 0; }

bool within(const fs::path& path, const std::set<fs::path>& roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
        const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
        return r == root.end();
    });
}

// The still files a run left in the folder: "still-NNNN.png" (or, with
// several views, "viewK-still-NNNN.png") regular files.
std::vector<fs::path> stillsIn(const fs::path& folder) {
    static const std::regex name("(view[0-9]+-)?still-[0-9]{4}\\.png");
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return files;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.symlink_status().type() == fs::file_type::regular &&
            std::regex_match(entry.path().filename().string(), name))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool isPNG(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    return in && std::string(head, sizeof head) == std::string("\x89PNG\r\n\x1a\n", 8);
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// ---- Lines -----------------------------------------------------------------

// "*" in a pattern stands for any text.
bool matches(const std::string& pattern, const std::string& line) {
    return ::fnmatch(pattern.c_str(), line.c_str(), 0) == 0;
}

long matching(const std::vector<std::string>& lines, const std::string& pattern) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return matches(pattern, line); });
}

// Whether lines matching the patterns come in this order (others may come between).
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
    auto next = patterns.begin();
    for (const auto& line : lines)
        if (next != patterns.end() && matches(*next, line)) ++next;
    return next == patterns.end();
}

// Lines of a file that may still be written to, without failing the test when it is not there yet.
std::vector<std::string> linesSoFar(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- Starting and stopping a child -----------------------------------------

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int standardOutput = -1;  // descriptors the child gets as 1 and 2
    int standardError = -1;
    bool stopPending = false;  // SIGTERM blocked at exec, as a signal sent during loading finds it
    bool asNobody = false;     // drops root before exec
    rlim_t processLimit = 0;   // RLIMIT_NPROC from exec on, when not 0
    bool roomLater = false;    // the limit's hard bound stays, so that it can be raised later
    uid_t user = testsupport::normalUserId;  // the one root becomes
};

// Starts the child as a daemon would: stop signals and SIGPIPE at their
// default actions, and none blocked unless asked. -1 on failure.
pid_t launch(const Launch& how) {
    std::vector<std::string> args{how.program};
    args.insert(args.end(), how.arguments.begin(), how.arguments.end());
    const std::vector<char*> argv = testsupport::execArray(args);
    std::vector<std::string> env = how.environment;
    const std::vector<char*> envp = testsupport::execArray(env);

    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&mask);
    if (how.stopPending) sigaddset(&mask, SIGTERM);

    if ((how.asNobody && ::geteuid() == 0) || how.processLimit > 0) {
        // Modes and process limits apply only to a user who is not root: the child drops it.
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        for (int s : {SIGTERM, SIGINT, SIGPIPE}) ::signal(s, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        if (::dup2(how.standardOutput, 1) < 0 || ::dup2(how.standardError, 2) < 0) ::_exit(126);
        if (!testsupport::dropRoot(how.user)) ::_exit(126);
        rlimit limit{how.processLimit, how.processLimit};
        if (how.roomLater && ::getrlimit(RLIMIT_NPROC, &limit) == 0) limit.rlim_cur = how.processLimit;
        if (how.processLimit > 0 && ::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, how.standardOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, how.standardError, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Raises a running child's process limit to its hard bound. Only the child's
// own user may (root here need not have the right to change another user's
// limits): a process of this one becomes that user to do it.
bool liftProcessLimit(pid_t pid, uid_t user) {
    const auto lift = [pid] {
        rlimit limit{};
        if (::prlimit(pid, RLIMIT_NPROC, nullptr, &limit) != 0) return false;
        limit.rlim_cur = limit.rlim_max;
        return ::prlimit(pid, RLIMIT_NPROC, &limit, nullptr) == 0;
    };
    if (::geteuid() != 0) return lift();
    const pid_t helper = ::fork();
    if (helper == 0) ::_exit(testsupport::dropRoot(user) && lift() ? 0 : 1);
    int status = 0;
    return helper > 0 && ::waitpid(helper, &status, 0) == helper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the process blocks SIGTERM: its main thread has taken the stop signals over.
bool blocksStopSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::duration<double> limit, std::chrono::microseconds step) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

// ---- The cases --------------------------------------------------------------

// The folders of one case: a home with its data folder under a name with a
// blank, and the child's output beside the home.
struct Home {
    testsupport::TempDir root{"zelto-process"};
    fs::path home = root.path() / "home";
    fs::path data = home / "saver data";
    fs::path savers = data / "screensavers";
    fs::path stills = home / "stills";
    fs::path settings = home / ".xscreensaver";
    fs::path catalogue = data / "ZeltoData" / catalogueName;
    fs::path out = root.path() / "stdout.txt";
    fs::path err = root.path() / "stderr.txt";
};

// How a run ends: on its clock, by itself (the settings window refused), or
// on a stop signal at a given point.
enum class Stop { clock, itself, afterTakeover, pendingAtExec, afterLine, onWindow };
enum class Pipe { none, standardOutput, standardError };  // the stream whose reader leaves after one byte

struct Outcome {
    int status = -1;
    std::chrono::duration<double> toEnd{};  // from the signal, or from the start on the clock
    std::vector<std::string> out, err;
};

using Lines = std::function<std::vector<std::string>(const Home&)>;

// One row: how the run is started and ended, what it starts from and what it must say and leave.
struct Case {
    std::string name;
    Stop stop = Stop::clock;
    int signal = SIGTERM;
    std::chrono::milliseconds delay{0};  // after the takeover
    std::string line;                    // the stop signal follows the first line that matches, or the window so titled
    Pipe brokenPipe = Pipe::none;
    bool stills = false;      // --stills, a still every 1.5 s; on the clock, a run of 300 frames
    std::string views;        // --views, when not the one full view
    bool fromBundle = false;  // runs an installed copy in the home's screensaver folder
    bool asNobody = false;
    rlim_t processLimit = 0;  // threads the run's user may have, when not 0
    std::string roomAfter;    // the limit is lifted once a line that matches is said
    bool settings = false;    // the settings window on a virtual display of the case's own, not a headless run
    int status = 0;           // the exit status it must end with
    std::vector<std::string> environment;  // entries the run gets beyond the usual
    std::function<void(const Home&)> lay;  // what the case starts from beyond the plain home
    Lines expected, absent;                 // lines (standard output and error alike) that must be there, or must not
    std::function<std::set<fs::path>(const Home&)> changes;  // entries the run may change or remove
    std::function<void(const Home&, const Outcome&)> check;   // further expectations

    explicit Case(std::string caseName) : name(std::move(caseName)) {}
    Case& stoppedBy(Stop how, int signalNumber = SIGTERM, std::chrono::milliseconds after = {}) {
        stop = how;
        signal = signalNumber;
        delay = after;
        return *this;
    }
    Case& stoppedAfter(std::string pattern) {
        stop = Stop::afterLine;
        line = std::move(pattern);
        return *this;
    }
    Case& stoppedOnWindow(std::string title) {
        stop = Stop::onWindow;
        line = std::move(title);
        return *this;
    }
    Case& readerLeaves(Pipe stream) { brokenPipe = stream; return *this; }
    Case& writingStills() { stills = true; return *this; }
    Case& inViews(std::string list) { views = std::move(list); return *this; }
    Case& installed() { fromBundle = true; return *this; }
    Case& unprivileged() { asNobody = true; return *this; }
    Case& underProcessLimit(rlim_t threads) { processLimit = threads; return *this; }
    Case& withRoomAfter(std::string pattern) { roomAfter = std::move(pattern); return *this; }
    Case& configuring() { settings = true; return *this; }
    Case& endingByItselfWith(int exitStatus) {
        stop = Stop::itself;
        status = exitStatus;
        return *this;
    }
    Case& withEnvironment(std::string entry) { environment.push_back(std::move(entry)); return *this; }
    Case& from(std::function<void(const Home&)> layOut) { lay = std::move(layOut); return *this; }
    Case& saying(Lines lines) { expected = std::move(lines); return *this; }
    Case& neverSaying(Lines lines) { absent = std::move(lines); return *this; }
    Case& changing(std::function<std::set<fs::path>(const Home&)> paths) { changes = std::move(paths); return *this; }
    Case& checking(std::function<void(const Home&, const Outcome&)> more) { check = std::move(more); return *this; }
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Older copies of the bundle: another folder name, the same identifier.
void olderCopy(const Home& h, const std::string& name) {
    fs::create_directories(h.savers / name);
    fs::copy_file(h.savers / "Zelto.saver" / "Info.json", h.savers / name / "Info.json");
    write(h.savers / name / "zelto-saver", "#!/bin/sh\n");
}

// The daemon's settings as it writes them, its programs list naming `command` among others.
std::string daemonSettings(const std::string& command) {
    return "timeout:\t0:10:00\n"
           "mode:\t\tone\n"
           "programs:\t\t\t\t\t\t\t\t      \\\n"
           "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n" +
           (command.empty() ? "" : "  \"Zelto\"  " + command + "\t\t\t    \\n\\\n") +
           "-\t\tGL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
           "\\n\\\n"
           "\n"
           "pointerHysteresis:\t10\n";
}

std::string quotedListedCopy(const Home& h) {
    return "\"" + (h.savers / "ZeltoListed.saver" / "zelto-saver").string() + "\" -root";
}

std::vector<std::string> stillsReport(const Home& h) { return {"zelto-saver: * stills in " + h.stills.string()}; }

// Stills went on being written, each a picture.
void someStillsWritten(const Home& h, const Outcome&) {
    const auto files = stillsIn(h.stills);
    EXPECT_GE(files.size(), 2u);
    for (const auto& file : files) {
        EXPECT_TRUE(isPNG(file)) << file;
    }
}

Lines lines(std::vector<std::string> fixed) {
    return [fixed = std::move(fixed)](const Home&) { return fixed; };
}

// What a run says of the threads of its own it could not start.
const std::string refusedThread = ": no thread could be started (Resource temporarily unavailable); ";
const std::string refusedStopThread =
    "zelto-saver" + refusedThread + "SIGTERM and SIGINT end the run at its loop's next round";

const std::string fewThreads =
    "zelto-saver: only * of the usual * threads can be started; drawing and propagation keep to the threads that ask";
const std::string fewThreadsButTheUsersDrawing = "zelto-saver: only * of the usual * threads can be started; "
                                                 "propagation keeps to the threads that ask; drawing keeps the "
                                                 "user's LP_NUM_THREADS=1";

std::vector<std::string> refusedThreads(bool stopThreadToo) {
    std::vector<std::string> said{fewThreads,
                                  "TextureLoader" + refusedThread + "the Earth image is decoded when it is first drawn",
                                  "ZeltoScreensaver" + refusedThread + "no update check this run",
                                  "zelto-saver" + refusedThread + "posted work is looked for every 10 ms",
                                  "ZeltoSimulationSession" + refusedThread + "satellites are propagated on the main thread"};
    if (stopThreadToo) said.push_back(refusedStopThread);
    return said;
}

std::vector<Case> cases() {
    const Lines stopped =
        lines({"ZeltoScreensaver: stopAnimation()", "ZeltoScreensaver: ScreensaverViewModel.stop() called"});
    const Lines noRemoval = lines({"ZeltoScreensaver: removed stale bundle *", "ZeltoScreensaver: cannot read *"});
    const Lines setUp = lines({"ZeltoScreensaver: setup complete (isPreview=0, Metal OK)"});
    return {
        // A reader that goes away: later lines are dropped and the run goes on.
        Case("BrokenPipeOnStandardError")
            .readerLeaves(Pipe::standardError)
            .writingStills()
            .saying(stillsReport)
            .checking(someStillsWritten),
        Case("BrokenPipeOnStandardOutput")
            .readerLeaves(Pipe::standardOutput)
            .writingStills()
            .saying(stopped)
            .checking(someStillsWritten),

        // Stop signals from the first instant of main on: the early ones find
        // nothing started, the later ones stop what runs.
        Case("SigtermAtTakeover").stoppedBy(Stop::afterTakeover, SIGTERM, 0ms),
        Case("SigtermFiveMsAfterTakeover").stoppedBy(Stop::afterTakeover, SIGTERM, 5ms),
        Case("SigtermTenMsAfterTakeover").stoppedBy(Stop::afterTakeover, SIGTERM, 10ms),
        Case("SigintFiveMsAfterTakeover").stoppedBy(Stop::afterTakeover, SIGINT, 5ms),
        Case("SigtermPendingAtExec").stoppedBy(Stop::pendingAtExec),
        Case("SigtermDuringViewCreation").stoppedBy(Stop::afterTakeover, SIGTERM, 150ms),
        Case("SigtermAsTheSatellitesShow").stoppedAfter("ZeltoScreensaver: Phase 1 *"),
        Case("SigtermDuringTheRun").stoppedAfter("ZeltoScreensaver: Phase 2 *"),

        // Stills that cannot be written, or over a planted link.
        Case("StillsAtARegularFile")
            .writingStills()
            .from([](const Home& h) { write(h.stills, "not a folder\n"); })
            .saying([](const Home& h) -> std::vector<std::string> {
                return {"zelto-saver: cannot make the stills folder " + h.stills.string() +
                            ": *; the run goes on without stills",
                        "zelto-saver: 0 stills in " + h.stills.string()};
            })
            .checking([](const Home&, const Outcome& o) {
                EXPECT_EQ(matching(o.err, "zelto-saver: cannot make the stills folder *"), 1);
            }),
        Case("StillsFolderNotWritable")
            .writingStills()
            .unprivileged()
            .from([](const Home& h) {
                fs::create_directories(h.stills);
                write(h.stills / "notes.txt", "the user's own\n");
            })
            .saying([](const Home& h) -> std::vector<std::string> {
                return {"zelto-saver: cannot write still " + (h.stills / "still-0001.png").string() +
                            ": Permission denied",
                        "zelto-saver: 0 stills in " + h.stills.string()};
            })
            .checking([](const Home& h, const Outcome& o) {
                // Said once: nothing succeeded in between.
                EXPECT_EQ(matching(o.err, "zelto-saver: cannot write still *"), 1);
                EXPECT_TRUE(stillsIn(h.stills).empty());
            }),
        // One view's stills fail on every round while the other's are
        // written: said once all the same.
        Case("StillsOfOneViewCannotBeWritten")
            .writingStills()
            .inViews("full,preview")
            .from([](const Home& h) {
                // A folder in the place of each still of the first view, for
                // more rounds than the slowest run has.
                for (int round = 1; round <= 400; ++round) {
                    char name[32];
                    std::snprintf(name, sizeof name, "view1-still-%04d.png", round);
                    fs::create_directories(h.stills / name);
                }
            })
            .saying([](const Home& h) -> std::vector<std::string> {
                return {"zelto-saver: cannot write still " + (h.stills / "view1-still-0001.png").string() + ": *"};
            })
            .checking([](const Home& h, const Outcome& o) {
                EXPECT_EQ(matching(o.err, "zelto-saver: cannot write still *"), 1);
                const auto files = stillsIn(h.stills);
                EXPECT_GE(files.size(), 2u);
                for (const auto& file : files) {
                    EXPECT_EQ(file.filename().string().rfind("view2-still-", 0), 0u) << file;
                    EXPECT_TRUE(isPNG(file)) << file;
                }
            }),
        Case("StillsOverAPlantedLink")
            .writingStills()
            .from([](const Home& h) {
                fs::create_directories(h.stills);
                write(h.stills / "keep.txt", "a file the link pointed at\n");
                fs::create_symlink("keep.txt", h.stills / "still-0002.png");
            })
            .saying(stillsReport)
            .neverSaying(lines({"zelto-saver: cannot write still *"}))
            .changing([](const Home& h) -> std::set<fs::path> { return {h.stills / "still-0002.png"}; })
            .checking([](const Home& h, const Outcome& o) {
                someStillsWritten(h, o);
                EXPECT_EQ(fs::symlink_status(h.stills / "still-0002.png").type(), fs::file_type::regular);
                EXPECT_TRUE(isPNG(h.stills / "still-0002.png"));
            }),

        // Older bundles and the daemon's settings. Two older copies, one listed:
        // settings that cannot be read keep both, and say so once.
        Case("DaemonSettingsOverAMebibyte")
            .installed()
            .from([](const Home& h) {
                olderCopy(h, "ZeltoListed.saver");
                olderCopy(h, "ZeltoUnlisted.saver");
                std::string text = daemonSettings(quotedListedCopy(h));
                while (text.size() <= (1u << 20)) text += "! " + std::string(98, 'x') + "\n";
                write(h.settings, text);
            })
            .saying([](const Home& h) -> std::vector<std::string> {
                return {"ZeltoScreensaver: cannot read " + h.settings.string() +
                        " (too large); no older bundle is removed"};
            })
            .neverSaying(lines({"ZeltoScreensaver: removed stale bundle *"}))
            .checking([](const Home&, const Outcome& o) {
                EXPECT_EQ(matching(o.err, "ZeltoScreensaver: cannot read *"), 1);
            }),
        Case("ListedQuotedWithABlank")
            .installed()
            .from([](const Home& h) {
                olderCopy(h, "ZeltoListed.saver");
                write(h.settings, daemonSettings(quotedListedCopy(h)));
            })
            .saying(setUp)
            .neverSaying(noRemoval),
        Case("ListedEscapedWithABlank")
            .installed()
            .from([](const Home& h) {
                olderCopy(h, "ZeltoListed.saver");
                write(h.settings, daemonSettings("~/saver\\ data/screensavers/ZeltoListed.saver/zelto-saver -root"));
            })
            .saying(setUp)
            .neverSaying(noRemoval),
        // The cleanup still works: a copy the list does not name goes.
        Case("OlderCopyNotListed")
            .installed()
            .from([](const Home& h) {
                olderCopy(h, "ZeltoOld.saver");
                write(h.settings, daemonSettings(""));
            })
            .saying(lines({"ZeltoScreensaver: removed stale bundle 'ZeltoOld.saver' (same bundle ID)"}))
            .changing([](const Home& h) -> std::set<fs::path> { return {h.savers / "ZeltoOld.saver"}; })
            .checking([](const Home& h, const Outcome&) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(h.savers / "ZeltoOld.saver")));
            }),

        // A process limit that leaves no room for a thread (a user at their
        // `ulimit -u`): every start that is refused is said once, and the run
        // goes on without it, to its end and its stills.
        Case("NoThreadCanBeStarted")
            .underProcessLimit(1)
            .writingStills()
            .saying([](const Home& h) {
                auto said = refusedThreads(true);
                said.insert(said.end(), {"ZeltoScreensaver: country borders failed: Resource temporarily unavailable",
                                         "ZeltoDataManager: sync could not start: Resource temporarily unavailable"});
                said.push_back(stillsReport(h).front());
                return said;
            })
            .checking([](const Home& h, const Outcome& o) {
                someStillsWritten(h, o);
                for (const auto& line : refusedThreads(true)) {
                    EXPECT_EQ(matching(o.err, line), 1) << line;
                }
            }),
        // Room for the stop signals' thread only: nothing wakes the run loop
        // for posted work, and a stop still ends the run in order.
        Case("StoppedWithoutAWaker")
            .underProcessLimit(2)
            .stoppedAfter("ZeltoScreensaver: Phase 2 *")
            .saying([](const Home&) { return refusedThreads(false); })
            .neverSaying(lines({refusedStopThread})),
        // No room for the stop signals' thread either: a stop reaches the
        // run loop all the same, and the run ends in order.
        Case("StoppedWithoutAStopThread")
            .underProcessLimit(1)
            .stoppedAfter("ZeltoScreensaver: Phase 2 *")
            .saying([](const Home&) {
                auto said = refusedThreads(true);
                said.insert(said.end(), {"ZeltoScreensaver: stopAnimation()",
                                         "ZeltoScreensaver: ScreensaverViewModel.stop() called"});
                return said;
            }),
        // The settings window, begun at the limit (room for the toolkit's
        // threads came later, not for the stop signals' one): a stop still
        // ends it, storing nothing.
        Case("SettingsStoppedWithoutAStopThread")
            .configuring()
            .underProcessLimit(1)
            .withRoomAfter(refusedStopThread)
            .stoppedOnWindow("Zelto Settings")
            .saying(lines({refusedStopThread, "ZeltoScreensaver: configureSheet requested"})),
        // Near the limit the preview's drawing keeps to the threads that ask,
        // leaving the toolkit room for its own (a drawing thread a processor
        // left it none here); with no room for those, the window is not
        // tried, and that is said.
        Case("SettingsAtAFewThreads")
            .configuring()
            .underProcessLimit(std::max(8u, std::thread::hardware_concurrency()) + 8)
            .stoppedOnWindow("Zelto Settings")
            .saying(lines({fewThreads})),
        Case("SettingsWithNoThreadToBeHad")
            .configuring()
            .underProcessLimit(1)
            .endingByItselfWith(1)
            .saying(lines({"zelto-saver: the settings window cannot be shown: only 0 of the 4 threads it needs can "
                           "be started"})),
        // Room for some threads but not for those the drawing driver and the
        // task library start of their own (the one would wait for ever, the
        // other abort): they keep to the threads that ask, and the run
        // draws its stills.
        Case("RoomForAFewThreads")
            .underProcessLimit(6)
            .writingStills()
            .saying([](const Home& h) { return std::vector<std::string>{fewThreads, stillsReport(h).front()}; })
            .checking(someStillsWritten),
        // Two short of a usual run: the main thread and the stop signals'
        // take two places of the limit.
        Case("RoomForAllButTwoOfTheUsualThreads")
            .underProcessLimit(2 * std::max(1u, std::thread::hardware_concurrency()) + 20)
            .writingStills()
            .saying([](const Home& h) { return std::vector<std::string>{fewThreads, stillsReport(h).front()}; })
            .checking(someStillsWritten),
        // A count of drawing threads the user set is kept, and said so.
        Case("RoomForAllButTwoWithTheUsersDrawingThreads")
            .underProcessLimit(2 * std::max(1u, std::thread::hardware_concurrency()) + 20)
            .withEnvironment("LP_NUM_THREADS=1")
            .writingStills()
            .saying([](const Home& h) {
                return std::vector<std::string>{fewThreadsButTheUsersDrawing, stillsReport(h).front()};
            })
            .neverSaying(lines({fewThreads}))
            .checking(someStillsWritten),
    };
}

// ---- The fixture ------------------------------------------------------------

class ProcessProgram : public ::testing::TestWithParam<Case> {
protected:
    // Once per test program: a catalogue of a few shipped element sets, copied
    // per case. A few satellites keep each run light, so that runs side by
    // side do not starve one another's stop.
    static void SetUpTestSuite() {
        suite_ = std::make_unique<testsupport::TempDir>("zelto-process-suite");
        const auto shipped =
            fs::path(ZELTO_SAVER_PROGRAM).parent_path() / "Resources" / "ZeltoData" / "prebaked-active.tle";
        std::vector<zelto::SatelliteRecord> records;
        const std::string group(zelto::SatelliteGroupDefinition(zelto::SatelliteGroupDefinition::active).groupID());
        for (auto& elements : zelto::TLEParser::parse(testsupport::readFile(shipped)))
            if (records.size() < catalogueSize && zelto::isStorable(elements))
                records.emplace_back(std::move(elements), group, zelto::Date::now());
        fs::create_directories(catalogueTemplate().parent_path());
        zelto::SatelliteDatabase catalogue(catalogueTemplate());
        catalogue.seedIfEmpty(records);
        catalogueRows_ = catalogue.count();
    }
    static void TearDownTestSuite() { suite_.reset(); }

    static fs::path catalogueTemplate() { return suite_->path() / "catalogue" / catalogueName; }

    // The bundle installed into a prefix of this test program's own, once, by
    // the first case that runs an installed copy (the others install nothing:
    // each case is a program of its own under ctest).
    static fs::path installedBundle() {
        const auto prefix = suite_->path() / "prefix";
        if (!installTried_) {
            installTried_ = true;
            const auto log = suite_->path() / "install.txt";
            const pid_t install = testsupport::spawnProgram(
                ZELTO_CMAKE_COMMAND, {"--install", ZELTO_BUILD_DIR, "--prefix", prefix.string()},
                testsupport::childEnvironment(suite_->path()), log);
            if (install <= 0 || testsupport::waitForExit(install, 300) != 0)
                installError_ = "cannot install the bundle: " + testsupport::readFile(log);
        }
        return prefix / "Zelto.saver";
    }

    // A home where the program stays offline, with the catalogue in its data
    // folder and, for a case that asks, a copy of the installed bundle.
    void layOut(const Home& h) {
        testsupport::prepareOfflineHome(h.home);
        fs::create_directories(h.catalogue.parent_path());
        fs::copy(catalogueTemplate().parent_path(), h.catalogue.parent_path(), fs::copy_options::recursive);
        fs::create_directories(h.savers);
        if (!GetParam().fromBundle) return;
        const auto bundle = installedBundle();
        ASSERT_TRUE(fs::exists(bundle / "Info.json")) << installError_;
        // Linked, not copied, where the folders allow: the bundle's bytes are not written again per case.
        const auto copy = h.savers / "Zelto.saver";
        std::error_code ec;
        fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
        if (ec) {
            fs::remove_all(copy);
            fs::copy(bundle, copy, fs::copy_options::recursive);
        }
    }

    // The case's own entries; no drawing thread count but the case's.
    std::vector<std::string> environment(const Home& h) {
        auto extra = GetParam().environment;
        extra.push_back("XDG_CACHE_HOME=" + (h.home / ".cache").string());
        auto env = testsupport::childEnvironment(h.home, extra, {"XDG_CACHE_HOME=", "LP_NUM_THREADS="});
        for (auto& entry : env)
            if (entry.rfind("XDG_DATA_HOME=", 0) == 0) entry = "XDG_DATA_HOME=" + h.data.string();
        return env;
    }

    static std::unique_ptr<testsupport::TempDir> suite_;
    static std::int64_t catalogueRows_;
    static bool installTried_;
    static std::string installError_;
};

std::unique_ptr<testsupport::TempDir> ProcessProgram::suite_;
std::int64_t ProcessProgram::catalogueRows_ = 0;
bool ProcessProgram::installTried_ = false;
std::string ProcessProgram::installError_;

// Runs the case, then: status 0, ended in time, its lines said, and every
// file in the home as it was but for the ones the case lets change; the
// catalogue is still a catalogue with its rows.
TEST_P(ProcessProgram, EndsInTimeSaysWhatItDidAndKeepsTheFiles) {
    const Case& c = GetParam();
    ASSERT_EQ(catalogueRows_, static_cast<std::int64_t>(catalogueSize));
    const double scale = timeScale();
    const bool dropsRoot = (c.asNobody || c.processLimit > 0) && ::geteuid() == 0;
    if (dropsRoot && !testsupport::canRunAsNormalUser()) GTEST_SKIP() << "root cannot be dropped here";
    // A limit of one thread binds whoever runs the child: it already has one.
    // A higher one counts what else its user runs, so it needs a user of its own.
    if (c.processLimit > 1 && ::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root";
    const uid_t user = c.processLimit > 0 ? testsupport::loneUserId() : testsupport::normalUserId;

    const Home h;
    ASSERT_NO_FATAL_FAILURE(layOut(h));
    if (c.lay) {
        ASSERT_NO_FATAL_FAILURE(c.lay(h));
    }
    // The home becomes the unprivileged user's; an unprivileged case's stills
    // folder is one it cannot write to.
    const auto readable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    if (dropsRoot) {
        fs::permissions(h.root.path(), readable | fs::perms::owner_write);
        ASSERT_NO_THROW(testsupport::giveToNormalUser(h.home, user));
    }
    if (c.asNobody) fs::permissions(h.stills, readable);
    const auto before = snapshot(h.home);

    // The run: on its clock, or until a stop signal. One that writes stills
    // lasts a count of frames instead: a loaded machine shows the first
    // picture late, and the rounds of a run of fixed seconds could all fall
    // before it. At most 60 frames a second, 300 frames take 5 s or more,
    // time for three rounds or more after the first picture, one of them the
    // second, the round the planted link stands in for.
    const int runSeconds = static_cast<int>(std::ceil(2 * scale));
    constexpr int stillFrames = 300;
    constexpr double stillInterval = 1.5;
    const bool onFrames = c.stop == Stop::clock && c.stills;
    std::vector<std::string> arguments{"--headless", "--size", "64x48"};
    std::optional<testsupport::Xvfb> xvfb;
    if (c.settings) {
        xvfb.emplace();
        if (xvfb->display().empty()) GTEST_SKIP() << "no Xvfb";
        arguments = {"--configure"};
    }
    if (onFrames) {
        arguments.insert(arguments.end(), {"--frames", std::to_string(stillFrames)});
    } else if (c.stop == Stop::clock) {
        arguments.insert(arguments.end(), {"--seconds", std::to_string(runSeconds)});
    }
    if (c.stills)
        arguments.insert(arguments.end(),
                         {"--stills", h.stills.string(), "--still-interval", std::to_string(stillInterval)});
    if (!c.views.empty()) arguments.insert(arguments.end(), {"--views", c.views});

    // Each stream goes to its file, or into a pipe whose reader leaves after one byte.
    const int outFile = ::open(h.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFile = ::open(h.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(outFile, 0);
    ASSERT_GE(errFile, 0);
    int pipeEnds[2] = {-1, -1};
    if (c.brokenPipe != Pipe::none) {
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    }
    const int outFd = c.brokenPipe == Pipe::standardOutput ? pipeEnds[1] : outFile;
    const int errFd = c.brokenPipe == Pipe::standardError ? pipeEnds[1] : errFile;

    auto env = environment(h);
    if (xvfb) env.push_back("DISPLAY=" + xvfb->display());
    if (c.processLimit > 0) {
        // The leak check at the end of a sanitizer build's run needs a thread of its own.
        for (auto& entry : env)
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
    }
    const auto program = c.fromBundle ? h.savers / "Zelto.saver" / "zelto-saver" : fs::path(ZELTO_SAVER_PROGRAM);
    const auto started = Clock::now();
    const pid_t pid = launch({program.string(), arguments, env, outFd, errFd, c.stop == Stop::pendingAtExec,
                              c.asNobody, c.processLimit, !c.roomAfter.empty(), user});
    // The child holds the writing ends now: the reader sees the end of the stream when the child ends.
    for (int fd : {outFile, errFile, pipeEnds[1]})
        if (fd >= 0) ::close(fd);
    ASSERT_GT(pid, 0);
    auto signalled = started;
    if (c.stop == Stop::pendingAtExec) {
        signalled = Clock::now();
        ::kill(pid, SIGTERM);
    }
    std::thread reader;
    if (pipeEnds[0] >= 0)
        reader = std::thread([fd = pipeEnds[0]] {
            char byte = 0;
            [[maybe_unused]] const auto n = ::read(fd, &byte, 1);
            ::close(fd);
        });

    if (!c.roomAfter.empty()) {
        const bool said = waitUntil([&] { return matching(linesSoFar(h.err), c.roomAfter) > 0; }, 60s * scale, 5ms);
        EXPECT_TRUE(said) << "no line " << c.roomAfter;
        // Held still while the limit is lifted: a loaded machine could let it
        // reach its next threads first.
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(liftProcessLimit(pid, user)) << "the limit is lifted";
        ::kill(pid, SIGCONT);
    }

    bool stopSent = c.stop == Stop::pendingAtExec;
    if (c.stop == Stop::afterTakeover) {
        stopSent = waitUntil([&] { return blocksStopSignals(pid); }, 30s * scale, 100us);
        EXPECT_TRUE(stopSent) << "the program never took the stop signals over";
        if (stopSent) {
            std::this_thread::sleep_for(c.delay);
            signalled = Clock::now();
            ::kill(pid, c.signal);
        }
    } else if (c.stop == Stop::afterLine) {
        stopSent = waitUntil([&] { return matching(linesSoFar(h.err), c.line) > 0; }, 60s * scale, 5ms);
        EXPECT_TRUE(stopSent) << "no line " << c.line;
        if (stopSent) {
            signalled = Clock::now();
            ::kill(pid, c.signal);
        }
    } else if (c.stop == Stop::onWindow) {
        ASSERT_TRUE(xvfb) << "a window is awaited only from the settings";
        Display* display = XOpenDisplay(xvfb->display().c_str());
        EXPECT_NE(display, nullptr);
        stopSent = display != nullptr && testsupport::awaitTopLevelWindow(display, c.line, 60 * scale, true) != 0;
        if (display != nullptr) XCloseDisplay(display);
        EXPECT_TRUE(stopSent) << "no window " << c.line;
        if (stopSent) {
            signalled = Clock::now();
            ::kill(pid, c.signal);
        }
    }

    Outcome o;
    const double limit = onFrames                                             ? 120 * scale
                         : c.stop == Stop::clock || c.stop == Stop::itself ? runSeconds + 60 * scale
                                                                           : 10 * scale;
    // Timed to the program's own end: the kernel's teardown of a process
    // that ends on a loaded machine takes seconds of its own.
    Clock::time_point ended;
    o.status = testsupport::waitForExit(pid, limit, nullptr, &ended);
    if (reader.joinable()) reader.join();
    o.out = linesSoFar(h.out);
    o.err = linesSoFar(h.err);
    std::vector<std::string> said = o.err;
    said.insert(said.end(), o.out.begin(), o.out.end());
    SCOPED_TRACE("standard error: " + ::testing::PrintToString(o.err) +
                 "\nstandard output: " + ::testing::PrintToString(o.out));

    EXPECT_EQ(o.status, c.status) << "-1: had to be killed, -2: ended by a signal";
    if (onFrames) {
        o.toEnd = ended - started;
        EXPECT_GE(o.toEnd, std::chrono::duration<double>((stillFrames - 1) / 60.0)) << "the run lasts its frames";
    } else if (c.stop == Stop::clock) {
        o.toEnd = ended - started;
        EXPECT_GE(o.toEnd, std::chrono::duration<double>(runSeconds)) << "the run lasts its seconds";
        EXPECT_LT(o.toEnd, std::chrono::duration<double>(runSeconds + 30 * scale));
    } else if (stopSent) {
        o.toEnd = ended - signalled;
        RecordProperty("secondsToEnd", std::to_string(o.toEnd.count()));
        EXPECT_LT(o.toEnd, stopAllowance) << "a stop is answered at once";
        // Views that run when the signal comes are stopped by the run loop,
        // unless it is kept busy past the grace (a loaded machine): an end
        // before the grace ran out was the run loop's, after the views' stop.
        if (c.stop == Stop::afterLine && o.toEnd < platform::saver::signals::stopGrace) {
            EXPECT_TRUE(inOrder(o.err, {c.line, "ZeltoScreensaver: stopAnimation()",
                                        "ZeltoScreensaver: ScreensaverViewModel.stop() called"}));
        }
    }

    for (const auto& pattern : c.expected ? c.expected(h) : std::vector<std::string>{}) {
        EXPECT_GT(matching(said, pattern), 0) << "no line " << pattern;
    }
    for (const auto& pattern : c.absent ? c.absent(h) : std::vector<std::string>{}) {
        EXPECT_EQ(matching(said, pattern), 0) << "a line " << pattern;
    }
    if (c.check) c.check(h, o);

    // A count of stills is the count of files written; no temporary file stays.
    static const std::regex report("zelto-saver: ([0-9]+) stills in (.*)");
    for (const auto& line : o.out) {
        std::smatch m;
        if (std::regex_match(line, m, report)) {
            EXPECT_EQ(m[2].str(), h.stills.string());
            EXPECT_EQ(std::stoul(m[1].str()), stillsIn(h.stills).size()) << line;
        }
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(h.stills, ec))) {
        for (const auto& entry : fs::directory_iterator(h.stills)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
        }
    }

    // Every file kept as it was, but for those the case lets change.
    const auto changes = c.changes ? c.changes(h) : std::set<fs::path>{};
    const auto after = snapshot(h.home);
    for (const auto& [path, entry] : before) {
        if (isCatalogueFile(path) || within(path, changes)) continue;
        const auto found = after.find(path);
        if (found == after.end()) {
            ADD_FAILURE() << path << " was removed";
        } else {
            EXPECT_EQ(found->second, entry) << path << " was changed";
        }
    }
    // Each removal reported happened.
    static const std::regex removed("ZeltoScreensaver: removed stale bundle '(.*)' \\(same bundle ID\\)");
    for (const auto& line : o.err) {
        std::smatch m;
        if (std::regex_match(line, m, removed)) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(h.savers / m[1].str()))) << line;
        }
    }

    ASSERT_TRUE(fs::is_regular_file(h.catalogue));
    zelto::SatelliteDatabase catalogue(h.catalogue);
    EXPECT_EQ(catalogue.count(), catalogueRows_) << "the catalogue keeps its rows";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessProgram, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
