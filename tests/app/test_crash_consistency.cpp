// The real board killed at random instants of its saves. After every kill a
// start must find a whole counters file, the one written last or the one
// before it, never a mixture and never none; vacfg.dat must be as it was; and
// the temporary files a kill leaves behind must never be read as data.
//
// The board runs with ANDON_TEST_SAVE_STRESS_MS: it saves as soon as it runs
// and on every display tick, tells each step of each save on stderr
// ("save-step FILE STEP RECORD", RECORD a hash of the record being written)
// and pauses after it, so kills land in every phase of the write and the log
// tells which records may be on the disk.
//
// ANDON_CRASH_KILLS sets the number of kills (200 by default);
// ANDON_CRASH_SEED replays a run.
#include "support/app_folder.h"
#include "support/clock.h"
#include "records/record_files.h"
#include "records/records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace andon;
using SteadyClock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Generous: a sanitizer build on a machine busy with other tests. Met in
// well under a second normally.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr std::size_t kRecordSize = sizeof(BoardCounters);
// The pause after each step of a save in the kill runs: nine steps make a
// save of about 100 ms, long against the kill's timing jitter.
constexpr int kStepPauseMs = 10;

// ---- files -------------------------------------------------------------------

// The same FNV-1a as the board's save-step lines.
uint64_t recordHash(const std::vector<char>& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

std::string hex(uint64_t h)
{
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
}

std::optional<std::vector<char>> readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray b = f.readAll();
    return std::vector<char>(b.begin(), b.end());
}

void writeBytes(const QString& path, const std::vector<char>& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

const BoardCounters& asCounters(const std::vector<char>& bytes)
{
    return *reinterpret_cast<const BoardCounters*>(bytes.data());
}
BoardCounters& asCounters(std::vector<char>& bytes) { return *reinterpret_cast<BoardCounters*>(bytes.data()); }

// Seconds a station has accounted in a counter set that is never cleared.
uint32_t secondsOf(const StationCounters& c, CounterSet set)
{
    uint32_t sum = 0;
    for (int32_t t : c.set(set).secondsIn)
        sum += static_cast<uint32_t>(t);
    return sum;
}

// Empty when the record is one generation throughout, else what gives it
// away. Every station is configured alike and all start from the same
// record, so every station has accounted the same seconds, in every
// never-cleared set, and got a restart event in every run; a record pieced
// together from two saves shows stations of different generations. The
// restart events of one run are stamped one after the other, so a busy
// machine may spread them; each must still lie nearer to station 1's event
// of its run than to those of the runs before and after.
std::string tornReason(const std::vector<char>& bytes)
{
    if (bytes.size() != kRecordSize)
        return "size " + std::to_string(bytes.size()) + " instead of " + std::to_string(kRecordSize);
    const BoardCounters& c = asCounters(bytes);
    const StationCounters& first = c.stations[1];
    const uint32_t seconds = secondsOf(first, CounterSet::Total);
    for (int s = 1; s <= kStations; ++s) {
        const StationCounters& st = c.stations[static_cast<size_t>(s)];
        for (CounterSet set : {CounterSet::Total, CounterSet::Spare4, CounterSet::Spare5})
            if (secondsOf(st, set) != seconds)
                return "station " + std::to_string(s) + " set " + std::to_string(index(set)) + " has " +
                       std::to_string(secondsOf(st, set)) + " s, station 1 " + std::to_string(seconds) + " s";
        for (int e = 1; e <= kEvents; ++e) {
            const EventEntry& a = first.events[e];
            const double t = st.events[e].time;
            const double own = std::fabs(t - a.time);
            const bool nearer = (e == 1 || own <= std::fabs(t - first.events[e - 1].time)) &&
                                (e == kEvents || own <= std::fabs(t - first.events[e + 1].time));
            if (a.kind != st.events[e].kind || (a.kind != EventKind::Empty && !nearer))
                return "station " + std::to_string(s) + " event " + std::to_string(e) + " is not of station 1's run";
        }
    }
    return {};
}

// A record no save of the board makes: whole in size, every station of its
// own generation. A start that read it would carry it on.
std::vector<char> poisonRecord(const std::vector<char>& base)
{
    std::vector<char> p = base;
    p.resize(kRecordSize);
    BoardCounters& c = asCounters(p);
    for (int s = 1; s <= kStations; ++s)
        for (CounterSetRecord& set : c.stations[static_cast<size_t>(s)].sets)
            set.secondsIn[index(TimeCategory::Setup)] += 1000000 * s;
    return p;
}

// The folder of one board: the program, vacfg.dat with twelve active
// stations configured alike, and counters files with every station fresh.
class BoardFolder {
public:
    BoardFolder()
    {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.path() + QLatin1Char('/');
        // The board keeps its files beside itself: a hard link (same file
        // system), else a copy.
        const QByteArray exe = QByteArrayLiteral(ANDON_BOARD_EXE);
        const QByteArray here = QFile::encodeName(program());
        if (::link(exe.constData(), here.constData()) != 0) {
            EXPECT_TRUE(QFile::copy(QString::fromLocal8Bit(exe), program()));
        }
        // Its own temp folder: the single-instance lock and the display's
        // runtime folder stay apart from any other board on the machine.
        EXPECT_TRUE(QDir().mkpath(path_ + QStringLiteral("tmp/runtime")));
        ::chmod(QFile::encodeName(path_ + QStringLiteral("tmp/runtime")).constData(), 0700);

        setAppFolder(dir_.path());
        auto config = std::make_unique<BoardConfig>();
        setConfigDefaults(*config);
        for (int s = 1; s <= kStations; ++s) {
            StationConfig& c = config->stations[static_cast<size_t>(s)];
            c.active = true;
            c.name.set(QStringLiteral("Stanowisko %1").arg(s));
        }
        EXPECT_TRUE(saveConfig(*config));
        auto counters = std::make_unique<BoardCounters>();
        std::memset(counters.get(), 0, sizeof(BoardCounters));
        const double now = currentTime();
        for (int s = 1; s <= kStations; ++s)
            freshStation(counters->stations[static_cast<size_t>(s)], now);
        EXPECT_TRUE(saveCounters(*counters));
        setAppFolder(QString());
        config_ = readBytes(file(kConfigFile)).value_or(std::vector<char>());
        EXPECT_EQ(config_.size(), sizeof(BoardConfig));
    }

    QString file(const QString& name) const { return path_ + name; }
    QString program() const { return path_ + QStringLiteral("andon-board"); }
    QString tmpFolder() const { return path_ + QStringLiteral("tmp"); }
    bool configUntouched() const { return readBytes(file(kConfigFile)) == config_; }
    std::vector<QString> temporaries() const
    {
        std::vector<QString> names;
        for (const QString& n : QDir(dir_.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files))
            names.push_back(n);
        return names;
    }

    // What the board itself would load now, read in this process.
    std::optional<std::vector<char>> load() const
    {
        setAppFolder(dir_.path());
        std::vector<char> loaded(kRecordSize);
        const bool ok = loadCounters(asCounters(loaded), currentTime());
        setAppFolder(QString());
        if (!ok)
            return std::nullopt;
        return loaded;
    }

private:
    QTemporaryDir dir_;
    QString path_;
    std::vector<char> config_;
};

// A file as a start would read it: normalised like loadCounters does.
std::vector<char> normalised(std::vector<char> bytes)
{
    bytes.resize(kRecordSize);
    normaliseCounters(asCounters(bytes));
    return bytes;
}

// ---- the board as a process --------------------------------------------------

struct Step {
    std::string file; // "counters" for begin and end, else the counters file
    std::string step; // begin, write, sync, rename, sync-folder, end, failed
    uint64_t record = 0;
};

class BoardProcess {
public:
    ~BoardProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0)
            ::close(err_);
    }

    // pauseMs < 0: without the save-stress switch.
    bool start(const BoardFolder& folder, int pauseMs)
    {
        // The test's environment (a sanitizer's options among it), with the
        // board's own display, temp folder and switch.
        std::vector<std::string> env;
        const auto replaced = [](const std::string& v) {
            for (const char* name : {"QT_QPA_PLATFORM=", "TMPDIR=", "XDG_RUNTIME_DIR=", "ANDON_TEST_SAVE_STRESS_MS="})
                if (v.rfind(name, 0) == 0)
                    return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!replaced(*e))
                env.emplace_back(*e);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("TMPDIR=" + folder.tmpFolder().toStdString());
        env.push_back("XDG_RUNTIME_DIR=" + folder.tmpFolder().toStdString() + "/runtime");
        if (pauseMs >= 0)
            env.push_back("ANDON_TEST_SAVE_STRESS_MS=" + std::to_string(pauseMs));
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = folder.program().toStdString();
        char* argv[] = {exe.data(), nullptr};

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const int devnull = ::open("/dev/null", O_RDWR);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(devnull);
        ::close(fds[1]);
        err_ = fds[0];
        ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
        return pid_ > 0;
    }

    // Reads stderr until `until`, or until a new step satisfies `stop`, or the
    // pipe closes. The step that stopped it, if one did.
    template <class Stop>
    std::optional<Step> readUntil(SteadyClock::time_point until, Stop stop)
    {
        for (;;) {
            while (parsed_ < lines_.size()) {
                const std::string& line = lines_[parsed_++];
                std::istringstream in(line);
                std::string tag, h;
                Step s;
                if (in >> tag >> s.file >> s.step >> h && tag == "save-step") {
                    s.record = std::strtoull(h.c_str(), nullptr, 16);
                    steps_.push_back(s);
                    if (stop(s))
                        return s;
                } else {
                    other_ += line + '\n';
                }
            }
            if (eof_)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - SteadyClock::now());
            if (left.count() <= 0)
                return std::nullopt;
            // poll() takes milliseconds; the last part of a wait is slept
            // finely so kills fall anywhere, not on millisecond edges.
            if (left < Ms(2)) {
                pollfd p{err_, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) {
                    std::this_thread::sleep_for(left);
                    continue;
                }
            } else {
                pollfd p{err_, POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(left.count() / 1000));
            }
            readAvailable();
        }
    }
    std::optional<Step> waitForStep(const char* step, std::chrono::seconds within = kDeadline)
    {
        return readUntil(SteadyClock::now() + within, [step](const Step& s) { return s.step == step; });
    }
    void readFor(SteadyClock::time_point until)
    {
        readUntil(until, [](const Step&) { return false; });
    }

    void signal(int sig) { ::kill(pid_, sig); }

    // Waits (bounded) for the end; the wait status, or -1 when it did not end
    // in time (then it is killed).
    int reap(std::chrono::seconds within = kDeadline)
    {
        const auto end = SteadyClock::now() + within;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_)
                break;
            if (r < 0 && errno != EINTR) {
                status = -1;
                break;
            }
            if (SteadyClock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                status = -1;
                break;
            }
            readFor(SteadyClock::now() + Ms(5));
        }
        pid_ = -1;
        // Whatever it told before it died is in the pipe: read to the end.
        readFor(SteadyClock::now() + std::chrono::seconds(10));
        return status;
    }

    const std::vector<Step>& steps() const { return steps_; }
    const std::string& otherOutput() const { return other_; }
    std::string log() const
    {
        std::string s;
        for (const Step& st : steps_)
            s += "  " + st.file + ' ' + st.step + ' ' + hex(st.record) + '\n';
        return s + other_;
    }

private:
    void readAvailable()
    {
        char b[4096];
        for (;;) {
            const ssize_t n = ::read(err_, b, sizeof b);
            if (n > 0) {
                buf_.append(b, static_cast<size_t>(n));
                continue;
            }
            if (n == 0)
                eof_ = true;
            break;
        }
        for (size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
            lines_.push_back(buf_.substr(0, nl));
            buf_.erase(0, nl + 1);
        }
        if (eof_ && !buf_.empty()) {
            lines_.push_back(buf_);
            buf_.clear();
        }
    }

    pid_t pid_ = -1;
    int err_ = -1;
    bool eof_ = false;
    std::string buf_;
    std::vector<std::string> lines_;
    size_t parsed_ = 0;
    std::vector<Step> steps_;
    std::string other_;
};

// ---- what may be on the disk after a kill ------------------------------------

// The records a counters file may hold after the run that logged `steps`:
// the one its last logged rename put there (or, with none, what it held
// before the run), and the record of the newest save when that save's rename
// of the file is not logged, since the kill may have fallen between the
// rename and its line.
std::set<uint64_t> mayHold(const std::vector<Step>& steps, const std::string& file, uint64_t before)
{
    uint64_t renamed = before, newest = 0;
    bool begun = false, renamedNewest = false;
    for (const Step& s : steps) {
        if (s.step == "begin") {
            begun = true;
            newest = s.record;
            renamedNewest = false;
        } else if (s.file == file && s.step == "rename") {
            renamed = s.record;
            renamedNewest = true;
        }
    }
    std::set<uint64_t> may{renamed};
    if (begun && !renamedNewest)
        may.insert(newest);
    return may;
}

// Where in a save the kill fell, from the newest step told: the four phases
// of the write, and the step itself.
struct Phase {
    int group;
    std::string step;
};
const char* const kGroups[] = {
    "before the backup's temporary file was written",
    "backup's temporary file written, not yet renamed",
    "between the two renames",
    "after the main file's rename",
    "board had ended before the kill",
};

Phase phaseOf(const std::vector<Step>& steps, bool ended)
{
    if (ended)
        return {4, "ended"};
    if (steps.empty())
        return {0, "no save begun"};
    const Step& s = steps.back();
    const std::string name = s.file + ' ' + s.step;
    if (s.step == "begin")
        return {0, name};
    if (s.file == "_database.dat")
        return {s.step == "write" || s.step == "sync" ? 1 : 2, name};
    if (s.file == "database.dat")
        return {s.step == "write" || s.step == "sync" ? 2 : 3, name};
    return {3, name}; // end, idle after the save
}

// The lines after which a save pauses, in their order; the next step's work
// starts when the pause ends.
const std::pair<std::string, std::string> kEdges[] = {
    {"counters", "begin"},       {"_database.dat", "write"},       {"_database.dat", "sync"},
    {"_database.dat", "rename"}, {"_database.dat", "sync-folder"}, {"database.dat", "write"},
    {"database.dat", "sync"},    {"database.dat", "rename"},       {"database.dat", "sync-folder"},
};

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Starts the board over what a kill left, with poisoned temporaries beside
// the counters files, lets its first save finish and closes it with SIGTERM.
// The start must have loaded database.dat, not a temporary; the close's save
// must have replaced the temporaries and left both files the same record.
void restartAndClose(const BoardFolder& folder, const std::string& context)
{
    SCOPED_TRACE(context);
    const std::optional<std::vector<char>> main = readBytes(folder.file(kCountersFile));
    ASSERT_TRUE(main) << "no database.dat to start from";
    const std::vector<char> before = normalised(*main);
    writeBytes(folder.file(kCountersFile + QStringLiteral(".tmp")), poisonRecord(*main));
    std::vector<char> half = poisonRecord(*main);
    half.resize(kRecordSize / 2);
    writeBytes(folder.file(kCountersBackupFile + QStringLiteral(".tmp")), half);

    BoardProcess board;
    const auto started = SteadyClock::now();
    ASSERT_TRUE(board.start(folder, 0));
    ASSERT_TRUE(board.waitForStep("end")) << "the board did not complete a save:\n" << board.log();
    board.signal(SIGTERM);
    const int status = board.reap();
    const double ranSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    ASSERT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the board did not close cleanly (status " << status << "):\n"
        << board.log();

    EXPECT_TRUE(folder.temporaries().empty()) << "a temporary file outlived the save that replaced it";
    EXPECT_TRUE(folder.configUntouched());
    const auto mainAfter = readBytes(folder.file(kCountersFile));
    const auto backupAfter = readBytes(folder.file(kCountersBackupFile));
    ASSERT_TRUE(mainAfter && backupAfter);
    EXPECT_EQ(tornReason(*mainAfter), "");
    EXPECT_TRUE(*mainAfter == *backupAfter) << "the close's save left two different files";
    ASSERT_FALSE(board.steps().empty());
    EXPECT_EQ(hex(recordHash(*mainAfter)), hex(board.steps().back().record)) << "not the close's record";

    // Carried on from what was loaded: every station has the loaded events
    // behind one restart event, and the seconds of this run on top.
    const BoardCounters& was = asCounters(before);
    const BoardCounters& now = asCounters(*mainAfter);
    for (int s = 1; s <= kStations; ++s) {
        const StationCounters& a = was.stations[static_cast<size_t>(s)];
        const StationCounters& b = now.stations[static_cast<size_t>(s)];
        const uint32_t gained = secondsOf(b, CounterSet::Total) - secondsOf(a, CounterSet::Total);
        EXPECT_LE(gained, static_cast<uint32_t>(ranSeconds) + 2) << "station " << s << " did not go on from the file";
        EXPECT_EQ(b.events[1].kind, EventKind::Restart) << "station " << s;
        bool shifted = true;
        for (int e = 2; e <= kEvents && shifted; ++e)
            shifted = std::memcmp(&b.events[e], &a.events[e - 1], offsetof(EventEntry, reserved18)) == 0;
        EXPECT_TRUE(shifted) << "station " << s << ": the events are not the loaded ones after one restart";
    }
}

// ---- the tests --------------------------------------------------------------

// Without the switch the board saves the normal way: nothing told, no save
// at the start nor on the display tick, one save at the close.
TEST(CrashConsistency, WithoutTheSwitchTheBoardSavesOnlyAtTheClose)
{
    BoardFolder folder;
    const auto before = readBytes(folder.file(kCountersFile));
    ASSERT_TRUE(before);
    BoardProcess board;
    ASSERT_TRUE(board.start(folder, -1));
    // The shift file is written once the window has started the board, after
    // the termination signals are caught; then two display ticks pass.
    const auto end = SteadyClock::now() + kDeadline;
    while (!QFile::exists(folder.file(QStringLiteral("data_pkzr.dat"))) && SteadyClock::now() < end)
        board.readFor(SteadyClock::now() + Ms(20));
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("data_pkzr.dat")))) << board.log();
    board.readFor(SteadyClock::now() + Ms(1100));
    EXPECT_EQ(readBytes(folder.file(kCountersFile)), before) << "saved before the close";
    board.signal(SIGTERM);
    const int status = board.reap();
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << board.log();
    EXPECT_TRUE(board.steps().empty()) << board.log();
    const auto after = readBytes(folder.file(kCountersFile));
    ASSERT_TRUE(after);
    EXPECT_NE(after, before) << "no save at the close";
    EXPECT_EQ(tornReason(*after), "");
    EXPECT_EQ(readBytes(folder.file(kCountersBackupFile)), after);
    EXPECT_TRUE(folder.temporaries().empty());
    EXPECT_TRUE(folder.configUntouched());
}

// Temporaries beside the counters files, one whole and one cut short, both
// holding a record no save made: the start reads database.dat, the next save
// replaces them.
TEST(CrashConsistency, StartIgnoresStrayTemporariesAndTheSaveReplacesThem)
{
    BoardFolder folder;
    restartAndClose(folder, "fresh folder");
    restartAndClose(folder, "second start");
}

// The check for a torn file sees a record pieced together from two saves,
// wherever the piece from the newer one ends (as a write cut short in place
// would leave it), short of station 12's tail behind its events.
TEST(CrashConsistency, ARecordPiecedFromTwoSavesIsSeen)
{
    BoardFolder folder;
    restartAndClose(folder, "older save");
    const auto older = readBytes(folder.file(kCountersFile));
    ASSERT_TRUE(older);
    // A cut inside station 1's counter sets differs from the older record in
    // nothing but station 1's seconds, and a short second run on a busy
    // machine may count none. The newer run goes on from the older record
    // with an hour more on every station, so the seconds of the two saves
    // always differ.
    std::vector<char> longer = *older;
    for (int s = 1; s <= kStations; ++s)
        for (CounterSet set : {CounterSet::Total, CounterSet::Spare4, CounterSet::Spare5})
            asCounters(longer).stations[static_cast<size_t>(s)].set(set).secondsIn[index(TimeCategory::PlannedStop)] +=
                3600;
    ASSERT_EQ(tornReason(longer), "");
    writeBytes(folder.file(kCountersFile), longer);
    restartAndClose(folder, "newer save");
    const auto newer = readBytes(folder.file(kCountersFile));
    ASSERT_TRUE(newer);
    ASSERT_EQ(tornReason(*older), "");
    ASSERT_EQ(tornReason(*newer), "");
    ASSERT_GE(secondsOf(asCounters(*newer).stations[1], CounterSet::Total),
              secondsOf(asCounters(*older).stations[1], CounterSet::Total) + 3600);
    const std::size_t station = sizeof(StationCounters);
    const std::size_t events = offsetof(StationCounters, events);
    for (int s = 0; s <= kStations; ++s) {
        for (std::size_t within : {std::size_t{0}, events / 2, events + 12, events + sizeof(EventList) / 2}) {
            const std::size_t cut = static_cast<std::size_t>(s) * station + within;
            if (cut <= station || cut >= kRecordSize - station + events + sizeof(EventEntry))
                continue; // all of one save, or the stations 1..12 all of one save
            std::vector<char> pieced(newer->begin(), newer->begin() + static_cast<std::ptrdiff_t>(cut));
            pieced.insert(pieced.end(), older->begin() + static_cast<std::ptrdiff_t>(cut), older->end());
            EXPECT_NE(tornReason(pieced), "") << "cut at byte " << cut;
        }
    }
    std::vector<char> cutShort(newer->begin(), newer->begin() + 4096 * 7);
    EXPECT_NE(tornReason(cutShort), "");
}

// The board killed at random instants: during the save at its start, a save
// of the display tick or the save of its close (SIGTERM), spread over the
// whole write. After every kill the files are checked and loaded here; every
// next start loads them again with the kill's leftovers beside them (every
// other time poisoned), and every 20th kill a start is also closed and
// checked to have carried on from what it loaded.
TEST(CrashConsistency, KilledAtRandomInstantsOfSaves)
{
    const int kills = envInt("ANDON_CRASH_KILLS", 200);
    const unsigned seed =
        static_cast<unsigned>(envInt("ANDON_CRASH_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
    std::printf("crash consistency: %d kills, seed %u (ANDON_CRASH_SEED replays)\n", kills, seed);
    std::mt19937 random(seed);
    auto uniform = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };

    BoardFolder folder;

    // How long one save takes here (pauses, the disk, a sanitizer), so the
    // kills can be spread over it.
    double saveMs = 0;
    {
        BoardProcess board;
        ASSERT_TRUE(board.start(folder, kStepPauseMs));
        ASSERT_TRUE(board.waitForStep("begin")) << board.log();
        const auto begun = SteadyClock::now();
        ASSERT_TRUE(board.waitForStep("end")) << board.log();
        saveMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - begun).count();
        board.signal(SIGTERM);
        const int status = board.reap();
        ASSERT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << board.log();
    }
    std::printf("one save with %d ms pauses: %.1f ms\n", kStepPauseMs, saveMs);

    uint64_t mainBefore = recordHash(*readBytes(folder.file(kCountersFile)));
    uint64_t backupBefore = recordHash(*readBytes(folder.file(kCountersBackupFile)));
    int survived = 0, lost = 0, leftTemporaries = 0, restarts = 0;
    std::array<int, 4> aims{}; // anywhere in the start's save, at a step's work, in the close's, in the tick's
    std::array<int, 5> groups{};
    std::map<std::string, int> steps;
    std::vector<std::string> failures;

    for (int k = 1; k <= kills && failures.size() < 5; ++k) {
        const std::string what = "kill " + std::to_string(k) + " (seed " + std::to_string(seed) + ")";
        SCOPED_TRACE(what);
        std::string failed;
        BoardProcess board;
        ASSERT_TRUE(board.start(folder, kStepPauseMs));
        if (!board.waitForStep("begin")) {
            failures.push_back(what + ": the board did not start a save:\n" + board.log());
            ++lost;
            break;
        }
        // A quarter of the kills fall anywhere in the save at the start or
        // just after it; a quarter anywhere in the first save of the display
        // tick; a quarter just where the pause after a step of the start's
        // save ends, in the work of the next step (writing, syncing,
        // renaming: short, and the likeliest to tear something); a quarter
        // in the save of the close, the SIGTERM having come during a save or
        // between saves.
        const auto after = [&](double ms) {
            return SteadyClock::now() + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
        };
        const int aim = std::uniform_int_distribution<int>(0, 3)(random);
        ++aims[static_cast<size_t>(aim)];
        if (aim == 0) {
            board.readFor(after(uniform(0, saveMs * 1.25)));
        } else if (aim == 3) {
            board.waitForStep("begin"); // the tick's, after the start's
            board.readFor(after(uniform(0, saveMs * 1.25)));
        } else if (aim == 1) {
            const auto& [file, step] = kEdges[std::uniform_int_distribution<size_t>(0, std::size(kEdges) - 1)(random)];
            board.readUntil(after(saveMs * 4),
                            [&](const Step& s) { return (s.file == file && s.step == step) || s.step == "end"; });
            board.readFor(after(kStepPauseMs + uniform(-0.3, 1.5)));
        } else {
            board.readFor(after(uniform(0, saveMs)));
            board.signal(SIGTERM);
            // The close's save begins once a save under way has ended.
            board.waitForStep("begin");
            board.readFor(after(uniform(0, saveMs * 1.25)));
        }
        board.signal(SIGKILL);
        const int status = board.reap();
        const bool ended = status >= 0 && WIFEXITED(status);
        if (!ended && !(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            failed += "the board ended with status " + std::to_string(status) + "\n";
        if (ended && WEXITSTATUS(status) != 0)
            failed += "the board exited with " + std::to_string(WEXITSTATUS(status)) + "\n";
        const Phase phase = phaseOf(board.steps(), ended);
        ++groups[static_cast<size_t>(phase.group)];
        ++steps[phase.step];

        // What is on the disk.
        const auto main = readBytes(folder.file(kCountersFile));
        const auto backup = readBytes(folder.file(kCountersBackupFile));
        bool fileLost = false;
        const auto checkFile = [&](const std::optional<std::vector<char>>& bytes, const QString& name,
                                   uint64_t before) {
            const std::string n = name.toStdString();
            if (!bytes) {
                failed += n + " is missing\n";
                fileLost = true;
                return;
            }
            if (const std::string torn = tornReason(*bytes); !torn.empty()) {
                failed += n + " is not one whole record: " + torn + "\n";
                fileLost = true;
                return;
            }
            const std::set<uint64_t> may = mayHold(board.steps(), n, before);
            if (!may.count(recordHash(*bytes))) {
                std::string list;
                for (uint64_t h : may)
                    list += ' ' + hex(h);
                failed += n + " holds " + hex(recordHash(*bytes)) + ", expected one of" + list + "\n";
                fileLost = true;
            }
        };
        checkFile(main, kCountersFile, mainBefore);
        checkFile(backup, kCountersBackupFile, backupBefore);
        if (!folder.configUntouched())
            failed += "vacfg.dat changed\n";

        // What a start loads, with the kill's leftovers beside the files and
        // again with them poisoned.
        const std::vector<QString> tmps = folder.temporaries();
        if (!tmps.empty())
            ++leftTemporaries;
        for (const QString& t : tmps)
            if (t != kCountersFile + QStringLiteral(".tmp") && t != kCountersBackupFile + QStringLiteral(".tmp"))
                failed += "unexpected temporary " + t.toStdString() + "\n";
        // Compared with database.dat only when it is whole; a torn one has
        // been reported above.
        const bool mainWhole = main && tornReason(*main).empty();
        const auto loaded = folder.load();
        if (!loaded) {
            failed += "loadCounters failed\n";
            fileLost = true;
        } else if (mainWhole && *loaded != normalised(*main)) {
            failed += "loadCounters did not load database.dat\n";
            fileLost = true;
        }
        if (mainWhole && !tmps.empty()) {
            const bool keepPoison = k % 2 == 1;
            std::vector<std::pair<QString, std::optional<std::vector<char>>>> saved;
            for (const QString& t : tmps) {
                saved.emplace_back(t, readBytes(folder.file(t)));
                writeBytes(folder.file(t), poisonRecord(*main));
            }
            const auto again = folder.load();
            if (!again || *again != normalised(*main)) {
                failed += "a start would read a temporary file\n";
                fileLost = true;
            }
            if (!keepPoison)
                for (const auto& [t, bytes] : saved)
                    if (bytes)
                        writeBytes(folder.file(t), *bytes);
        }

        if (!failed.empty()) {
            failures.push_back(what + " after \"" + phase.step + "\":\n" + failed + "log:\n" + board.log());
            lost += fileLost ? 1 : 0;
            // Go on from the files as they are; their hashes are the base.
        } else {
            ++survived;
        }
        mainBefore = main ? recordHash(*main) : 0;
        backupBefore = backup ? recordHash(*backup) : 0;

        if (failed.empty() && (k % 20 == 0 || k == kills)) {
            ++restarts;
            restartAndClose(folder, what + ", start and close after it");
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
                break;
            mainBefore = recordHash(*readBytes(folder.file(kCountersFile)));
            backupBefore = recordHash(*readBytes(folder.file(kCountersBackupFile)));
        }
    }

    const int done = survived + static_cast<int>(failures.size());
    std::printf("kills survived: %d of %d, files lost: %d\n"
                "aimed anywhere in the start's save %d, at a step's work %d, in the close's save %d, in the tick's"
                " save %d; leftover temporaries after %d kills; %d starts closed and checked\n",
                survived, done, lost, aims[0], aims[1], aims[2], aims[3], leftTemporaries, restarts);
    for (size_t g = 0; g < std::size(kGroups); ++g)
        std::printf("  %-50s %4d\n", kGroups[g], groups[g]);
    for (const auto& [step, n] : steps)
        std::printf("    after %-30s %4d\n", step.c_str(), n);
    std::fflush(stdout);
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
    EXPECT_EQ(survived, kills);
}

} // namespace
