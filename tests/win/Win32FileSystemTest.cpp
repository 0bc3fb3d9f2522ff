/*
 * Exercises Win32FileSystem against a real temporary folder: attributes, local last-write times,
 * listing, streams, copy, replace, move, locking, comparing folders and private folders. Each test
 * gets a fresh TempFolder and file system from the fixture and creates files with the test
 * helpers. Most tests check the results both through the file system and through raw Windows
 * calls. Many tests check refusals: writes through a second hard link, writes below a write root
 * whose path passes through a file or reparse point, and moves onto an existing name must all fail
 * and leave the files as they were. Helpers at the end read a folder's access list to check what
 * EnsurePrivateDirectory leaves behind.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/WinApi.h"
// after <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "tests/win/TempFolder.h"

namespace vantorell::platform::win32 {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Reads attributes straight from the system rather than through Win32FileSystem, to confirm that
// the values set really reached the disk.
DWORD RawAttributes(const std::string& path) {
    return ::GetFileAttributesW(Wide(path).c_str());
}

// Each test gets its own temporary folder and its own file system object, so write roots set in
// one test never reach another.
class Win32FileSystemTest : public ::testing::Test {
protected:
    TempFolder dir{"fs"};
    Win32FileSystem fs;
};

TEST_F(Win32FileSystemTest, AttributesAreTheFileSystemsOwn) {
    const std::string file = dir / "a.dll";
    WriteFile(file, "x");
    // Each attribute is tried alone, then all four together.
    const std::uint32_t cases[] = {
        kAttrReadOnly,
        kAttrHidden,
        kAttrSystem,
        kAttrArchive,
        kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive,
    };
    // Wine reports archive on every file, whatever was set.
    const std::uint32_t kept = ~std::uint32_t{kAttrArchive};
    for (std::uint32_t attributes : cases) {
        SCOPED_TRACE(attributes);
        ASSERT_TRUE(fs.SetAttributes(file, attributes));
        auto read = fs.GetAttributes(file);
        ASSERT_TRUE(read.has_value());
        // Only the archive bit is masked out of the comparison. For example, setting kAttrHidden
        // and reading back hidden plus archive still passes, while a lost hidden bit fails.
        EXPECT_EQ(*read & kept, attributes & kept);
        EXPECT_EQ(RawAttributes(file) & kept, attributes & kept);
    }
    // 0 clears read-only, hidden and system: the file can be written again.
    ASSERT_TRUE(fs.SetAttributes(file, 0));
    EXPECT_EQ(*fs.GetAttributes(file) & (kAttrReadOnly | kAttrHidden | kAttrSystem), 0u);
    // Opening to append needs read-only cleared; a non-null stream shows the write access is back.
    EXPECT_NE(fs.OpenWrite(file, true), nullptr);

    // A folder reports kAttrDirectory.
    EXPECT_EQ(*fs.GetAttributes(dir.Path()) & kAttrDirectory, kAttrDirectory);
    // A missing path gives nullopt when read and false when set, never a default value.
    EXPECT_EQ(fs.GetAttributes(dir / "missing"), std::nullopt);
    EXPECT_FALSE(fs.SetAttributes(dir / "missing", kAttrArchive));
}

TEST_F(Win32FileSystemTest, LastWriteTimeIsLocalTimeAndSetOnReadOnlyFiles) {
    const std::string file = dir / "a.dll";
    WriteFile(file, "x");
    // The two dates fall in winter and summer, so in a time zone with daylight saving both offsets
    // are checked.
    const LocalTime winter{2023, 1, 15, 10, 14, 30};
    const LocalTime summer{2023, 7, 15, 23, 59, 58};
    ASSERT_TRUE(fs.SetLastWriteTime(file, winter));
    EXPECT_EQ(fs.GetLastWriteTime(file), winter);
    // The time is set again after the file is made read-only; this checks that read-only does not
    // block changing the time.
    ASSERT_TRUE(fs.SetAttributes(file, kAttrReadOnly));
    ASSERT_TRUE(fs.SetLastWriteTime(file, summer));
    EXPECT_EQ(fs.GetLastWriteTime(file), summer);

    // The same moment as the system's own local-time conversion of that date gives.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Reads the stored UTC time and converts it with the system's own local-time conversion.
    // 23:59:58 is chosen so that a wrong offset would likely move the day as well as the hour.
    ASSERT_TRUE(::GetFileAttributesExW(Wide(file).c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME utc{}, local{};
    ASSERT_TRUE(::FileTimeToSystemTime(&data.ftLastWriteTime, &utc));
    ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(local.wHour, 23);
    EXPECT_EQ(local.wDay, 15);

    // 30 February and month 13 are rejected rather than rolled over into a real date. The last
    // check confirms that failed sets left the summer time in place.
    EXPECT_FALSE(fs.SetLastWriteTime(file, {2023, 2, 30, 10, 0, 0}));
    EXPECT_FALSE(fs.SetLastWriteTime(file, {2023, 13, 1, 10, 0, 0}));
    EXPECT_FALSE(fs.SetLastWriteTime(dir / "missing", winter));
    EXPECT_EQ(fs.GetLastWriteTime(file), summer);
}

TEST_F(Win32FileSystemTest, FilesFoldersAndListing) {
    // NativePath turns forward slashes into backslashes.
    EXPECT_EQ(fs.NativePath("C:/Lumidor/bin/x.dll"), "C:\\Lumidor\\bin\\x.dll");
    ASSERT_TRUE(fs.CreateDirectory(dir / "sub"));
    // Creating a folder that already exists fails, and so does creating one whose parent is
    // missing; no parent is made along the way.
    EXPECT_FALSE(fs.CreateDirectory(dir / "sub"));
    EXPECT_FALSE(fs.CreateDirectory(dir / "no\\such"));
    WriteFile(dir / "sub\\zażółć.txt", "12345");
    // Paths may end in a separator and may use either kind of slash.
    EXPECT_TRUE(fs.DirectoryExists(dir / "sub\\"));
    EXPECT_FALSE(fs.FileExists(dir / "sub"));
    EXPECT_TRUE(fs.FileExists(dir / "sub/zażółć.txt"));
    EXPECT_TRUE(fs.EntryExists(dir / "sub\\"));
    EXPECT_EQ(fs.FileSize(dir / "sub\\zażółć.txt"), 5u);
    // A folder has no file size.
    EXPECT_EQ(fs.FileSize(dir / "sub"), std::nullopt);

    // The listing leaves out '.' and '..': the test folder holds only 'sub', and exactly one entry
    // is expected.
    auto entries = fs.ListDirectory(dir.Path() + "\\");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "sub");
    EXPECT_TRUE((*entries)[0].isDirectory);
    entries = fs.ListDirectory(dir / "sub");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "zażółć.txt");
    EXPECT_FALSE((*entries)[0].isDirectory);
    // A missing folder gives nullopt, not an empty list.
    EXPECT_EQ(fs.ListDirectory(dir / "missing"), std::nullopt);

    EXPECT_FALSE(fs.RemoveDirectory(dir / "sub"));  // not empty
    EXPECT_FALSE(fs.DeleteFile(dir / "sub"));       // a folder is not a file
    EXPECT_TRUE(fs.DeleteFile(dir / "sub\\zażółć.txt"));
    // Deleting the same file twice fails the second time.
    EXPECT_FALSE(fs.DeleteFile(dir / "sub\\zażółć.txt"));
    EXPECT_TRUE(fs.RemoveDirectory(dir / "sub"));
    // After the removal nothing at all is left under that name.
    EXPECT_FALSE(fs.EntryExists(dir / "sub"));
}

TEST_F(Win32FileSystemTest, StreamsWriteTruncateAppendAndRead) {
    const std::string file = dir / "log.txt";
    // false creates or truncates; the later true appends to what is there.
    auto out = fs.OpenWrite(file, false);
    ASSERT_NE(out, nullptr);
    out->Write("first\r\n", 7);
    out->Close();
    out = fs.OpenWrite(file, true);
    ASSERT_NE(out, nullptr);
    out->Write("second", 6);
    out->Close();
    EXPECT_EQ(ReadFile(file), "first\r\nsecond");

    auto in = fs.OpenRead(file);
    ASSERT_NE(in, nullptr);
    char buffer[64];
    // One read returns all 13 bytes; the next returns 0 at the end of the file.
    EXPECT_EQ(in->Read(buffer, sizeof buffer), std::size_t{13});
    EXPECT_EQ(in->Read(buffer, sizeof buffer), std::size_t{0});
    // Releases the reader before the file is opened for writing again.
    in.reset();

    // With false, OpenWriteFollowingLink truncates the file just as OpenWrite does.
    out = fs.OpenWriteFollowingLink(file, false);
    ASSERT_NE(out, nullptr);
    out->Write("new", 3);
    out->Close();
    EXPECT_EQ(ReadFile(file), "new");
    // A hidden file (the system's CREATE_ALWAYS would refuse it) is truncated too.
    ASSERT_TRUE(fs.SetAttributes(file, kAttrHidden));
    out = fs.OpenWriteFollowingLink(file, false);
    ASSERT_NE(out, nullptr);
    out->Close();
    EXPECT_EQ(ReadFile(file), "");

    // Folders, missing files and paths whose parent folders are missing all give no stream.
    EXPECT_EQ(fs.OpenRead(dir.Path()), nullptr);
    EXPECT_EQ(fs.OpenRead(dir / "missing"), nullptr);
    EXPECT_EQ(fs.OpenWrite(dir.Path(), false), nullptr);
    EXPECT_EQ(fs.OpenWrite(dir / "no\\such\\file", false), nullptr);
}

// A second hard link may lead the write to a file elsewhere: it is refused and left unchanged,
// whether truncating, appending or copying onto it.
TEST_F(Win32FileSystemTest, WritesNeverGoThroughASecondHardLink) {
    const std::string elsewhere = dir / "elsewhere.ini";
    const std::string planted = dir / "Vantorell.log";
    WriteFile(elsewhere, "precious");
    // planted and elsewhere become two names of one file, as a link planted under the log's name
    // would be.
    ASSERT_TRUE(::CreateHardLinkW(Wide(planted).c_str(), Wide(elsewhere).c_str(), nullptr));
    WriteFile(dir / "source", "other");

    EXPECT_EQ(fs.OpenWrite(planted, false), nullptr);
    EXPECT_EQ(fs.OpenWrite(planted, true), nullptr);
    // Copying onto the linked name is refused in the same way as opening it.
    EXPECT_FALSE(fs.CopyFile(dir / "source", planted));
    // LockFile reports the linked name as Refused, not as Busy.
    EXPECT_EQ(fs.LockFile(planted, 0).outcome, LockOutcome::Refused);
    // The data behind the second name is untouched after every refused attempt.
    EXPECT_EQ(ReadFile(elsewhere), "precious");
}

TEST_F(Win32FileSystemTest, CopyTakesContentAttributesAndTimeButNeverOntoItself) {
    const std::string source = dir / "_Vantorell.exe";
    const std::string target = dir / "Vantorell.exe";
    WriteFile(source, "new program");
    WriteFile(target, "old program, longer");
    const LocalTime stamp{2022, 3, 4, 5, 6, 8};
    ASSERT_TRUE(fs.SetLastWriteTime(source, stamp));
    ASSERT_TRUE(fs.SetAttributes(source, kAttrHidden | kAttrArchive));

    // The copy must replace the longer target completely; "new program" has to be the whole
    // content, not a prefix of the old text.
    ASSERT_TRUE(fs.CopyFile(source, target));
    EXPECT_EQ(ReadFile(target), "new program");
    // The copy must carry the source's hidden and archive attributes and its write time.
    EXPECT_EQ(fs.GetAttributes(target), kAttrHidden | kAttrArchive);
    EXPECT_EQ(fs.GetLastWriteTime(target), stamp);

    // Copying a file onto itself fails, even when the second path reaches it through '.', and the
    // source keeps its content.
    EXPECT_FALSE(fs.CopyFile(source, source));
    EXPECT_FALSE(fs.CopyFile(source, dir.Path() + "\\.\\_Vantorell.exe"));
    EXPECT_EQ(ReadFile(source), "new program");
    EXPECT_FALSE(fs.CopyFile(dir / "missing", target));
    // A folder as source is refused, and the target keeps what the earlier copy gave it.
    EXPECT_FALSE(fs.CopyFile(dir.Path(), target));
    EXPECT_EQ(ReadFile(target), "new program");
}

TEST_F(Win32FileSystemTest, ReplaceMovesOverTheOldFileInOneStep) {
    WriteFile(dir / "a.dll.new", "new");
    WriteFile(dir / "a.dll", "old");
    ASSERT_TRUE(fs.ReplaceFile(dir / "a.dll.new", dir / "a.dll"));
    EXPECT_EQ(ReadFile(dir / "a.dll"), "new");
    // The source name is gone after the replace.
    EXPECT_FALSE(fs.EntryExists(dir / "a.dll.new"));
    // A new name, and a missing source.
    WriteFile(dir / "b.new", "b");
    // ReplaceFile also works when the target does not exist yet.
    EXPECT_TRUE(fs.ReplaceFile(dir / "b.new", dir / "b.dll"));
    EXPECT_EQ(ReadFile(dir / "b.dll"), "b");
    // A missing source fails, and the old target keeps its content.
    EXPECT_FALSE(fs.ReplaceFile(dir / "missing", dir / "a.dll"));
    EXPECT_EQ(ReadFile(dir / "a.dll"), "new");
}

// Below a write root every folder on the way must be a folder and no reparse point. Wine 8
// cannot make a reparse point that works: its CreateSymbolicLinkW reports success, but what it
// makes cannot even be asked for its attributes. So under Wine the link is refused for that
// reason, and only the sound way and a file standing where a folder should be really exercise
// the check; on Windows the symbolic link on the way is refused as a reparse point.
TEST_F(Win32FileSystemTest, BelowAWriteRootEveryFolderOnTheWayIsARealFolder) {
    ASSERT_TRUE(fs.CreateDirectory(dir / "module"));
    ASSERT_TRUE(fs.CreateDirectory(dir / "module/real"));
    ASSERT_TRUE(fs.CreateDirectory(dir / "victim"));
    WriteFile(dir / "module/plik.dat", "not a folder");
    WriteFile(dir / "victim/a.dll", "tylko administrator");
    // Makes module the write root. Every path below it is then checked folder by folder on the way
    // down.
    fs.SetWriteRoots({dir / "module"});

    // The trailing slash after plik.dat makes a regular file stand where a folder should be.
    std::vector<std::string> ways = {dir / "module/plik.dat/"};
    // The symbolic-link case is added only if the system could create the link, which may need
    // rights the test run lacks.
    if (::CreateSymbolicLinkW(Wide(dir / "module/link").c_str(), Wide(dir / "victim").c_str(),
                              SYMBOLIC_LINK_FLAG_DIRECTORY))
        ways.push_back(dir / "module/link/");
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        EXPECT_EQ(fs.OpenWrite(way + "a.dll", false), nullptr);
        EXPECT_FALSE(fs.CreateDirectory(way + "made"));
        EXPECT_FALSE(fs.DeleteFile(way + "a.dll"));
        EXPECT_FALSE(fs.SetAttributes(way + "a.dll", 0));
        // The source is rewritten each round, so a refused replace or move cannot come from a
        // missing source.
        WriteFile(dir / "source", "new");
        EXPECT_FALSE(fs.ReplaceFile(dir / "source", way + "a.dll"));
        EXPECT_FALSE(fs.MoveWithinVolume(dir / "source", way + "moved.dll"));
        // Even listing below a bad way gives nullopt.
        EXPECT_FALSE(fs.ListDirectory(way + "sub").has_value());
    }
    // The victim folder reached through the link is left untouched.
    EXPECT_EQ(ReadFile(dir / "victim/a.dll"), "tylko administrator");

    // The sound way: every operation works as below no root.
    const std::string real = dir / "module/real/";
    // This is the control case: the same kinds of operations must succeed when every folder on the
    // way is real.
    auto out = fs.OpenWrite(real + "a.dll", false);
    ASSERT_NE(out, nullptr);
    out->Write("new", 3);
    out->Close();
    EXPECT_TRUE(fs.CreateDirectory(real + "made"));
    EXPECT_TRUE(fs.ListDirectory(real + "made").has_value());
    EXPECT_TRUE(fs.RemoveDirectory(real + "made"));
    EXPECT_TRUE(fs.SetAttributes(real + "a.dll", kAttrReadOnly));
    EXPECT_TRUE(fs.SetAttributes(real + "a.dll", 0));
    EXPECT_TRUE(fs.SetLastWriteTime(real + "a.dll", {2021, 3, 4, 10, 15, 36}));
    WriteFile(dir / "source", "newer");
    EXPECT_TRUE(fs.ReplaceFile(dir / "source", real + "a.dll"));
    EXPECT_EQ(ReadFile(real + "a.dll"), "newer");
    EXPECT_TRUE(fs.DeleteFile(real + "a.dll"));
    // Below the root, LockFile creates and holds a new lock file.
    EXPECT_EQ(fs.LockFile(real + "Vantorell.lock", 0).outcome, LockOutcome::Held);
}

// Moving never replaces: something at the new name, a folder or a second hard link is
// refused with both names left as they were.
TEST_F(Win32FileSystemTest, MoveWithinVolumeRenamesOnlyOntoNothing) {
    // A name containing ';' moves like any other.
    WriteFile(dir / "1;a.dll", "new");
    ASSERT_TRUE(fs.MoveWithinVolume(dir / "1;a.dll", dir / "a.dll.vantorell-new"));
    EXPECT_EQ(ReadFile(dir / "a.dll.vantorell-new"), "new");
    EXPECT_FALSE(fs.EntryExists(dir / "1;a.dll"));

    WriteFile(dir / "b.new", "b");
    WriteFile(dir / "b.dll", "old");
    // Unlike ReplaceFile, MoveWithinVolume fails when something exists at the target, and both
    // files stay as they were.
    EXPECT_FALSE(fs.MoveWithinVolume(dir / "b.new", dir / "b.dll"));
    EXPECT_EQ(ReadFile(dir / "b.dll"), "old");
    EXPECT_EQ(ReadFile(dir / "b.new"), "b");

    ASSERT_TRUE(fs.CreateDirectory(dir / "sub"));
    // Folders are not moved.
    EXPECT_FALSE(fs.MoveWithinVolume(dir / "sub", dir / "moved"));
    ASSERT_TRUE(
        ::CreateHardLinkW(Wide(dir / "linked").c_str(), Wide(dir / "b.new").c_str(), nullptr));
    // linked shares b.new's data through a hard link, so moving it is refused.
    EXPECT_FALSE(fs.MoveWithinVolume(dir / "linked", dir / "moved"));
    EXPECT_FALSE(fs.MoveWithinVolume(dir / "missing", dir / "moved"));
    // None of the refused moves left anything at 'moved'.
    EXPECT_FALSE(fs.EntryExists(dir / "moved"));
}

// One query answers what the single ones do.
TEST_F(Win32FileSystemTest, StatAnswersAsTheSingleQueries) {
    WriteFile(dir / "a.dll", "12345");
    const LocalTime stamp{2022, 3, 4, 5, 6, 8};
    ASSERT_TRUE(fs.SetLastWriteTime(dir / "a.dll", stamp));
    ASSERT_TRUE(fs.CreateDirectory(dir / "sub"));

    // One Stat call must give the same kind, size and time that FileExists, FileSize and
    // GetLastWriteTime give one by one.
    auto file = fs.Stat(dir / "a.dll");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->isFile);
    EXPECT_FALSE(file->isDirectory);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->lastWrite, stamp);
    // A trailing backslash is accepted for folders.
    auto folder = fs.Stat(dir / "sub\\");
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_FALSE(folder->isFile);
    // The folder's time is not set by the test, so it is compared with what GetLastWriteTime
    // reports.
    EXPECT_EQ(folder->lastWrite, fs.GetLastWriteTime(dir / "sub"));
    // A missing path gives no result rather than an entry with default values.
    EXPECT_FALSE(fs.Stat(dir / "missing").has_value());
}

TEST_F(Win32FileSystemTest, LockIsExclusiveUntilLetGo) {
    const std::string file = dir / "Vantorell.lock";
    // The first lock also creates the lock file.
    auto first = fs.LockFile(file, 0);
    ASSERT_EQ(first.outcome, LockOutcome::Held);
    ASSERT_NE(first.lock, nullptr);
    EXPECT_TRUE(fs.FileExists(file));

    // Another handle, as another process would have, waits and gives up.
    auto second = fs.LockFile(file, 1);
    EXPECT_EQ(second.outcome, LockOutcome::Busy);
    EXPECT_EQ(second.lock, nullptr);

    // Destroying the first lock object releases the lock, so a new attempt is Held again.
    first.lock.reset();
    EXPECT_EQ(fs.LockFile(file, 0).outcome, LockOutcome::Held);
    // A folder cannot be used as a lock file.
    EXPECT_EQ(fs.LockFile(dir.Path(), 0).outcome, LockOutcome::Refused);
}

TEST_F(Win32FileSystemTest, SameFolderComparesTheFoldersThemselves) {
    ASSERT_TRUE(fs.CreateDirectory(dir / "Prog"));
    ASSERT_TRUE(fs.CreateDirectory(dir / "Other"));
    // Paths that reach the same folder through a trailing separator, '..' or forward slashes
    // compare as equal.
    EXPECT_TRUE(fs.SameFolder(dir / "Prog", dir / "Prog\\"));
    EXPECT_TRUE(fs.SameFolder(dir / "Prog", dir / "Other\\..\\Prog"));
    EXPECT_TRUE(fs.SameFolder(dir / "Prog", dir.Path() + "/Prog/"));
    EXPECT_FALSE(fs.SameFolder(dir / "Prog", dir / "Other"));
    // A missing folder is not the same as itself, and neither is a file, since neither is a
    // folder.
    EXPECT_FALSE(fs.SameFolder(dir / "Missing", dir / "Missing"));
    WriteFile(dir / "file", "");
    EXPECT_FALSE(fs.SameFolder(dir / "file", dir / "file"));
}

// The access list of a folder as (trustee, mask) pairs.
struct FolderAccess {
    // Each entry holds the trustee's SID as bytes and that entry's access mask; one trustee may
    // appear in several entries.
    std::vector<std::pair<std::vector<BYTE>, DWORD>> entries;
    // ORs the masks of every entry naming sid, and gives 0 if none does. For example, entries
    // granting 0x1 and 0x4 to the same SID give 0x5.
    DWORD Mask(const std::vector<BYTE>& sid) const {
        DWORD mask = 0;
        for (const auto& [trustee, bits] : entries)
            if (trustee == sid) mask |= bits;
        return mask;
    }
};

// Copies a SID into a byte vector, sized by GetLengthSid, so SIDs can be compared with ==.
std::vector<BYTE> SidBytes(PSID sid) {
    auto* bytes = static_cast<BYTE*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

// Reads the folder's DACL. If the read fails it returns an empty list, which then fails the check
// on the current user's mask.
FolderAccess ReadAccess(const std::string& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    FolderAccess access;
    std::wstring wide = Wide(path);
    if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return access;
    // A null DACL leaves the list empty.
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(acl, i, &ace)) continue;
        // Every entry is read through the ACCESS_ALLOWED_ACE layout to get its trustee and mask.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        access.entries.emplace_back(SidBytes(&allowed->SidStart), allowed->Mask);
    }
    ::LocalFree(descriptor);
    return access;
}

std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    // The first GetTokenInformation call only asks for the size; the second fills a buffer of that
    // size.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    ::GetTokenInformation(token, TokenUser, data.data(), size, &size);
    ::CloseHandle(token);
    // The SID bytes are copied out while data still holds the token information.
    return SidBytes(reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid);
}

// Builds the world ("Everyone") SID from its well-known authority and RID.
std::vector<BYTE> EveryoneSid() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid);
    auto bytes = SidBytes(sid);
    ::FreeSid(sid);
    return bytes;
}

// Gives a folder an access list that lets everybody in, as a folder left open would have.
void OpenToEverybody(const std::string& path) {
    auto everyone = EveryoneSid();
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    // SET_ACCESS, with no old list passed to SetEntriesInAclW, builds a list whose only entry
    // gives Everyone full access.
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone.data());
    PACL acl = nullptr;
    // ASSERT_* inside a void helper returns only from the helper. The caller's check on Everyone's
    // mask then fails the test.
    ASSERT_EQ(::SetEntriesInAclW(1, &entry, nullptr, &acl), DWORD{ERROR_SUCCESS});
    std::wstring wide = Wide(path);
    ASSERT_EQ(::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, acl, nullptr),
              DWORD{ERROR_SUCCESS});
    ::LocalFree(acl);
}

// The text form of a SID for failure messages, or "?" if the conversion fails.
std::string SidText(std::vector<BYTE> sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid.data(), &text)) return "?";
    std::string narrow = Utf8(text);
    ::LocalFree(text);
    return narrow;
}

// Builds the local system SID, the one other trustee the check accepts.
std::vector<BYTE> SystemSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    ::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sid);
    auto bytes = SidBytes(sid);
    ::FreeSid(sid);
    return bytes;
}

// Windows keeps the list as set: the user alone. Wine keeps mode bits and shows them as a list
// that always names the local system too; nobody else may be named in either.
void ExpectOnlyUserAndSystem(const FolderAccess& access) {
    // The current user must hold every FILE_ALL_ACCESS bit, possibly spread over several entries.
    const DWORD all = FILE_ALL_ACCESS;
    EXPECT_EQ(access.Mask(CurrentUserSid()) & all, all);
    // Any trustee other than the current user or the local system fails, and its SID and mask are
    // printed.
    for (const auto& [trustee, bits] : access.entries) {
        EXPECT_TRUE(trustee == CurrentUserSid() || trustee == SystemSid())
            << SidText(trustee) << " may use the folder: " << std::hex << bits;
    }
}

TEST_F(Win32FileSystemTest, PrivateFolderAdmitsTheCurrentUserAlone) {
    const std::string temp = dir / "temp_kbx";
    // Made with a trailing backslash; the folder is then checked without one.
    ASSERT_TRUE(fs.EnsurePrivateDirectory(temp + "\\"));
    ASSERT_TRUE(fs.DirectoryExists(temp));
    ExpectOnlyUserAndSystem(ReadAccess(temp));

    // This user's folder left open to others is closed again.
    OpenToEverybody(temp);
    // Confirms the folder is really open to Everyone, so the second EnsurePrivateDirectory truly
    // has to close it.
    ASSERT_NE(ReadAccess(temp).Mask(EveryoneSid()), 0u);
    ASSERT_TRUE(fs.EnsurePrivateDirectory(temp));
    ExpectOnlyUserAndSystem(ReadAccess(temp));

    // A file is not a folder, and stays as it was.
    WriteFile(dir / "plain", "data");
    // A file is refused, and its content is kept.
    EXPECT_FALSE(fs.EnsurePrivateDirectory(dir / "plain"));
    EXPECT_EQ(ReadFile(dir / "plain"), "data");
    // Missing parent folders are not created.
    EXPECT_FALSE(fs.EnsurePrivateDirectory(dir / "no\\such\\folder"));
}

}  // namespace
}  // namespace vantorell::platform::win32
