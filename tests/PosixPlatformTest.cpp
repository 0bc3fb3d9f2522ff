/*
 * Exercises the POSIX side of the platform layer: the file system wrapper, a folder opener that
 * refuses links, the code page converter, an INI-backed registry store, the environment reader and
 * host lookup. Each test builds entries in a scratch folder and calls PosixFileSystem or the other
 * types through both slashed and backslashed spellings. Results are checked against direct system
 * calls such as lstat, stat and utimensat, not only against the class's own answers. Many cases
 * plant links, pipes, hard links or another user's folders, to check that writes land only on the
 * named entry. The helpers at the top write and read raw bytes and report permission bits.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/Text.h"
#include "platform/posix/BeneathPath.h"
#include "platform/posix/PosixPlatform.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell::platform::posix {
namespace {

using test::ScopedVariable;
using test::ScratchFolder;

// Local time follows TZ only after tzset, so it is called on the way in and out.
class ScopedTimeZone {
public:
    // tzset runs after the variable is set, so local time conversions in the code under test see
    // the rule zone at once.
    explicit ScopedTimeZone(const char* zone) : tz_(std::in_place, "TZ", zone) { ::tzset(); }
    ~ScopedTimeZone() {
        // The reset comes first so TZ is back to its outer value, or unset, before tzset re-reads
        // it; in the other order the test zone would stay in effect for later tests.
        tz_.reset();
        ::tzset();
    }

private:
    // Kept in an optional so the destructor can end the variable's scope inside its own body,
    // which a plain member would not allow.
    std::optional<ScopedVariable> tz_;
};

// The ofstream is a temporary destroyed at the end of the statement, so the bytes are flushed and
// the file closed before the caller's next line. Binary mode keeps the text byte for byte.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Streams the whole buffer into a string; a file that cannot be opened yields an empty string
// rather than a failure.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns every slash into a backslash so a test can check that Windows-style separators are
// accepted; "/tmp/x/a.txt" becomes "\tmp\x\a.txt".
std::string Backslashed(const std::string& path) {
    return ReplaceAll(path, "/", "\\");
}

// lstat makes a link report its own mode, not its target's. The 07777 mask drops the file-type
// bits and keeps the permission, setuid, setgid and sticky bits. EXPECT_EQ records a failed lstat
// without stopping the test.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The file starts at 0664, writable, so it reads as archive only. Setting read-only drops every
// write bit, giving 0444, and hidden is not stored, since reading back yields archive and
// read-only. Clearing read-only returns write to the owner alone, so the group bit of the original
// 0664 does not come back.
TEST(PosixFileSystem, AttributesAndBackslashPaths) {
    ScratchFolder dir;
    PosixFileSystem fs;
    const std::string file = Backslashed(dir / "a.txt");  // "\tmp\...\a.txt"
    WriteText(dir / "a.txt", "x");
    ::chmod((dir / "a.txt").c_str(), 0664);

    EXPECT_TRUE(fs.FileExists(file));
    // NativePath turns the backslashed spelling back into the plain POSIX path.
    EXPECT_EQ(fs.NativePath(file), dir / "a.txt");
    EXPECT_EQ(fs.GetAttributes(file), kAttrArchive);

    ASSERT_TRUE(fs.SetAttributes(file, kAttrArchive | kAttrReadOnly | kAttrHidden));
    EXPECT_EQ(ModeOf(dir / "a.txt"), 0444u);
    EXPECT_EQ(fs.GetAttributes(file), kAttrArchive | kAttrReadOnly);

    ASSERT_TRUE(fs.SetAttributes(file, kAttrArchive));
    EXPECT_EQ(ModeOf(dir / "a.txt"), 0644u);  // only the owner gets write back
    EXPECT_EQ(fs.GetAttributes(file), kAttrArchive);

    // A folder is no file, and read-only is not applied to it.
    const std::string folder = Backslashed(dir.Path()) + "\\sub\\";
    // The folder path ends in a backslash; creating it, the existence checks and the attribute
    // calls all accept that trailing separator.
    ASSERT_TRUE(fs.CreateDirectory(folder));
    EXPECT_FALSE(fs.FileExists(folder));
    EXPECT_TRUE(fs.DirectoryExists(folder));
    EXPECT_TRUE(fs.EntryExists(folder));
    EXPECT_EQ(fs.GetAttributes(folder), kAttrDirectory);
    // SetAttributes reports success on a folder even though read-only is not applied, as the next
    // check shows.
    EXPECT_TRUE(fs.SetAttributes(folder, kAttrDirectory | kAttrReadOnly));
    EXPECT_EQ(fs.GetAttributes(folder), kAttrDirectory);
    // A folder has no file size; the file's size is the single byte written above.
    EXPECT_FALSE(fs.FileSize(folder).has_value());
    EXPECT_EQ(fs.FileSize(file), 1u);

    // A missing path gives no attributes at all and a failed set, not a default value.
    EXPECT_FALSE(fs.GetAttributes(dir / "missing").has_value());
    EXPECT_FALSE(fs.SetAttributes(dir / "missing", kAttrArchive));
}

// The rule puts standard time at UTC+1 and summer time at UTC+2. So the summer case, 10:20:30
// local, must be stored with hour 8 UTC, and the winter case, 08:09:10 local, with hour 7. Reading
// st_mtim through gmtime_r shows that each conversion used the offset in force at that moment, not
// the current one.
TEST(PosixFileSystem, LastWriteTimeIsLocalTime) {
    // A zone with summer time, given as a rule so no zone database is needed.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    ScratchFolder dir;
    PosixFileSystem fs;
    const std::string file = dir / "f";
    WriteText(file, "x");
    // Sets a fixed access time and leaves the modification time alone with UTIME_OMIT, so the loop
    // can check that SetLastWriteTime changes only the write time.
    const struct timespec oldAccess[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldAccess, 0), 0);

    // Each case pairs a local time with the UTC hour it must be stored as.
    struct Case {
        LocalTime local;
        int utcHour;
    } cases[] = {{{2023, 7, 15, 10, 20, 30}, 8}, {{2024, 1, 5, 8, 9, 10}, 7}};
    for (const Case& c : cases) {
        ASSERT_TRUE(fs.SetLastWriteTime(file, c.local));
        EXPECT_EQ(fs.GetLastWriteTime(file), c.local);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        struct tm utc {};
        ::gmtime_r(&st.st_mtim.tv_sec, &utc);
        EXPECT_EQ(utc.tm_hour, c.utcHour);
        EXPECT_EQ(st.st_atim.tv_sec, 1000000000);  // the access time stays
    }
    // An impossible day and a thirteenth month are refused rather than normalised into another
    // date. The file keeps the last case's time, as the next check shows.
    EXPECT_FALSE(fs.SetLastWriteTime(file, {2023, 2, 30, 12, 0, 0}));
    EXPECT_FALSE(fs.SetLastWriteTime(file, {2023, 13, 1, 12, 0, 0}));
    EXPECT_EQ(fs.GetLastWriteTime(file), cases[1].local);
    EXPECT_FALSE(fs.SetLastWriteTime(dir / "missing", {2023, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(fs.GetLastWriteTime(dir / "missing").has_value());
}

// A listing reports a link as a link: isDirectory is false even for one that points at a folder,
// and a dangling link is still listed. FileExists follows the link and finds nothing behind a
// dangling one, while EntryExists sees the link itself. GetAttributes follows a working link to a
// folder and gives archive for a dangling one.
TEST(PosixFileSystem, LinksAreListedAndDeletedNotFollowed) {
    ScratchFolder dir;
    PosixFileSystem fs;
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    WriteText(dir / "folder/kept.txt", "k");
    WriteText(dir / "file.txt", "f");
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "folderlink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "file.txt").c_str(), (dir / "filelink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

    auto entries = fs.ListDirectory(Backslashed(dir.Path()));
    ASSERT_TRUE(entries.has_value());
    // The listing's order is not relied on; sorting by name makes the comparison fixed.
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    // Encodes each entry as its name, then d for a folder and l for a link, with - for either flag
    // unset.
    auto row = [](const DirEntry& e) {
        return e.name + ":" + (e.isDirectory ? "d" : "-") + (e.isSymlink ? "l" : "-");
    };
    std::vector<std::string> rows;
    for (const DirEntry& e : *entries) rows.push_back(row(e));
    EXPECT_EQ(rows, (std::vector<std::string>{"dangling:-l", "file.txt:--", "filelink:-l",
                                              "folder:d-", "folderlink:-l"}));

    EXPECT_FALSE(fs.FileExists(dir / "dangling"));
    EXPECT_TRUE(fs.EntryExists(dir / "dangling"));
    EXPECT_EQ(fs.GetAttributes(dir / "dangling"), kAttrArchive);
    EXPECT_EQ(fs.GetAttributes(dir / "folderlink"), kAttrDirectory);
    // DeleteFile refuses a real folder. The links are removed while the folder, its file and the
    // linked file stay, as the last checks show.
    EXPECT_FALSE(fs.DeleteFile(dir / "folder"));
    EXPECT_TRUE(fs.DeleteFile(dir / "folderlink\\"));  // a trailing separator must not follow it
    EXPECT_TRUE(fs.DeleteFile(dir / "filelink"));
    EXPECT_TRUE(fs.DeleteFile(dir / "dangling"));
    EXPECT_FALSE(fs.EntryExists(dir / "folderlink"));
    EXPECT_FALSE(fs.EntryExists(dir / "dangling"));
    EXPECT_TRUE(fs.FileExists(dir / "folder/kept.txt"));
    EXPECT_TRUE(fs.FileExists(dir / "file.txt"));
    // A listing of a missing folder gives no value, not an empty list.
    EXPECT_FALSE(fs.ListDirectory(dir / "missing").has_value());
}

// Folder "new" does not exist yet and must be created. "private" already has mode 0700 and holds a
// file. "holds-link" and "holds-open" are closed folders that contain a link and a world-writable
// folder.
TEST(PosixFileSystem, EnsurePrivateDirectory) {
    ScratchFolder dir;
    PosixFileSystem fs;
    ASSERT_EQ(::mkdir((dir / "open").c_str(), 0700), 0);
    // mkdir's mode is narrowed by the umask, so chmod sets 0755 exactly; the same pattern recurs
    // below.
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
    WriteText(dir / "private/report.txt", "ours");
    ASSERT_EQ(::mkdir((dir / "target").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    WriteText(dir / "file", "x");
    // Closed, but holding what others could have put there while it was open.
    ASSERT_EQ(::mkdir((dir / "holds-link").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "holds-link/0").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "holds-open").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "holds-open/0").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((dir / "holds-open/0").c_str(), 0777), 0);

    // Expected true where the folder ends up existing with mode 0700 for this user. Expected false
    // for a link, a plain file and a path whose parent is missing, which is not created.
    struct Case {
        const char* name;
        bool expected;
    } cases[] = {{"new", true},        {"private", true},        {"open", true},
                 {"holds-link", true}, {"holds-open", true},     {"link", false},
                 {"file", false},      {"missing/deeper", false}};
    for (const Case& c : cases)
        EXPECT_EQ(fs.EnsurePrivateDirectory(Backslashed(dir / c.name) + "\\"), c.expected)
            << c.name;
    if (::geteuid() == 0) {  // only root can hand a folder to another user
        ASSERT_EQ(::mkdir((dir / "foreign").c_str(), 0700), 0);
        // Hands the folder to a uid other than root's, so it belongs to another user; the call
        // must refuse it and leave its mode as it was.
        ASSERT_EQ(::chown((dir / "foreign").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(fs.EnsurePrivateDirectory(dir / "foreign"));
        EXPECT_EQ(ModeOf(dir / "foreign"), 0700u);
        // This user's folder with another user's folder inside: replaced, theirs removed.
        ASSERT_EQ(::mkdir((dir / "holds-theirs").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((dir / "holds-theirs/0").c_str(), 0700), 0);
        ASSERT_EQ(::chown((dir / "holds-theirs/0").c_str(), 65534, 65534), 0);
        // This folder is this user's but holds one owned by another uid; the call succeeds and
        // leaves it empty.
        EXPECT_TRUE(fs.EnsurePrivateDirectory(dir / "holds-theirs"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "holds-theirs"));
    }
    for (const char* name : {"new", "open", "private", "holds-link", "holds-open"})
        EXPECT_EQ(ModeOf(dir / name), 0700u) << name;
    // This user's own folder that nobody else could use is kept with what it holds; one that
    // others could use starts empty.
    EXPECT_TRUE(std::filesystem::exists(dir / "private/report.txt"));
    for (const char* name : {"open", "holds-link", "holds-open"})
        EXPECT_TRUE(std::filesystem::is_empty(dir / name)) << name;
    EXPECT_EQ(ModeOf(dir / "target"), 0755u);  // a link is refused, not followed
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Nothing of the replaced folders is left beside them, and the link's target is whole.
    std::vector<std::string> names;
    // Lists the scratch folder after all the calls; a temporary name left behind by replacing a
    // folder would show up here as an extra entry.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"file", "holds-link", "holds-open", "link",
                                      "new",  "open",       "private",    "target"};
    // Under root two more folders were made above, so they join the expected names.
    if (::geteuid() == 0)
        expected = {"file", "foreign", "holds-link", "holds-open", "holds-theirs",
                    "link", "new",     "open",       "private",    "target"};
    EXPECT_EQ(names, expected);
}

// Below a write root no component on the way may be a link: a folder someone who can write the
// module folder swapped for a link to a folder only root may write leads no operation there.
// The roots themselves may be links, and paths below no root are resolved as ever.
TEST(PosixFileSystem, WritesBelowARootNeverFollowALinkOnTheWay) {
    ScratchFolder dir;
    const std::string root = dir / "module", victim = dir / "victim", source = dir / "source";
    std::filesystem::create_directories(root + "/real/deeper");
    std::filesystem::create_directories(victim + "/deeper");
    // Both links below the root lead to the victim folder, one directly under the root and one a
    // level deeper.
    ASSERT_EQ(::symlink(victim.c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (root + "/real/link").c_str()), 0);
    // The root's own link; it stays usable because a root may itself be a link.
    ASSERT_EQ(::symlink(root.c_str(), (dir / "module-link").c_str()), 0);
    WriteText(victim + "/file.txt", "tylko root");
    WriteText(victim + "/deeper/file.txt", "tylko root");
    // The victim file is read-only, so a mode change made through a link shows up in the snapshot.
    ASSERT_EQ(::chmod((victim + "/file.txt").c_str(), 0444), 0);
    PosixFileSystem fs;
    // The same folder under two spellings: a root is matched by its text, as the run gives it.
    fs.SetWriteRoots({Backslashed(dir / "module-link") + "\\", root, dir / "temp"});

    // Each operation gets a folder spelling that ends in a separator and returns true when it
    // acted. CopyContents reports failure only by throwing, so its wrapper turns the exception
    // into false.
    struct Operation {
        const char* name;
        std::function<bool(const std::string& folder)> act;  // true when it did something
    };
    const Operation operations[] = {
        {"OpenWrite",
         [&](const std::string& f) { return fs.OpenWrite(f + "file.txt", false) != nullptr; }},
        {"OpenWriteFollowingLink",
         [&](const std::string& f) {
             return fs.OpenWriteFollowingLink(f + "new.txt", false) != nullptr;
         }},
        {"CreateDirectory", [&](const std::string& f) { return fs.CreateDirectory(f + "made"); }},
        {"RemoveDirectory", [&](const std::string& f) { return fs.RemoveDirectory(f + "deeper"); }},
        {"DeleteFile", [&](const std::string& f) { return fs.DeleteFile(f + "file.txt"); }},
        {"ReplaceFile",
         [&](const std::string& f) {
             // ReplaceFile, MoveWithinVolume and the copy operations consume or read the source,
             // so each writes it afresh before acting.
             WriteText(source, "x");
             return fs.ReplaceFile(source, f + "file.txt");
         }},
        {"MoveWithinVolume",
         [&](const std::string& f) {
             WriteText(source, "x");
             return fs.MoveWithinVolume(source, f + "moved.txt");
         }},
        {"CopyFile",
         [&](const std::string& f) {
             WriteText(source, "x");
             return fs.CopyFile(source, f + "file.txt");
         }},
        {"CopyContents",
         [&](const std::string& f) {
             WriteText(source, "x");
             try {
                 fs.CopyContents(source, f + "file.txt", {});
                 return true;
             } catch (const std::runtime_error&) {
                 return false;
             }
         }},
        {"SetAttributes",
         [&](const std::string& f) { return fs.SetAttributes(f + "file.txt", 0); }},
        {"SetLastWriteTime",
         [&](const std::string& f) {
             return fs.SetLastWriteTime(f + "file.txt", {2020, 1, 2, 3, 4, 5});
         }},
        {"ListDirectory",
         [&](const std::string& f) { return fs.ListDirectory(f + "deeper").has_value(); }},
        {"LockFile",
         [&](const std::string& f) {
             return fs.LockFile(f + "Vantorell.lock", 0).outcome == LockOutcome::Held;
         }},
        {"OpenReadPlain",
         [&](const std::string& f) { return fs.OpenReadPlain(f + "file.txt") != nullptr; }},
    };
    // Snapshots the victim tree: each entry's path, lstat mode, modification time and, for plain
    // files, contents. Comparing it after each operation shows nothing there was created, removed,
    // written or given a new mode.
    const auto before = [&] {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(victim)) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            all += e.path().string() + " " + std::to_string(st.st_mode) + " " +
                   std::to_string(st.st_mtime) + " " +
                   (e.is_regular_file() ? ReadText(e.path().string()) : "") + "\n";
        }
        return all;
    };
    const std::string victimBefore = before();
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        // Four spellings reach the victim: the link right under the root, the deeper link written
        // with backslashes, the same through the root's own link, and one where .. steps out of
        // real before the link. Every one must fail.
        for (const std::string& through :
             {root + "/link/", Backslashed(root) + "\\real\\link\\", dir / "module-link/link/",
              dir / "module-link/real/../link/"}) {
            EXPECT_FALSE(op.act(through)) << through;
        }
        EXPECT_EQ(before(), victimBefore);
    }
    // The same operations where no link stands in the way, through the root's own link.
    WriteText(root + "/real/file.txt", "old");
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        const std::string folder = dir / "module-link/real/";
        // An earlier operation can consume what a later one needs. RemoveDirectory deletes
        // real/deeper, which ListDirectory then lists, and DeleteFile removes file.txt; so both
        // are restored before the operations that need them.
        if (std::string(op.name) == "RemoveDirectory") {
            std::filesystem::create_directories(root + "/real/deeper");
        }
        if (std::string(op.name) == "ListDirectory") {
            std::filesystem::create_directories(root + "/real/deeper");
        }
        if (!std::filesystem::exists(root + "/real/file.txt"))
            WriteText(root + "/real/file.txt", "old");
        EXPECT_TRUE(op.act(folder));
    }
    // Below no root, paths are resolved as ever: a link in the middle leads where it points.
    PosixFileSystem unconfined;
    EXPECT_TRUE(unconfined.CreateDirectory(root + "/link/made-through-a-link"));
    EXPECT_TRUE(std::filesystem::exists(victim + "/made-through-a-link"));
}

// Each relative path is opened beneath a base descriptor in both modes chosen by the last
// argument, and both modes must give the same answer. Opened: a nested path, repeated and trailing
// slashes, the empty path as the base itself, and a leading dot. Refused: any link component, ..
// that escapes the base, an absolute path, a plain file and a missing name.
TEST(PosixFileSystem, FolderBeneathABaseByEitherWay) {
    ScratchFolder dir;
    std::filesystem::create_directories(dir / "base/a/b");
    std::filesystem::create_directories(dir / "elsewhere");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "base/a/link").c_str()), 0);
    WriteText(dir / "base/a/file", "x");
    // O_PATH yields a descriptor used only as the starting point of lookups; O_DIRECTORY makes the
    // open fail unless the base is a folder.
    OwnedFd base(::open((dir / "base").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(base.Valid());
    struct Case {
        const char* relative;
        bool opens;
    };
    const Case cases[] = {{"a/b", true},       {"a//b/", true},     {"", true},
                          {"./a", true},       {"a/link", false},   {"a/link/x", false},
                          {"a/../..", false}, {"..", false},       {"/tmp", false},
                          {"a/file", false},   {"a/missing", false}};
    for (bool walk : {false, true}) {
        for (const Case& c : cases) {
            OwnedFd folder = OpenFolderBeneath(base.Get(), c.relative, walk);
            EXPECT_EQ(folder.Valid(), c.opens) << c.relative << (walk ? " (walk)" : "");
        }
    }
}

// The program's own files read back (the journal) must be plain files: a link to a device that
// never ends, or a pipe that nobody writes, is refused at once.
TEST(PosixFileSystem, OpenReadPlainRefusesAllButAPlainFile) {
    ScratchFolder dir;
    PosixFileSystem fs;
    // The text is well under 64 bytes, so the one Read below returns all of it.
    WriteText(dir / "plain", "zawartość");
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "plain").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto in = fs.OpenReadPlain(dir / "plain");
    ASSERT_TRUE(in);
    char buffer[64];
    EXPECT_EQ(std::string(buffer, in->Read(buffer, sizeof buffer)), "zawartość");
    // Refused: a link to an endless device, a link even to the plain file, a pipe, a missing name
    // and a folder. Opening a pipe for reading would block with no writer, so the test finishing
    // shows the check comes before any wait.
    for (const char* name : {"zero", "link", "pipe", "missing", "."})
        EXPECT_FALSE(fs.OpenReadPlain(dir / name)) << name;
}

// Attributes go to the named file only: a link keeps its target's mode as it is.
TEST(PosixFileSystem, SetAttributesNeverChangesWhatALinkLeadsTo) {
    ScratchFolder dir;
    PosixFileSystem fs;
    WriteText(dir / "victim", "x");
    ASSERT_EQ(::chmod((dir / "victim").c_str(), 0444), 0);
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "partial").c_str()), 0);
    // The call on the link fails and the target keeps 0444. Acting on the file itself succeeds and
    // returns write to the owner alone, giving 0644.
    EXPECT_FALSE(fs.SetAttributes(dir / "partial", kAttrArchive));
    EXPECT_EQ(ModeOf(dir / "victim"), 0444u);
    EXPECT_TRUE(fs.SetAttributes(dir / "victim", kAttrArchive));
    EXPECT_EQ(ModeOf(dir / "victim"), 0644u);
}

// A name planted in a folder that others can write to must not lead a write elsewhere: a link
// (dangling or not), a second hard link of someone's file, a pipe. Nothing is written, created
// or truncated through it, and nothing waits for a reader.
TEST(PosixFileSystem, WritesNeverGoThroughALink) {
    ScratchFolder dir;
    PosixFileSystem fs;
    const std::string victim = dir / "victim", source = dir / "source";
    WriteText(source, "new bytes");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    // The dangling case deletes the victim first, so any write through the link would recreate it,
    // which victimThere then catches. A hard link shares the victim's inode, so a write would
    // change its bytes. Opening a pipe for writing would block with no reader.
    const Case cases[] = {
        {"symbolic link",
         [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); }},
        {"dangling link",
         [&](const std::string& p) {
             ASSERT_EQ(::unlink(victim.c_str()), 0);
             ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0);
         }},
        {"hard link",
         [&](const std::string& p) { ASSERT_EQ(::link(victim.c_str(), p.c_str()), 0); }},
        {"pipe", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
    };
    // Numbers the planted names so each case gets a fresh one.
    int n = 0;
    for (const Case& c : cases) {
        WriteText(victim, "precious");
        const std::string planted = dir / ("planted" + std::to_string(n++));
        c.plant(planted);
        const bool victimThere = std::filesystem::exists(victim);

        EXPECT_FALSE(fs.OpenWrite(planted, false)) << c.what;
        EXPECT_FALSE(fs.OpenWrite(planted, true)) << c.what;
        EXPECT_FALSE(fs.CopyFile(source, planted)) << c.what;
        // CopyContents reports refusal by throwing, where the other calls return a failure value.
        EXPECT_THROW(fs.CopyContents(source, planted, {}), std::runtime_error) << c.what;
        EXPECT_FALSE(fs.MoveWithinVolume(source, planted)) << c.what;
        // A planted name gives Refused, not Busy.
        EXPECT_EQ(fs.LockFile(planted, 0).outcome, LockOutcome::Refused) << c.what;

        // Whether the victim exists must not change, and where it exists its bytes must be the
        // original ones.
        EXPECT_EQ(std::filesystem::exists(victim), victimThere) << c.what;
        if (victimThere) {
            EXPECT_EQ(ReadText(victim), "precious") << c.what;
        }
        struct stat st {};
        ASSERT_EQ(::lstat(planted.c_str(), &st), 0) << c.what;  // left as it was
    }

    // The program's own files (settings, log) may be links an administrator made.
    const std::string adminLink = dir / "Vantorell.log";
    WriteText(victim, "kept elsewhere\n");
    ASSERT_EQ(::symlink(victim.c_str(), adminLink.c_str()), 0);
    // The link-following form opens through the link in append mode, so the new line lands after
    // the target's existing text.
    auto out = fs.OpenWriteFollowingLink(adminLink, true);
    ASSERT_TRUE(out);
    out->Write("one line\n", 9);
    out->Close();
    EXPECT_EQ(ReadText(victim), "kept elsewhere\none line\n");
}

TEST(PosixFileSystem, AFileLockIsExclusiveUntilItsHandleGoes) {
    ScratchFolder dir;
    PosixFileSystem fs;
    const std::string path = dir / "Vantorell.lock";

    LockAttempt first = fs.LockFile(path, 0);
    ASSERT_EQ(first.outcome, LockOutcome::Held);
    ASSERT_TRUE(first.lock);
    // The lock file is created with mode 0600.
    EXPECT_EQ(ModeOf(path), 0600u);  // nobody else can open it and hold every run up

    LockAttempt second = fs.LockFile(path, 0);
    // A second attempt from this same process is Busy with no handle, so the lock conflicts even
    // within one process.
    EXPECT_EQ(second.outcome, LockOutcome::Busy);
    EXPECT_FALSE(second.lock);

    // Dropping the handle releases the lock, after which a new attempt holds it again.
    first.lock.reset();
    LockAttempt third = fs.LockFile(path, 0);
    EXPECT_EQ(third.outcome, LockOutcome::Held);
    EXPECT_TRUE(std::filesystem::exists(path));  // the file stays; only the lock goes

    // A lock in a missing folder is Refused; the folder is not created.
    EXPECT_EQ(fs.LockFile(dir / "missing/Vantorell.lock", 0).outcome, LockOutcome::Refused);
    third.lock.reset();

    // One that others may open is closed to them again by its owner ...
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(fs.LockFile(path, 0).outcome, LockOutcome::Held);
    EXPECT_EQ(ModeOf(path), 0600u);
    // ... and refused when it is another user's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(fs.LockFile(path, 0).outcome, LockOutcome::Refused);
        EXPECT_EQ(ModeOf(path), 0644u);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(fs.LockFile(path, 0).outcome, LockOutcome::Held);  // closed to others: usable
    }
}

// OpenWrite with false creates or truncates and with true appends, so "one " then "two" give the
// seven bytes "one two". The second Read returns 0 at end of file. OpenRead refuses a folder, and
// OpenWrite fails where the parent folder is missing.
TEST(PosixFileSystem, StreamsCopyAndReplace) {
    ScratchFolder dir;
    PosixFileSystem fs;
    const std::string a = dir / "a", b = dir / "b";
    {
        auto out = fs.OpenWrite(a, false);
        ASSERT_TRUE(out);
        out->Write("one ", 4);
        out->Close();
        auto more = fs.OpenWrite(a, true);
        ASSERT_TRUE(more);
        more->Write("two", 3);
        more->Close();
    }
    auto in = fs.OpenRead(a);
    ASSERT_TRUE(in);
    char buffer[16] = {};
    EXPECT_EQ(in->Read(buffer, sizeof buffer), 7u);
    EXPECT_EQ(std::string(buffer, 7), "one two");
    EXPECT_EQ(in->Read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(fs.OpenRead(dir / "missing"));
    EXPECT_FALSE(fs.OpenRead(dir.Path()));
    EXPECT_FALSE(fs.OpenWrite(dir / "missing/x", false));

    // A full disk shows as an exception carrying the system's text. (A device is no plain file:
    // only the link-following form opens it.)
    if (auto full = fs.OpenWriteFollowingLink("/dev/full", false)) {
        // Writing to /dev/full fails with ENOSPC. The error may surface at Write or only at Close,
        // so both stand inside the try, and reaching ADD_FAILURE means neither threw.
        try {
            full->Write("data", 4);
            full->Close();
            ADD_FAILURE() << "no error on /dev/full";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos)
                << e.what();
        }
    }

    WriteText(b, "an older and longer text");
    ASSERT_TRUE(fs.SetLastWriteTime(a, {2020, 2, 29, 12, 0, 0}));
    // CopyFile writes over a longer file with nothing of its tail left, and carries the source's
    // last-write time across.
    ASSERT_TRUE(fs.CopyFile(a, b));
    EXPECT_EQ(ReadText(b), "one two");
    EXPECT_EQ(fs.GetLastWriteTime(b), (LocalTime{2020, 2, 29, 12, 0, 0}));
    EXPECT_FALSE(fs.CopyFile(dir / "missing", b));
    EXPECT_FALSE(fs.CopyFile(b, Backslashed(b)));  // onto itself: refused, not truncated
    EXPECT_EQ(ReadText(b), "one two");

    WriteText(b, "old");
    ASSERT_EQ(::chmod(b.c_str(), 0755), 0);  // an installed program keeps its execute bits
    ASSERT_EQ(::chmod(a.c_str(), 0644), 0);
    // ReplaceFile puts a's contents at b and removes a, and b keeps its own mode 0755 rather than
    // a's 0644.
    ASSERT_TRUE(fs.ReplaceFile(a, b));
    EXPECT_EQ(ReadText(b), "one two");
    EXPECT_FALSE(fs.EntryExists(a));
    struct stat st {};
    ASSERT_EQ(::stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// One query answers what change detection asks: is a plain file there, and its date.
TEST(PosixFileSystem, StatTellsKindSizeAndDateInOneQuery) {
    ScratchFolder dir;
    PosixFileSystem fs;
    WriteText(dir / "file", "12345");
    ASSERT_TRUE(fs.SetLastWriteTime(dir / "file", {2021, 3, 4, 10, 15, 36}));
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
    struct Case {
        const char* name;
        bool there, isFile, isDirectory;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"file", true, true, false, 5},   {"folder", true, false, true, 0},
        {"link", true, true, false, 5},   {"dangling", false, false, false, 0},
        {"pipe", false, false, false, 0}, {"missing", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stat = fs.Stat(Backslashed(dir / c.name));
        ASSERT_EQ(stat.has_value(), c.there);
        if (!stat) continue;
        EXPECT_EQ(stat->isFile, c.isFile);
        EXPECT_EQ(stat->isDirectory, c.isDirectory);
        EXPECT_EQ(stat->size, c.size);
        EXPECT_EQ(stat->lastWrite, fs.GetLastWriteTime(dir / c.name));
    }
    EXPECT_EQ(fs.Stat(dir / "file")->lastWrite, (LocalTime{2021, 3, 4, 10, 15, 36}));
}

// Many names looked up from one folder answer as the whole paths do, in the order asked.
TEST(PosixFileSystem, StatEachAnswersAsTheWholePathsDo) {
    ScratchFolder dir;
    PosixFileSystem fs;
    std::filesystem::create_directories(dir / "sub/folder");
    WriteText(dir / "sub/file", "12345");
    WriteText(dir / "top", "1");
    WriteText(dir / "subfile", "sibling");
    ASSERT_EQ(::symlink((dir / "sub/file").c_str(), (dir / "sub/link").c_str()), 0);
    const std::string sub = Backslashed(dir / "sub") + "\\";
    const std::vector<std::string> names = {
        "file",
        "folder",
        "link",
        "missing",
        "..\\top",
        "folder\\..\\file",
        Backslashed(dir / "top"),  // leads out of the folder by itself
        "",
    };
    for (const std::string& folder :
         {sub, dir / "sub/", dir / "sub", Backslashed(dir / "gone") + "\\", std::string()}) {
        SCOPED_TRACE(folder);
        std::vector<std::size_t> order;
        // The third argument maps an index to its name by reference; the fourth receives each
        // index with its answer.
        fs.StatEach(
            folder, names.size(), [&](std::size_t i) -> const std::string& { return names[i]; },
            [&](std::size_t i, const std::optional<platform::FileStat>& stat) {
                order.push_back(i);
                SCOPED_TRACE(names[i]);
                auto whole = fs.Stat(folder + names[i]);
                ASSERT_EQ(stat.has_value(), whole.has_value());
                if (!stat) return;
                EXPECT_EQ(stat->isFile, whole->isFile);
                EXPECT_EQ(stat->isDirectory, whole->isDirectory);
                EXPECT_EQ(stat->size, whole->size);
                EXPECT_EQ(stat->lastWrite, whole->lastWrite);
            });
        // The callback must run exactly once per index, in ascending order.
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

// A move hands the file itself over and replaces nothing; where it cannot, both names stay.
TEST(PosixFileSystem, MoveWithinVolumeReplacesNothing) {
    ScratchFolder dir;
    PosixFileSystem fs;
    const std::string a = dir / "a", b = dir / "b";
    WriteText(a, "payload");
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    ASSERT_TRUE(fs.MoveWithinVolume(Backslashed(a), b));
    struct stat after {};
    ASSERT_EQ(::stat(b.c_str(), &after), 0);
    // The same inode at the new name shows the file was renamed, not copied.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs.EntryExists(a));

    WriteText(a, "other");
    EXPECT_FALSE(fs.MoveWithinVolume(a, b));  // something is there already
    EXPECT_EQ(ReadText(a), "other");
    EXPECT_EQ(ReadText(b), "payload");
    EXPECT_FALSE(fs.MoveWithinVolume(dir / "missing", dir / "c"));
    // Moving a folder is refused.
    EXPECT_FALSE(fs.MoveWithinVolume(dir.Path(), dir / "c"));  // a folder is no file

    // mkdtemp replaces the X characters with a unique suffix. The cross-file-system check runs
    // only when the folder can be made and its st_dev differs from the scratch folder's.
    std::string shm = "/dev/shm/vantorell-XXXXXX";
    if (::mkdtemp(shm.data()) != nullptr) {
        struct stat other {};
        ASSERT_EQ(::stat(shm.c_str(), &other), 0);
        if (other.st_dev != before.st_dev) {
            EXPECT_FALSE(fs.MoveWithinVolume(a, shm + "/a"));  // another file system
            EXPECT_EQ(ReadText(a), "other");
            EXPECT_FALSE(std::filesystem::exists(shm + "/a"));
        }
        std::filesystem::remove_all(shm);
    }
}

// The kernel's copy and the buffered one give the same bytes, into an emptied file, with
// progress that ends at the whole size.
TEST(PosixFileSystem, CopyContentsInLargeChunks) {
    ScratchFolder dir;
    PosixFileSystem fs;
    std::string bytes((5u << 20) + 333, '\0');
    // The byte pattern repeats every 251 bytes, a period that a power-of-two chunk size cannot
    // divide evenly, so a skipped or repeated chunk changes the result.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    WriteText(dir / "source", bytes);
    std::vector<std::string> targets = {dir / "target"};
    std::string shm = "/dev/shm/vantorell-XXXXXX";
    const bool tmpfs = ::mkdtemp(shm.data()) != nullptr;
    if (tmpfs) targets.push_back(shm + "/target");  // another file system
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        WriteText(target, std::string(9u << 20, 'x'));  // longer than the source
        std::vector<std::uint64_t> progress;
        fs.CopyContents(dir / "source", target, [&](std::uint64_t n) { progress.push_back(n); });
        // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of bytes.
        EXPECT_TRUE(ReadText(target) == bytes);
        ASSERT_FALSE(progress.empty());
        // Fewer than ten reports for about 5 MiB means each report covers more than half a MiB on
        // average.
        EXPECT_LT(progress.size(), 10u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), bytes.size());
    }
    if (tmpfs) std::filesystem::remove_all(shm);
    // A missing source and a target in a missing folder both throw.
    EXPECT_THROW(fs.CopyContents(dir / "missing", dir / "x", {}), std::runtime_error);
    EXPECT_THROW(fs.CopyContents(dir / "source", dir / "no/x", {}), std::runtime_error);
}

TEST(IconvCodePage, PolishLettersRoundTrip) {
    IconvCodePage cp;
    const std::string utf8 = "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ €";
    const std::string ansi =
        "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF \x80";
    // Converting to the 8-bit form and back must give the original text; the empty string converts
    // to the empty string.
    EXPECT_EQ(cp.ToAnsi(utf8), ansi);
    EXPECT_EQ(cp.FromAnsi(ansi), utf8);
    EXPECT_TRUE(cp.CanEncode(utf8));
    EXPECT_EQ(cp.ToAnsi(""), "");

    struct Case {
        const char* utf8;
        const char* ansi;
    } lossy[] = {{"x→y", "x?y"},
                 {"日本", "??"},
                 {"a\xFF"
                  "b",
                  "a?b"},
                 {"ż\xC5", "\xBF?"}};
    for (const Case& c : lossy) {
        EXPECT_EQ(cp.ToAnsi(c.utf8), c.ansi) << c.utf8;
        EXPECT_FALSE(cp.CanEncode(c.utf8)) << c.utf8;
    }
    EXPECT_EQ(cp.FromAnsi("a\x81z"), "a?z");  // undefined in Windows-1250
}

TEST(IconvCodePage, FromCharset) {
    IconvCodePage cp;
    // The same letters given in two different 8-bit sets both come back as the same UTF-8.
    EXPECT_EQ(cp.FromCharset("\xB1\xB6\xBC", "iso-8859-2"), "ąśź");
    EXPECT_EQ(cp.FromCharset("\xB9\x9C\x9F", "Windows-1250"), "ąśź");
    EXPECT_EQ(cp.FromCharset("zażółć", "utf-8"), "zażółć");
    // Spaces around the set's name are ignored.
    EXPECT_EQ(cp.FromCharset("zażółć", " UTF-8 "), "zażółć");
    EXPECT_FALSE(cp.FromCharset("abc", "x-no-such-set").has_value());
    EXPECT_FALSE(cp.FromCharset("abc", "").has_value());
    // An unknown name, the empty name and a name carrying an iconv // suffix all give no value.
    EXPECT_FALSE(cp.FromCharset("abc", "latin2//IGNORE").has_value());
}

// Members are built in declaration order, so path_ can use dir_ and the store gets its path. The
// file is written in SetUp, after the store is built, so the store reads the file when asked, not
// when it is constructed.
class RegistryStoreTest : public ::testing::Test {
protected:
    // The text holds a comment line, spaces around = with a trailing space, hex digits in mixed
    // case, a blank line between sections and a default value written as @.
    const std::string original_ =
        "; kept comment\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\n"
        "Owner=Jan Kowalski\n"
        "Organisation = Zakład Łódź \n"
        "Data=hex:0a,1B,ff\n"
        "\n"
        "[HKEY_CLASSES_ROOT\\LUMIDOR\\shell\\open\\command]\n"
        "@=/opt/lumidor/lumidor \"%1\"\n";
    ScratchFolder dir_;
    std::string path_ = dir_ / "registry.ini";
    RegistryStore store_{path_};

    void SetUp() override { WriteText(path_, original_); }
};

TEST_F(RegistryStoreTest, Reads) {
    const auto hklm = RegistryRoot::LocalMachine;
    // Key and value names match regardless of case, and leading or trailing backslashes on the key
    // are ignored. A value written with spaces comes back trimmed.
    EXPECT_EQ(store_.ReadString(hklm, "software\\orvanta\\pxn", "OWNER"), "Jan Kowalski");
    EXPECT_EQ(store_.ReadString(hklm, "\\SOFTWARE\\ORVANTA\\PXN\\", "Organisation"), "Zakład Łódź");
    // An empty value name reads the value written as @.
    EXPECT_EQ(store_.ReadString(RegistryRoot::ClassesRoot, "LUMIDOR\\shell\\open\\command", ""),
              "/opt/lumidor/lumidor \"%1\"");
    EXPECT_EQ(store_.ReadBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "data"),
              (std::vector<std::uint8_t>{0x0a, 0x1b, 0xff}));
    // Types are kept apart: a hex value is no string, and a plain value is no binary.
    EXPECT_FALSE(store_.ReadString(hklm, "SOFTWARE\\ORVANTA\\PXN", "Data").has_value());
    EXPECT_FALSE(store_.ReadBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "Owner").has_value());
    // A key found only under another root is not found under this one.
    EXPECT_FALSE(store_.ReadString(hklm, "LUMIDOR\\shell\\open\\command", "").has_value());
    EXPECT_FALSE(store_.ReadString(hklm, "SOFTWARE\\ORVANTA\\PXN", "Missing").has_value());

    // A store whose file does not exist answers nothing rather than failing.
    RegistryStore none(dir_ / "none.ini");
    EXPECT_FALSE(none.ReadString(hklm, "SOFTWARE\\ORVANTA\\PXN", "Owner").has_value());
}

// An existing value is rewritten in place with lower-case hex, and a new one goes right after the
// section's last value, before the blank line. An empty vector writes "hex:" with no bytes. The
// comparison shows every other line, the comment included, kept byte for byte.
TEST_F(RegistryStoreTest, WriteBinaryKeepsEverythingElse) {
    const auto hklm = RegistryRoot::LocalMachine;
    ASSERT_TRUE(store_.WriteBinary(hklm, "software\\orvanta\\pxn", "DATA", {0x01, 0xab}));
    ASSERT_TRUE(store_.WriteBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "New", {}));
    EXPECT_EQ(ReadText(path_),
              ReplaceAll(original_, "Data=hex:0a,1B,ff\n", "Data=hex:01,ab\nNew=hex:\n"));
    EXPECT_EQ(store_.ReadBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "Data"),
              (std::vector<std::uint8_t>{0x01, 0xab}));
    EXPECT_EQ(store_.ReadBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "new"),
              std::vector<std::uint8_t>{});

    // A missing key is never created, and a missing store stays missing.
    const std::string before = ReadText(path_);
    // A key that is missing, or present only under another root, gets no value and the file stays
    // the same.
    EXPECT_FALSE(store_.WriteBinary(hklm, "SOFTWARE\\ORVANTA\\OTHER", "Data", {1}));
    EXPECT_FALSE(store_.WriteBinary(RegistryRoot::ClassesRoot, "SOFTWARE\\ORVANTA\\PXN", "D", {1}));
    EXPECT_EQ(ReadText(path_), before);
    RegistryStore none(dir_ / "none.ini");
    EXPECT_FALSE(none.WriteBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "Data", {1}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.ini"));

    // A store reached through a link keeps the link.
    ASSERT_EQ(::symlink(path_.c_str(), (dir_ / "link.ini").c_str()), 0);
    RegistryStore linked(dir_ / "link.ini");
    // Writing through the link changes the linked file, which the main store then reads, and the
    // link itself stays a link.
    ASSERT_TRUE(linked.WriteBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "Data", {7}));
    EXPECT_EQ(store_.ReadBinary(hklm, "SOFTWARE\\ORVANTA\\PXN", "Data"),
              std::vector<std::uint8_t>{7});
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ::unlink((dir_ / "link.ini").c_str());

    // No temporary file is left beside the store.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The environment variable wins while it is set. A ScopedVariable given nullptr leaves the
// variable unset for its scope, as the fallback result shows.
TEST(RegistryStore, DefaultPathFromEnvironment) {
    {
        ScopedVariable path("VANTORELL_REGISTRY", "/srv/reg.ini");
        EXPECT_EQ(RegistryStore::DefaultPath(), "/srv/reg.ini");
    }
    ScopedVariable unset("VANTORELL_REGISTRY", nullptr);
    EXPECT_EQ(RegistryStore::DefaultPath(), "/etc/vantorell/registry.ini");
}

TEST(PosixEnvironment, TempFallsBackToTmpdirThenTmp) {
    struct Case {
        const char* temp;
        const char* tmpdir;
        const char* expected;
    } cases[] = {
        {"/a", "/b", "/a"}, {nullptr, "/b", "/b"}, {"", "/b", "/b"}, {nullptr, nullptr, "/tmp"}};
    PosixEnvironment env("/opt/vantorell/Vantorell.exe");
    for (const Case& c : cases) {
        ScopedVariable temp("TEMP", c.temp);
        ScopedVariable tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(env.GetVariable("TEMP"), c.expected);
        EXPECT_EQ(env.GetVariable("temp"), c.expected);
    }
    ScopedVariable windir("WINDIR", "C:\\Windows");
    // WINDIR reads as empty even while it is set, where any other name is passed through as it
    // stands.
    EXPECT_EQ(env.GetVariable("WINDIR"), "");
    ScopedVariable other("VANTORELL_TEST_VARIABLE", "value");
    EXPECT_EQ(env.GetVariable("VANTORELL_TEST_VARIABLE"), "value");
    EXPECT_EQ(env.ProgramFile(), "/opt/vantorell/Vantorell.exe");
    // The folder is the program file's path up to and including its last slash.
    EXPECT_EQ(env.ProgramFolder(), "/opt/vantorell/");
}

TEST(PosixHostInfo, ResolvesIPv4) {
    EXPECT_EQ(ResolveIPv4("localhost"), "127.0.0.1");
    // The name resolves to dotted text; an empty host gives an empty string, not a failure.
    EXPECT_EQ(ResolveIPv4(""), "");
}

}  // namespace
}  // namespace vantorell::platform::posix
