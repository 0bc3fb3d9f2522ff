/*
 * Tests the installation step that moves one downloaded element from the module's temporary folder
 * into its program folder, and the helpers CopyFileBlocks and LocalFileSize. The InstallTest
 * fixture wires a RunContext to FlakyFileSystem, which is the real POSIX file system with switches
 * that make streams, moves, replacements or folder creation fail. Add puts an element into the
 * index, and NextDownload says where its download must lie. Each test calls InstallFile and checks
 * the installed file's bytes, date, attributes and rights, what happened to the download, the
 * progress counters, error lines and message boxes. Further tests kill the installation in a child
 * process, copy from a tmpfs on another volume, and unpack zip elements.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "engine/Install.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/ZipArchive.h"
#include "platform/posix/publish/ZipWriter.h"
#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/FileChecks.h"
#include "tests/support/KillPoints.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell {
namespace {

using platform::LocalTime;
using platform::posix::PosixFileSystem;

// Streams that give up after a number of bytes, as a full disk or a failing medium would.
class WriteFailsAfter : public platform::IWriteStream {
public:
    // budget is the number of bytes this stream still accepts before it throws.
    WriteFailsAfter(std::unique_ptr<platform::IWriteStream> inner, std::size_t budget)
        : inner_(std::move(inner)), budget_(budget) {}
    void Write(const char* data, std::size_t size) override {
        // A write larger than the remaining budget first passes on as many bytes as the budget
        // allows, so the target ends up holding a partial file, and then it throws. For example, a
        // budget of 6000 and one 10000-byte write leave 6000 bytes written and a budget of 0.
        // After that, any non-empty write throws without writing anything.
        if (size > budget_) {
            inner_->Write(data, budget_);
            budget_ = 0;
            throw std::runtime_error("Brak miejsca na dysku");
        }
        inner_->Write(data, size);
        budget_ -= size;
    }
    // Close is still forwarded after a failed write, so the partial file gets closed.
    void Close() override { inner_->Close(); }

private:
    std::unique_ptr<platform::IWriteStream> inner_;
    std::size_t budget_;
};

class ReadFailsAfter : public platform::IReadStream {
public:
    ReadFailsAfter(std::unique_ptr<platform::IReadStream> inner, std::size_t budget)
        : inner_(std::move(inner)), budget_(budget) {}
    // Reads are capped at the remaining budget, so they come back short until the budget is spent.
    // Once it is spent, Read throws instead of returning 0, so the caller cannot mistake the
    // failure for the end of the file. For example, a budget of 5000 and a request for 8192 bytes
    // return 5000, and the next call throws.
    std::size_t Read(char* buffer, std::size_t size) override {
        if (budget_ == 0) throw std::runtime_error("Błąd odczytu nośnika");
        // If the inner stream reaches its real end first, got is 0 and the budget stays as it was,
        // so a file shorter than the budget reads normally.
        std::size_t got = inner_->Read(buffer, std::min(size, budget_));
        budget_ -= got;
        return got;
    }

private:
    std::unique_ptr<platform::IReadStream> inner_;
    std::size_t budget_;
};

// The real file system, with streams that can be made to fail part-way, moves refused as
// between two volumes, renames that fail, and a folder that cannot be made.
class FlakyFileSystem : public PosixFileSystem {
public:
    // When a budget is empty, streams are returned unwrapped. When it is set, every stream opened
    // gets its own full budget.
    std::optional<std::size_t> writeBudget, readBudget;
    // Reporting a failed move, as happens between two volumes, forces InstallFile onto its copying
    // path.
    bool refuseMoves = false;
    bool failReplace = false;
    std::string refuseFolder;  // the end of a path that CreateDirectory refuses

    // A refused path is reported as failed without touching the disk. When refuseFolder is empty,
    // nothing is refused.
    bool CreateDirectory(const std::string& path) override {
        return (refuseFolder.empty() || !path.ends_with(refuseFolder)) &&
               PosixFileSystem::CreateDirectory(path);
    }

    bool MoveWithinVolume(const std::string& from, const std::string& to) override {
        return !refuseMoves && PosixFileSystem::MoveWithinVolume(from, to);
    }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        return !failReplace && PosixFileSystem::ReplaceFile(from, to);
    }
    // With a budget the copy goes through the streams below, which give up part-way.
    void CopyContents(const std::string& from, const std::string& to,
                      const std::function<void(std::uint64_t)>& progress) override {
        // The choice is made on every call, so a test can change the budgets between two
        // installations.
        if (writeBudget || readBudget)
            IFileSystem::CopyContents(from, to, progress);
        else
            PosixFileSystem::CopyContents(from, to, progress);
    }

    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& path,
                                                      bool append) override {
        // A stream that failed to open is returned as it is, so an open failure still reaches the
        // caller unchanged.
        auto stream = PosixFileSystem::OpenWrite(path, append);
        if (!stream || !writeBudget) return stream;
        return std::make_unique<WriteFailsAfter>(std::move(stream), *writeBudget);
    }
    std::unique_ptr<platform::IReadStream> OpenRead(const std::string& path) override {
        auto stream = PosixFileSystem::OpenRead(path);
        if (!stream || !readBudget) return stream;
        return std::make_unique<ReadFailsAfter>(std::move(stream), *readBudget);
    }
};

// The bytes cycle through 'a' to 'z', so a truncated or shifted copy differs from the original.
// For example, Pattern(28) is the alphabet followed by "ab".
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// The result of stat is ignored. For a missing file, st stays zero-initialised and the function
// returns 0. The value is in epoch seconds, so it can be compared with std::time.
time_t ModificationSeconds(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

// Wires run to fs and view with one module, "Lumidor", whose folder is prog and whose downloads
// wait in temp.
TProg& OneModule(RunContext& run, platform::IFileSystem& fs, IView& view, const std::string& prog,
                 const std::string& temp) {
    // prog and temp must end with a separator, because file names are appended to them directly.
    run.sys.fs = &fs;
    run.view = &view;
    // The module is added and then selected as module 0. The returned reference lets callers push
    // index entries straight into its lists.
    TProg& module = run.Modules.Add("Lumidor", std::make_unique<TProg>());
    run.SelectModule(0);
    module.ProgramDirectory = prog;
    run.ModuleTempDir = temp;
    return module;
}

class InstallTest : public ::testing::Test {
protected:
    // Writing a keep file into temp and prog makes both folders exist before any test runs.
    InstallTest() {
        module = &OneModule(run, fs, view, prog, temp);
        run.InteractiveMode = false;
        test::WriteFile(temp + "keep", "");
        test::WriteFile(prog + "keep", "");
    }

    // A packed element's index entry gives the size of the unpacked file (unpacked).
    int Add(const std::string& name, DateTime data, std::int64_t size, std::uint8_t gzip = 0,
            std::int64_t unpacked = 0) {
        // Files holds indexes into ImageStringList, and each call appends to all three lists so
        // that they stay in step; k indexes FilesList. For example, Add(n, d, zipSize, 1, 14)
        // stores {n, d, 14, 1, zipSize} in ImageStringList and {n, d, zipSize, 1, 0} in FilesList.
        module->Files.push_back(static_cast<int>(module->ImageStringList.size()));
        module->ImageStringList.push_back(
            {name, data, gzip == 1 ? unpacked : size, gzip, gzip == 1 ? size : 0});
        module->FilesList.push_back({name, data, size, gzip, 0});
        return static_cast<int>(module->FilesList.size()) - 1;
    }

    // The optional is dereferenced without a check, so this is only used on files that exist.
    LocalTime FileTime(const std::string& path) { return *fs.GetLastWriteTime(path); }

    // Where the download of the element that Add adds next lies (a plain file keeps no folders
    // below the temporary folder).
    std::string NextDownload(const std::string& name) {
        // The name is the number the next element will get (the current size of FilesList), then
        // ";", then the part after the last backslash. For example, with two elements already
        // added, "sub\\new.dll" gives temp + "2;new.dll". It must therefore be called before Add.
        const std::size_t sep = name.rfind('\\');
        return temp + std::to_string(module->FilesList.size()) + ";" +
               (sep == std::string::npos ? name : name.substr(sep + 1));
    }

    // Across these tests, an index time with an odd second is expected to come out on disk one
    // second lower, so 10:15:37 becomes 10:15:36.
    static DateTime At(int y, int m, int d, int h, int n, int s) {
        return EncodeDateTime({y, m, d, h, n, s});
    }

    // root is declared before temp and prog, so it is built first and both paths can be derived
    // from it.
    test::ScratchFolder root;
    const std::string temp = root / "temp/";
    const std::string prog = root / "prog/";
    FlakyFileSystem fs;
    test::FakeView view;
    RunContext run;
    // Points into run's module list. The constructor sets it.
    TProg* module = nullptr;
};

TEST_F(InstallTest, NewFileGetsTheIndexDateAndArchive) {
    const std::string content = Pattern(10000);
    const std::string download = NextDownload("sub\\new.dll");
    test::WriteFile(download, content);
    // The element's subfolder is created beforehand here. The folder-making rules are tested
    // separately below.
    test::WriteFile(prog + "sub/keep", "");
    int k = Add("sub\\new.dll", At(2021, 3, 4, 10, 15, 37), 10000);

    InstallFile(run, k);

    EXPECT_EQ(test::ReadFile(prog + "sub/new.dll"), content);
    EXPECT_EQ(FileTime(prog + "sub/new.dll"), (LocalTime{2021, 3, 4, 10, 15, 36}));
    EXPECT_EQ(fs.GetAttributes(prog + "sub/new.dll"), platform::kAttrArchive);
    EXPECT_FALSE(test::Exists(download));
    EXPECT_FALSE(test::Exists(prog + "sub/new.dll" + kNewFileSuffix));
    EXPECT_EQ(run.ProgressBytes, 2 * 10000);  // the copy, then the element's size once more
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_FALSE(run.UpdateAborted);
}

// 1979 lies before the range of DOS dates. The index date is therefore not applied, and the file
// keeps the time at which it was copied. The one-second allowance covers the clock ticking over
// during the test.
TEST_F(InstallTest, ADateOutsideTheDosRangeLeavesTheCopysTime) {
    test::WriteFile(NextDownload("old.txt"), "x");
    int k = Add("old.txt", At(1979, 12, 31, 23, 59, 58), 1);
    time_t before = std::time(nullptr);

    InstallFile(run, k);

    EXPECT_EQ(test::ReadFile(prog + "old.txt"), "x");
    EXPECT_GE(ModificationSeconds(prog + "old.txt"), before - 1);
}

// The replaced file was read-only and had an old date. It must still be read-only afterwards.
TEST_F(InstallTest, ReadOnlyFileIsReplacedStaysReadOnlyAndKeepsTheCopysTime) {
    test::WriteFile(prog + "app.exe", "old program");
    fs.SetLastWriteTime(prog + "app.exe", {2000, 1, 1, 12, 0, 0});
    test::MakeReadOnly(prog + "app.exe");
    test::WriteFile(NextDownload("app.exe"), "new program");
    int k = Add("app.exe", At(2021, 3, 4, 10, 15, 37), 11);
    time_t before = std::time(nullptr);

    InstallFile(run, k);

    EXPECT_EQ(test::ReadFile(prog + "app.exe"), "new program");
    EXPECT_FALSE(test::IsWritable(prog + "app.exe"));
    EXPECT_EQ(fs.GetAttributes(prog + "app.exe"), platform::kAttrArchive | platform::kAttrReadOnly);
    // Newer than the index, so the next run does not pick it again.
    EXPECT_GE(ModificationSeconds(prog + "app.exe"), before - 1);
    EXPECT_TRUE(run.ErrorLines.empty());
}

// A program delivered for the first time (ELF or "#!") can be started; a replaced file keeps
// the rights it had, whatever its new content.
TEST_F(InstallTest, NewProgramFilesGetExecuteRightsAsTheUmaskAllows) {
    // installedMode is the mode an existing file is given before its replacement arrives. expected
    // is the mode the file must end with.
    struct Case {
        const char* name;
        std::string content;
        std::optional<mode_t> installedMode;  // none: a new file
        mode_t umask;
        mode_t expected;
    };
    // An ELF header followed by zero bytes, 57 bytes in all.
    const std::string elf = std::string("\177ELF\2\1\1", 7) + std::string(50, '\0');
    // A new program gets 0777 with the umask bits removed (umask 027 gives 0750), and any other
    // new file gets 0666 with them removed (0644). "#" alone and the three-byte "\177EL" are too
    // short to count as programs. Replaced files keep installedMode whatever their content.
    const Case cases[] = {
        {"lumidor", elf, std::nullopt, 022, 0755},
        {"start.sh", "#!/bin/sh\necho ok\n", std::nullopt, 022, 0755},
        {"private.sh", "#!/bin/sh\n", std::nullopt, 077, 0700},
        {"group", elf, std::nullopt, 027, 0750},
        {"notes.txt", "#not a script", std::nullopt, 022, 0644},
        {"short", "#", std::nullopt, 022, 0644},
        {"elf-like.dat", "\177EL", std::nullopt, 022, 0644},
        {"replaced.sh", "#!/bin/sh\n", 0644, 022, 0644},
        {"replaced-tool", "plain now", 0755, 022, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string installed = prog + c.name;
        if (c.installedMode) {
            test::WriteFile(installed, "old");
            ASSERT_EQ(::chmod(installed.c_str(), *c.installedMode), 0);
        }
        // The download and the installation run under the same umask.
        const mode_t previous = ::umask(c.umask);
        test::WriteFile(NextDownload(c.name), c.content);
        InstallFile(run, Add(c.name, At(2021, 3, 4, 10, 15, 37),
                             static_cast<std::int64_t>(c.content.size())));
        ::umask(previous);

        EXPECT_EQ(test::ReadFile(installed), c.content);
        struct stat st {};
        ASSERT_EQ(::stat(installed.c_str(), &st), 0);
        // Masking with 07777 keeps the rights and the setuid, setgid and sticky bits, and drops
        // the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    EXPECT_TRUE(run.ErrorLines.empty());
}

TEST_F(InstallTest, FailureMarkerElementIsLeftAlone) {
    test::WriteFile(prog + "app.exe", "old program");
    fs.SetLastWriteTime(prog + "app.exe", {2000, 1, 1, 12, 0, 0});
    test::MakeReadOnly(prog + "app.exe");
    const std::string download = NextDownload("app.exe");
    test::WriteFile(download, "new program");
    // With FailureMarker() as its date, the element must be skipped. The old file keeps its
    // content, read-only state and date, the download stays, and no progress or message is
    // recorded.
    int k = Add("app.exe", FailureMarker(), 11);

    InstallFile(run, k);

    EXPECT_EQ(test::ReadFile(prog + "app.exe"), "old program");
    EXPECT_FALSE(test::IsWritable(prog + "app.exe"));
    EXPECT_EQ(FileTime(prog + "app.exe"), (LocalTime{2000, 1, 1, 12, 0, 0}));
    EXPECT_TRUE(test::Exists(download));
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(run.ProgressBytes, 0);
}

TEST_F(InstallTest, EmptyDownloads) {
    struct Case {
        const char* label;
        // The size given in the index for the element.
        std::int64_t rozmiar;
        bool tempFileThere;
        bool debug;
        std::vector<std::string> errorLines;
        std::vector<std::string> boxes;
    };
    // With a zero size, neither an empty download nor a missing one is reported. With a non-zero
    // size, the installation aborts: outside debug mode as an error line, in debug mode as an
    // error message box.
    const Case cases[] = {
        {"empty on the server too", 0, true, false, {}, {}},
        {"empty on the server, nothing downloaded", 0, false, false, {}, {}},
        {"arrived empty", 25, true, false, {"Błąd: Rozpakowany plik a.txt ma 0 bajtów!"}, {}},
        {"arrived empty, debug", 25, false, true, {}, {"Plik a.txt po rozpakowaniu ma 0 bajtów!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, no download exists for the case's element number.
        if (c.tempFileThere) test::WriteFile(NextDownload("a.txt"), "");
        // The cases share one fixture, so the outcome of the previous case is cleared first.
        run.ErrorLines.clear();
        view.messages.clear();
        run.UpdateAborted = false;
        run.DebugMode = c.debug;

        InstallFile(run, Add("a.txt", At(2021, 3, 4, 10, 15, 37), c.rozmiar));

        EXPECT_FALSE(test::Exists(prog + "a.txt"));  // an empty file is never installed
        EXPECT_EQ(run.ErrorLines, c.errorLines);
        EXPECT_EQ(view.MessageTexts(), c.boxes);
        for (const auto& box : view.messages) EXPECT_EQ(box.icon, MsgIcon::Error);
        // The run aborts only when the index promised bytes.
        EXPECT_EQ(run.UpdateAborted, c.rozmiar > 0);
    }
}

TEST_F(InstallTest, ACopyThatFailsHalfWayLeavesTheInstalledFileIntact) {
    struct Case {
        const char* label;
        std::optional<std::size_t> writeBudget, readBudget;
        bool refuseMoves, failReplace, debug;
    };
    // refuseMoves sends the first two cases down the copying path, where the budgets break the
    // copy part-way. In the third case the move works but the replacement fails. In the fourth,
    // both fail.
    const Case cases[] = {
        {"disk full after 6000 bytes", 6000, std::nullopt, true, false, false},
        {"source unreadable after 5000 bytes", std::nullopt, 5000, true, false, true},
        {"the handed-over file cannot take the name", std::nullopt, std::nullopt, false, true,
         false},
        {"the copy cannot take the name", std::nullopt, std::nullopt, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::WriteFile(prog + "lib.dll", "the old library");
        const std::string download = NextDownload("lib.dll");
        test::WriteFile(download, Pattern(20000));
        // Every switch is set in every case, so one case's fault cannot carry over into the next.
        fs.writeBudget = c.writeBudget;
        fs.readBudget = c.readBudget;
        fs.refuseMoves = c.refuseMoves;
        fs.failReplace = c.failReplace;
        run.DebugMode = c.debug;
        run.ErrorLines.clear();
        view.messages.clear();
        run.UpdateAborted = false;

        InstallFile(run, Add("lib.dll", At(2021, 3, 4, 10, 15, 37), 20000));

        EXPECT_EQ(test::ReadFile(prog + "lib.dll"), "the old library");
        EXPECT_FALSE(test::Exists(prog + std::string("lib.dll") + kNewFileSuffix));
        // The download is left whole, even in the cases where it was handed over by a move.
        EXPECT_EQ(test::ReadFile(download), Pattern(20000));  // still there to retry
        EXPECT_TRUE(run.UpdateAborted);
        // Only the unreadable-source case runs in debug mode. Its box shows ReadFailsAfter's
        // exception text instead of an error line.
        if (c.debug) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text, "Błąd 9: Błąd odczytu nośnika");
            EXPECT_EQ(view.messages[0].icon, MsgIcon::Error);
            EXPECT_TRUE(run.ErrorLines.empty());
        } else {
            EXPECT_EQ(run.ErrorLines,
                      std::vector<std::string>{"Błąd: Błąd kopiowania pliku lib.dll!"});
            EXPECT_TRUE(view.messages.empty());
        }
    }
}

// A file's folders are made in the module's folder only as the file goes there: one that does
// not get there leaves no folder behind, and a folder that cannot be made is reported like a
// failed copy, while the files after it are still installed.
TEST_F(InstallTest, AFilesFoldersAreMadeOnlyForTheFileItself) {
    struct Case {
        const char* label;
        const char* download;  // what arrived
        bool copyFails;
        const char* refuseFolder;
        bool fileInTheWay;  // a file named Dane in the module's folder
        std::vector<std::string> errorLines;
    };
    const std::string name = "Dane\\Nowe\\a.txt";
    // clang-format off
    const Case cases[] = {
        {"installed", "new", false, "", false, {}},
        {"the copy fails", "new", true, "", false, {"Błąd: Błąd kopiowania pliku " + name + "!"}},
        {"arrived empty", "", false, "", false,
         {"Błąd: Rozpakowany plik " + name + " ma 0 bajtów!"}},
        {"the inner folder cannot be made", "new", false, "Nowe", false,
         {"Błąd: Błąd tworzenia katalogu " + prog + "Dane/Nowe!"}},
        {"a file stands where the folder must be", "new", false, "", true,
         {"Błąd: Błąd tworzenia katalogu " + prog + "Dane!"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes what the previous case left behind, so each case starts with no Dane folder and
        // no b.txt.
        std::filesystem::remove_all(prog + "Dane");
        std::filesystem::remove(prog + "b.txt");
        if (c.fileInTheWay) test::WriteFile(prog + "Dane", "not a folder");
        // Both the move and the replacement are refused, so neither way can put the file in place.
        fs.refuseMoves = fs.failReplace = c.copyFails;
        fs.refuseFolder = c.refuseFolder;
        run.ErrorLines.clear();
        run.UpdateAborted = false;
        const std::string download = NextDownload(name);
        test::WriteFile(download, c.download);

        InstallFile(run, Add(name, At(2021, 3, 4, 10, 15, 37), 3));
        // The faults are cleared before b.txt, which shows that a failed element does not stop the
        // elements that follow it.
        fs.refuseMoves = fs.failReplace = false;
        fs.refuseFolder.clear();
        test::WriteFile(NextDownload("b.txt"), "b");
        InstallFile(run, Add("b.txt", At(2021, 3, 4, 10, 15, 37), 1));

        EXPECT_EQ(run.ErrorLines, c.errorLines);
        EXPECT_EQ(run.UpdateAborted, !c.errorLines.empty());
        EXPECT_EQ(test::ReadFile(prog + "b.txt"), "b");
        if (c.errorLines.empty()) {
            EXPECT_EQ(test::ReadFile(prog + "Dane/Nowe/a.txt"), "new");
            continue;
        }
        // After a failure, Dane exists only as the blocking file, and never as a folder, even when
        // only the inner folder was refused.
        EXPECT_EQ(std::filesystem::exists(prog + "Dane"), c.fileInTheWay);
        EXPECT_FALSE(std::filesystem::is_directory(prog + "Dane"));
    }
}

// On one volume the downloaded file itself becomes the installed file: its bytes are written
// once. The gauge still moves by the file's size.
TEST_F(InstallTest, ADownloadOnTheSameVolumeIsHandedOverNotCopied) {
    const std::string download = NextDownload("lib.dll");
    test::WriteFile(download, Pattern(300000));
    test::WriteFile(prog + "lib.dll", "the old library");
    // The download's inode is recorded so it can be compared with the installed file's inode.
    struct stat downloaded {};
    ASSERT_EQ(::stat(download.c_str(), &downloaded), 0);

    InstallFile(run, Add("lib.dll", At(2021, 3, 4, 10, 15, 37), 300000));

    struct stat installed {};
    ASSERT_EQ(::stat((prog + "lib.dll").c_str(), &installed), 0);
    // The same inode means the download was renamed into place, not copied.
    EXPECT_EQ(installed.st_ino, downloaded.st_ino);
    EXPECT_EQ(test::ReadFile(prog + "lib.dll"), Pattern(300000));
    EXPECT_EQ(FileTime(prog + "lib.dll"), (LocalTime{2021, 3, 4, 10, 15, 36}));
    EXPECT_FALSE(test::Exists(download));
    // A single gauge update, 300000 / 1024 = 292.
    EXPECT_EQ(view.gaugePositions, std::vector<std::int64_t>{300000 / 1024});
    // The counter still grows by twice the size, as in a copy, even though no bytes were copied.
    EXPECT_EQ(run.ProgressBytes, 2 * 300000);
    EXPECT_TRUE(run.ErrorLines.empty());
}

// The gauge follows the chunks the copy moves (megabytes, not 4 KiB blocks) and ends at the
// whole size.
TEST_F(InstallTest, CopyMovesTheGaugeAsTheChunksArrive) {
    // 9 MiB plus 100 bytes, which is 9437284 bytes.
    const std::size_t size = (9u << 20) + 100;
    test::WriteFile(temp + "big.bin", Pattern(size));
    test::WriteFile(prog + "big.bin", "previous");
    // Starting from 2048 shows that the copy adds to the progress already counted. The last gauge
    // position is (2048 + 9437284) / 1024 = 9218.
    run.ProgressBytes = 2048;

    CopyFileBlocks(run, temp + "big.bin", prog + "big.bin");

    EXPECT_EQ(test::ReadFile(prog + "big.bin"), Pattern(size));
    ASSERT_GE(view.gaugePositions.size(), 2u);
    // Fewer than 40 updates, where one update per 4 KiB block would give about 2300.
    EXPECT_LT(view.gaugePositions.size(), 40u);
    EXPECT_TRUE(std::is_sorted(view.gaugePositions.begin(), view.gaugePositions.end()));
    EXPECT_EQ(view.gaugePositions.back(), static_cast<std::int64_t>((2048 + size) / 1024));
    EXPECT_EQ(run.ProgressBytes, static_cast<std::int64_t>(2048 + size));
    // CopyFileBlocks leaves its source in place.
    EXPECT_TRUE(test::Exists(temp + "big.bin"));
    // A missing source throws, and neither the target nor a file named after it with
    // kNewFileSuffix is left behind.
    EXPECT_THROW(CopyFileBlocks(run, temp + "missing", prog + "x"), std::runtime_error);
    EXPECT_FALSE(test::Exists(prog + "x"));
    EXPECT_FALSE(test::Exists(prog + "x" + kNewFileSuffix));
}

TEST_F(InstallTest, LocalFileSizeIsSixtyFourBit) {
    // A missing file reports 0.
    EXPECT_EQ(LocalFileSize(run, temp + "missing"), 0);
    const std::string sparse = temp + "huge.bin";
    test::WriteFile(sparse, "");
    // truncate makes a sparse 5 GiB file without writing any data. 5 << 30 = 5368709120 does not
    // fit in 32 bits.
    ASSERT_EQ(::truncate(sparse.c_str(), 5LL << 30), 0);
    EXPECT_EQ(LocalFileSize(run, sparse), 5LL << 30);
}

// A module whose folder is the program's (the old settings' default) never replaces the
// updater, its copy or its settings, whatever spelling or link leads there; each is logged.
TEST_F(InstallTest, NeverReplacesTheUpdatersOwnFiles) {
    test::FakeEnvironment env;
    // Places the updater's program file in the module's folder.
    env.programFile = prog + "Vantorell.exe";
    run.sys.env = &env;
    // again is a link to prog itself, so index names beginning "again\\" reach the same files.
    std::filesystem::create_directory_symlink(prog, prog + "again");
    struct Case {
        const char* name;  // as the index gives it
        const char* file;  // below prog
        bool own;
    };
    // The upper-case log name and the paths through the link are still recognised. The program
    // file's name in a subfolder, and an unrelated name, are installed as usual.
    const Case cases[] = {
        {"Vantorell.exe", "Vantorell.exe", true},
        {"Vantorell.ini", "Vantorell.ini", true},
        {"VANTORELL.LOG", "VANTORELL.LOG", true},
        {"again\\_Vantorell.exe", "_Vantorell.exe", true},
        {"again\\Vantorell.exe.sig", "Vantorell.exe.sig", true},
        {"Vantorell.lock", "Vantorell.lock", true},
        {"again\\Vantorell.journal", "Vantorell.journal", true},
        {"sub\\Vantorell.exe", "sub/Vantorell.exe", false},
        {"Lumidor.exe", "Lumidor.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(prog + c.file, "old");
        test::WriteFile(NextDownload(c.name), "new");
        run.ErrorLines.clear();

        InstallFile(run, Add(c.name, At(2021, 3, 4, 10, 15, 37), 3));

        EXPECT_EQ(test::ReadFile(prog + c.file), c.own ? "old" : "new");
        // A skipped own file is only a warning, so the run never aborts for it.
        EXPECT_FALSE(run.UpdateAborted);
        if (c.own)
            EXPECT_EQ(run.ErrorLines,
                      std::vector<std::string>{"Ostrzeżenie: Plik " + std::string(c.name) +
                                               " należy do programu Vantorell i "
                                               "został pominięty!"});
        else
            EXPECT_TRUE(run.ErrorLines.empty());
    }
    // The same names in a module folder of its own are the module's files.
    env.programFile = root / "elsewhere/Vantorell.exe";
    std::filesystem::create_directories(root / "elsewhere");
    test::WriteFile(NextDownload("Vantorell.ini"), "module settings");
    InstallFile(run, Add("Vantorell.ini", At(2021, 3, 4, 10, 15, 37), 15));
    EXPECT_EQ(test::ReadFile(prog + "Vantorell.ini"), "module settings");
}

// Killed with SIGKILL before each change in turn, the installation leaves the installed file
// whole: the old one with its date, or the new one with the index date and the old file's
// permissions, never new bytes with the date of the copy (which a later release with an
// earlier date would never replace).
// Both ways: the download handed over by rename, and copied as from another volume.
TEST(InstallKilled, EveryMomentLeavesTheOldOrTheFinishedNewFile) {
    // The expected modification times as local epoch seconds. The index's 10:15:37 is expected on
    // disk as 10:15:36.
    const time_t oldTime = test::LocalSeconds(2000, 1, 1, 12, 0, 0);
    const time_t indexTime = test::LocalSeconds(2021, 3, 4, 10, 15, 36);
    // Way 0 hands the download over by renaming it. Way 1 refuses moves, so the file is copied.
    for (int way = 0; way < 2; ++way)
        for (int n = 1;; ++n) {
            SCOPED_TRACE(
                (way == 0 ? "moved, killed before change " : "copied, killed before change ") +
                std::to_string(n));
            ASSERT_LT(n, 100) << "the installation never finished";
            // Every attempt gets a fresh folder, file system and run, so no attempt sees another's
            // leftovers.
            test::ScratchFolder root;
            const std::string prog = root / "prog/", temp = root / "temp/";
            test::WriteFile(prog + "app.exe", "old program");
            ::chmod((prog + "app.exe").c_str(), 0755);
            test::KillingFileSystem fs;
            fs.refuseMoves = way == 1;
            ASSERT_TRUE(fs.SetLastWriteTime(prog + "app.exe", {2000, 1, 1, 12, 0, 0}));
            // Named as the download of element 0.
            test::WriteFile(temp + "0;app.exe", "new program");
            fs.killBefore = n;
            test::FakeView view;
            RunContext run;
            TProg& module = OneModule(run, fs, view, prog, temp);
            module.FilesList.push_back(
                {"app.exe", EncodeDateTime({2021, 3, 4, 10, 15, 37}), 11, 0, 0});

            // Only the child process is killed, and the parent then inspects what it left on disk.
            const test::ChildEnd end = test::RunInChild([&] { InstallFile(run, 0); });

            ASSERT_NE(end, test::ChildEnd::Failed);
            const std::string content = test::ReadFile(prog + "app.exe");
            if (content == "old program") {
                EXPECT_EQ(ModificationSeconds(prog + "app.exe"), oldTime);
            } else {
                EXPECT_EQ(content, "new program");
                EXPECT_EQ(ModificationSeconds(prog + "app.exe"), indexTime);
                struct stat st {};
                ASSERT_EQ(::stat((prog + "app.exe").c_str(), &st), 0);
                // The new file carries the old file's 0755 rights.
                EXPECT_EQ(st.st_mode & 0777, 0755u);
            }
            // A killed child may leave either file. Only a finished one must leave the new file,
            // which also ends the search for this way.
            if (end == test::ChildEnd::Finished) {
                EXPECT_EQ(content, "new program");
                break;
            }
        }
}

// A download folder on another file system (a tmpfs): the file is copied, with the same
// attribute and date rules, and the download goes.
TEST(InstallAcrossVolumes, CopiesWhenTheDownloadLiesOnAnotherFileSystem) {
    // mkdtemp replaces the XXXXXX in the template in place and creates the folder.
    std::string pattern = "/dev/shm/vantorell-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no tmpfs at /dev/shm";
    // Removes the tmpfs folder when the test ends, including when an assertion returns early or
    // the test is skipped.
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } removeLater{pattern};
    test::ScratchFolder root;
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(pattern.c_str(), &a), 0);
    ASSERT_EQ(::stat(root.Path().c_str(), &b), 0);
    // On one device a rename would succeed, so the copying path would not be exercised.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the scratch folder's file system";

    const std::string temp = pattern + "/", prog = root / "prog/";
    PosixFileSystem fs;
    test::FakeView view;
    RunContext run;
    TProg& module = OneModule(run, fs, view, prog, temp);
    test::WriteFile(prog + "app.exe", "old program");
    test::MakeReadOnly(prog + "app.exe");
    test::WriteFile(temp + "0;app.exe", "new program");
    // The names follow NextDownload's pattern for elements 0 and 1.
    test::WriteFile(temp + "1;new.dll", Pattern(70000));
    // Creates the sub folder, so the element's folder already exists.
    test::WriteFile(prog + "sub/keep", "");
    const DateTime data = EncodeDateTime({2021, 3, 4, 10, 15, 37});
    module.FilesList.push_back({"app.exe", data, 11, 0, 0});
    module.FilesList.push_back({"sub\\new.dll", data, 70000, 0, 0});

    InstallFile(run, 0);
    InstallFile(run, 1);

    EXPECT_EQ(test::ReadFile(prog + "app.exe"), "new program");
    // The replaced read-only file stays read-only, as on one volume.
    EXPECT_EQ(fs.GetAttributes(prog + "app.exe"), platform::kAttrArchive | platform::kAttrReadOnly);
    EXPECT_EQ(test::ReadFile(prog + "sub/new.dll"), Pattern(70000));
    EXPECT_EQ(fs.GetLastWriteTime(prog + "sub/new.dll"), (LocalTime{2021, 3, 4, 10, 15, 36}));
    EXPECT_FALSE(test::Exists(temp + "0;app.exe"));
    EXPECT_FALSE(test::Exists(temp + "1;new.dll"));
    EXPECT_FALSE(test::Exists(prog + "sub/new.dll" + kNewFileSuffix));
    // The last gauge position is (11 + 70000 + 11) / 1024 = 68.
    EXPECT_EQ(view.gaugePositions.back(), (11 + 70000 + 11) / 1024);
    EXPECT_TRUE(run.ErrorLines.empty());
}

class PackedInstallTest : public InstallTest {
protected:
    // With a zip handler in the run, elements with gzip set to 1 are unpacked before they are
    // installed.
    PackedInstallTest() { run.sys.archive = &zip; }
    platform::posix::ZipArchive zip;
};

TEST_F(PackedInstallTest, UnpacksIntoTheElementsFolderAndInstalls) {
    test::WriteFile(root / "src/a.txt", "packed content");
    std::filesystem::create_directories(temp + "sub");
    // A packed download lies at the element's own path below temp with ".zip" added, not at
    // NextDownload's path.
    ASSERT_TRUE(
        platform::posix::CreateZip(temp + "sub/a.txt.zip", {{"a.txt", root / "src/a.txt"}}));
    test::WriteFile(prog + "sub/a.txt", "old");
    auto zipSize = static_cast<std::int64_t>(std::filesystem::file_size(temp + "sub/a.txt.zip"));

    // The packed size is the archive's size, and 14 is the length of "packed content".
    InstallFile(run, Add("sub\\a.txt", At(2021, 3, 4, 10, 15, 37), zipSize, 1, 14));

    EXPECT_EQ(test::ReadFile(prog + "sub/a.txt"), "packed content");
    // Both the archive and the file unpacked from it are removed from temp.
    EXPECT_FALSE(test::Exists(temp + "sub/a.txt.zip"));
    EXPECT_FALSE(test::Exists(temp + "sub/a.txt"));
    // Three times the archive's size plus the unpacked size.
    EXPECT_EQ(run.ProgressBytes, 2 * zipSize + 14 + zipSize);
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_FALSE(run.UpdateAborted);
}

// Flips a byte in the middle of the stored data of the archive's entry number `entry`, so that
// reading that entry fails (an inflate or a checksum error) while the others stay sound.
void DamageEntry(const std::string& archive, int entry) {
    // Walks the zip local-file headers, each starting with "PK\x03\x04", up to the wanted entry.
    // Each search starts 4 bytes past the previous hit, so the same header is not found again.
    std::string bytes = test::ReadFile(archive);
    std::size_t header = 0;
    for (int i = 0; i <= entry; ++i) {
        header = bytes.find("PK\x03\x04", i == 0 ? 0 : header + 4);
        ASSERT_NE(header, std::string::npos);
    }
    // Zip fields are little-endian, so the lower byte comes first.
    auto le16 = [&bytes](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    // An entry's data starts after the 30-byte fixed header, the file name (whose length is at
    // offset 26) and the extra field (whose length is at offset 28).
    const std::size_t data = header + 30 + le16(header + 26) + le16(header + 28);
    // The compressed size is at offset 18 of the local header.
    const std::size_t packed = le32(header + 18);
    // More than two bytes, so the middle byte lies inside the entry's data.
    ASSERT_GT(packed, 2u);
    bytes[data + packed / 2] = static_cast<char>(bytes[data + packed / 2] ^ 0x5A);
    test::WriteFile(archive, bytes);
}

TEST_F(PackedInstallTest, ArchivesThatDoNotYieldTheFile) {
    const std::string unpackError = "Błąd: Błąd rozpakowania pliku sub\\a.txt!";
    const std::string emptyError = "Błąd: Rozpakowany plik sub\\a.txt ma 0 bajtów!";
    test::WriteFile(root / "src/a.txt", "packed content");
    test::WriteFile(root / "src/evil.txt", "evil");
    // Padding with 3000 'x' gives the entry's stored data bytes that DamageEntry can flip.
    test::WriteFile(root / "src/other.txt", std::string(3000, 'x') + "other content");
    struct Case {
        const char* label;
        std::vector<platform::posix::ZipInput> entries;  // empty: a damaged archive
        std::vector<std::string> errors;
        // The default of -1 leaves every entry undamaged.
        int damagedEntry = -1;  // an entry whose data is damaged after packing
    };
    // When no entry named a.txt appears, only the empty-file error is logged, because unpacking
    // itself succeeded. When the archive is unreadable, has an entry leaving the folder, or has
    // damaged data, the unpacking error comes first and is followed by the empty-file error.
    const Case cases[] = {
        {"damaged", {}, {unpackError, emptyError}},
        {"the file under another name", {{"b.txt", root / "src/a.txt"}}, {emptyError}},
        {"an entry leaving the folder",
         {{"a.txt", root / "src/a.txt"}, {"../escape.txt", root / "src/evil.txt"}},
         {unpackError, emptyError}},
        {"the file's own data damaged",
         {{"a.txt", root / "src/other.txt"}},
         {unpackError, emptyError},
         0},
        // The file itself comes out whole, but the archive fails after it: still not installed.
        {"a later entry damaged",
         {{"a.txt", root / "src/a.txt"}, {"b.txt", root / "src/other.txt"}},
         {unpackError, emptyError},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the previous case's archive and anything unpacked from it.
        std::filesystem::remove_all(temp + "sub");
        std::filesystem::create_directories(temp + "sub");
        const std::string archive = temp + "sub/a.txt.zip";
        if (c.entries.empty())
            test::WriteFile(archive, "PK\x03\x04 this is not really an archive");
        else
            ASSERT_TRUE(platform::posix::CreateZip(archive, c.entries));
        if (c.damagedEntry >= 0) DamageEntry(archive, c.damagedEntry);
        test::WriteFile(prog + "sub/a.txt", "old");
        run.ErrorLines.clear();
        run.UpdateAborted = false;

        // The index sizes here are not the archive's real sizes.
        InstallFile(run, Add("sub\\a.txt", At(2021, 3, 4, 10, 15, 37), 100, 1, 4096));

        EXPECT_EQ(run.ErrorLines, c.errors);
        EXPECT_TRUE(run.UpdateAborted);
        // Every case leaves the installed file untouched.
        EXPECT_EQ(test::ReadFile(prog + "sub/a.txt"), "old");
        // The "../escape.txt" entry would land in temp or root if it were written outside sub.
        // Neither place may hold it afterwards.
        EXPECT_FALSE(test::Exists(temp + "escape.txt"));
        EXPECT_FALSE(test::Exists(root / "escape.txt"));
    }
}

}  // namespace
}  // namespace vantorell
