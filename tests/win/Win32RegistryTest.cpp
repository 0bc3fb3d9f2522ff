/*
 * Exercises Win32Registry against the real registry. Each test gets a fresh key under
 * HKEY_LOCAL_MACHINE and one under HKEY_CLASSES_ROOT. It fills values with the raw API, then
 * checks what ReadString, ReadBinary and WriteBinary return or write. SetUp must create both keys
 * or the test stops, and TearDown closes both handles and deletes both top-level trees. The raw
 * helpers write values exactly as given, so a test controls type, size and the trailing zero. The
 * last test also works in the 32-bit view and removes its keys from there as well.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

// A key of its own below each root for one test, deleted afterwards.
class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix below one billion gives each run its own key names, so a run never reads
        // values left by another run.
        const std::string unique = std::to_string(std::random_device()() % 1000000000u);
        machineKey = "SOFTWARE\\VantorellTest" + unique + "\\PXN";
        classesKey = "VantorellTest" + unique + "\\shell\\open\\command";
        // The Top paths are the first level below each root; deleting them removes the test key
        // and everything created under it.
        machineTop = "SOFTWARE\\VantorellTest" + unique;
        classesTop = "VantorellTest" + unique;
        machine = Create(HKEY_LOCAL_MACHINE, machineKey);
        classes = Create(HKEY_CLASSES_ROOT, classesKey);
        // A failed assertion in SetUp stops the test body from running with a null handle.
        ASSERT_NE(machine, nullptr);
        ASSERT_NE(classes, nullptr);
    }
    void TearDown() override {
        // Handles are closed before the trees are deleted, so no open handle refers to a deleted
        // key.
        if (machine) ::RegCloseKey(machine);
        if (classes) ::RegCloseKey(classes);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(machineTop).c_str());
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(classesTop).c_str());
    }
    // Yields nullptr on any failure rather than the error code; the key is opened with full access
    // because tests both write and query through it.
    static HKEY Create(HKEY root, const std::string& path) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(root, Wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr) != ERROR_SUCCESS)
            return nullptr;
        return key;
    }
    // The size is passed through unchanged, so callers decide exactly how many bytes the value
    // holds.
    static void Set(HKEY key, const std::string& name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetValueExW(key, Wide(name).c_str(), 0, type, static_cast<const BYTE*>(data),
                                   size),
                  LONG{ERROR_SUCCESS});
    }
    // The byte count covers the terminating zero only when withZero is set: for L"abc" that is (3
    // + 1) * 2 = 8 bytes with a two-byte wchar_t, and 6 bytes without it.
    static void SetText(HKEY key, const std::string& name, const std::wstring& text, DWORD type,
                        bool withZero = true) {
        Set(key, name, type, text.c_str(),
            static_cast<DWORD>((text.size() + (withZero ? 1 : 0)) * sizeof(wchar_t)));
    }

    // Key paths are relative to their root.
    std::string machineKey, classesKey, machineTop, classesTop;
    // Opened by SetUp and closed by TearDown; tests write fixture values through them.
    HKEY machine = nullptr;
    HKEY classes = nullptr;
    Win32Registry registry;
};

TEST_F(Win32RegistryTest, StringsAreReadFromBothRoots) {
    SetText(machine, "UserID", L"KLIENT/0042 łódź", REG_SZ);
    SetText(machine, "Path", L"%WINDIR%\\x", REG_EXPAND_SZ);
    SetText(machine, "NoZero", L"abc", REG_SZ, false);
    const DWORD number = 7;
    Set(machine, "Number", REG_DWORD, &number, sizeof number);
    SetText(classes, "", L"\"C:\\Lumidor\\Lumidor.exe\" \"%1\"", REG_SZ);

    using R = RegistryRoot;
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "UserID"), "KLIENT/0042 łódź");
    // Value names match regardless of case.
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "userid"), "KLIENT/0042 łódź");
    // An expandable string comes back as stored, with %WINDIR% left unexpanded.
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "Path"), "%WINDIR%\\x");
    // A string stored without its terminating zero still reads back complete.
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "NoZero"), "abc");
    // The empty name reads the key's default value.
    EXPECT_EQ(registry.ReadString(R::ClassesRoot, classesKey, ""),
              "\"C:\\Lumidor\\Lumidor.exe\" \"%1\"");
    // Missing key, missing value, a value of another type, the wrong root.
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey + "\\Missing", "UserID"),
              std::nullopt);
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "Missing"), std::nullopt);
    // A DWORD value is not taken as a string.
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "Number"), std::nullopt);
    // The same path exists only under LocalMachine, so the classes root has nothing there.
    EXPECT_EQ(registry.ReadString(R::ClassesRoot, machineKey, "UserID"), std::nullopt);
}

TEST_F(Win32RegistryTest, BinaryValuesGoIntoExistingKeysOnly) {
    using R = RegistryRoot;
    const std::vector<std::uint8_t> date = {0x00, 0x00, 0x00, 0x80, 0x4B, 0x1F, 0xE6, 0x40};
    ASSERT_TRUE(registry.WriteBinary(R::LocalMachine, machineKey, "LastUpdate", date));
    EXPECT_EQ(registry.ReadBinary(R::LocalMachine, machineKey, "LastUpdate"), date);

    DWORD type = 0, size = 0;
    // The raw query confirms the stored type and that exactly the 8 given bytes were written.
    ASSERT_EQ(::RegQueryValueExW(machine, L"LastUpdate", nullptr, &type, nullptr, &size),
              LONG{ERROR_SUCCESS});
    EXPECT_EQ(type, DWORD{REG_BINARY});
    EXPECT_EQ(size, DWORD{8});
    // A string value is not binary, and a binary one is not a string.
    SetText(machine, "Text", L"abc", REG_SZ);
    EXPECT_EQ(registry.ReadBinary(R::LocalMachine, machineKey, "Text"), std::nullopt);
    EXPECT_EQ(registry.ReadString(R::LocalMachine, machineKey, "LastUpdate"), std::nullopt);

    // The key is opened, never created.
    const std::string missing = machineKey + "\\Missing";
    // Writing below a missing key fails, and the probe shows the key was not created as a side
    // effect.
    EXPECT_FALSE(registry.WriteBinary(R::LocalMachine, missing, "LastUpdate", date));
    HKEY probe = nullptr;
    EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(missing).c_str(), 0, KEY_READ, &probe),
              LONG{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(registry.ReadBinary(R::LocalMachine, missing, "LastUpdate"), std::nullopt);
}

// A 32-bit installation keeps its key in the 32-bit view (WOW6432Node): the 64-bit program finds
// UserID there and writes LastUpdate beside it, never into the 64-bit view.
TEST_F(Win32RegistryTest, AKeyOfTheThirtyTwoBitViewIsReadAndWrittenThere) {
    using R = RegistryRoot;
    const std::string key = machineTop + "\\Wow\\PXN";
    HKEY wow = nullptr;
    // KEY_WOW64_32KEY places the key in the 32-bit view.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &wow, nullptr),
              LONG{ERROR_SUCCESS});
    SetText(wow, "UserID", L"1234/56", REG_SZ);
    HKEY probe = nullptr;
    // Opening the path in the 64-bit view must fail, which proves the value lives only in the
    // 32-bit view before the wrapper is asked.
    ASSERT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                              &probe),
              LONG{ERROR_SUCCESS})
        << "the key is in the 32-bit view only";

    // Asked with the plain path, the wrapper still finds the value in the 32-bit view.
    EXPECT_EQ(registry.ReadString(R::LocalMachine, key, "UserID"), "1234/56");
    const std::vector<std::uint8_t> date = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(registry.WriteBinary(R::LocalMachine, key, "LastUpdate", date));
    DWORD type = 0, size = 0;
    EXPECT_EQ(::RegQueryValueExW(wow, L"LastUpdate", nullptr, &type, nullptr, &size),
              LONG{ERROR_SUCCESS});
    EXPECT_EQ(size, DWORD{8});
    // After the write, the 64-bit view still has no such key, so LastUpdate went beside UserID.
    EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                              &probe),
              LONG{ERROR_SUCCESS});
    ::RegCloseKey(wow);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(machineTop).c_str());  // the 32-bit view's
    HKEY wowTop = nullptr;
    // TearDown deletes only through the default view, so the 32-bit copy is removed here.
    // substr(9) strips "SOFTWARE\\" (8 letters plus the backslash) because the path is relative to
    // the opened SOFTWARE key.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                        &wowTop) == ERROR_SUCCESS) {
        ::RegDeleteTreeW(wowTop, Wide(machineTop.substr(9)).c_str());
        ::RegCloseKey(wowTop);
    }
}

}  // namespace
}  // namespace vantorell::platform::win32
