/*
 * Tests IniFile: byte-for-byte round trips of parsed files in several encodings and line ends,
 * case-insensitive lookup of sections and keys, integer and boolean reading with defaults, writes
 * that change only their own lines, the line end and encoding chosen for new text, section
 * removal, and loading and saving through a sandboxed file system. A Windows-1250 table serves as
 * the ANSI code page in every test.
 */
#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "settings/TextEncoding.h"
#include "tests/support/LocalPlatform.h"

namespace vantorell {
namespace {

using test::Cp1250Table;

// Widens ASCII-only text to UTF-16 by pairing each byte with a zero byte, for example "A" gives
// "\0A" big-endian and "A\0" little-endian; other characters would not come out as UTF-16.
std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) {
        if (bigEndian) out.push_back('\0');
        out.push_back(c);
        if (!bigEndian) out.push_back('\0');
    }
    return out;
}

TEST(IniFile, UnchangedFilesAreWrittenBackByteForByte) {
    Cp1250Table cp;
    struct Case {
        std::string bytes;
        const char* section;  // a key that is written again with the value it holds
        const char* key;
    };
    // The big-endian case ends with a stray odd byte, which must survive the round trip too. In
    // the empty case Value finds nothing, so only the round trip is checked.
    const Case cases[] = {
        // Windows-1250, CR LF, odd blanks, a comment, a byte the code page does not define,
        // lines before the first section and no line end at the end.
        {"; ustawienia\r\nloose=1\r\n[Main]\r\n  Logging = yes \r\nNazwa=\xA3\xF3\x64\x9F\x81\r\n"
         "\r\n[Proxy]\r\nHaslo=\xB9\xEA",
         "main", "nazwa"},
        // UTF-8 with a byte-order mark and LF.
        {"\xEF\xBB\xBF[Main]\nProgramDirectory=C:\\Łódź\\\n\n[0]\nID=Lumidor\n", "Main",
         "ProgramDirectory"},
        // Mixed line ends are kept as they are.
        {"[a]\nx=1\r\ny=2\rz=3\r\n", "a", "y"},
        {"\xFF\xFE" + Utf16("[Main]\r\nIniVer=2\r\n", false), "Main", "IniVer"},
        {"\xFE\xFF" + Utf16("[Main]\r\nIniVer=2\r\n", true) + "\x01", "Main", "IniVer"},
        {"", "Main", "none"},
    };
    for (const Case& c : cases) {
        IniFile ini = IniFile::Parse(c.bytes, cp);
        EXPECT_EQ(ini.Serialize(cp), c.bytes);
        if (auto value = ini.Value(c.section, c.key)) {
            // Writing a key's own value again must leave every byte as parsed, down to the
            // spelling, blanks and line ends.
            ini.WriteString(c.section, c.key, *value);
            EXPECT_EQ(ini.Serialize(cp), c.bytes) << "the same value written again";
        }
    }
}

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    Cp1250Table cp;
    IniFile ini = IniFile::Parse(
        "Orphan=1\r\n[MAIN]\r\n;Logging=no\r\n  logging = NO "
        "\r\nLogging=yes\r\nNazwa=\xA3\xF3\x64\x9F\r\n"
        "[Modul A]\r\nID=Kadry\r\n[main]\r\nExtra=1\r\n[Proxy]\r\nEmpty=\r\n",
        cp);
    EXPECT_EQ(ini.Value("main", "LOGGING"), "NO");  // first line of the key; comment skipped
    EXPECT_EQ(ini.Value("Main", "Nazwa"), "Łódź");
    EXPECT_EQ(ini.Value("Main", "Extra"), "1");  // a repeated header continues the section
    EXPECT_EQ(ini.Value("Main", "Orphan"), std::nullopt);
    EXPECT_EQ(ini.Value("Proxy", "Empty"), "");
    EXPECT_EQ(ini.ReadString("Proxy", "Empty", "def"), "");
    EXPECT_EQ(ini.ReadString("Proxy", "Missing", "def"), "def");
    // Each section is listed once, in the spelling and order of its first header, so the later
    // [main] adds nothing.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"MAIN", "Modul A", "Proxy"}));
}

TEST(IniFile, NumbersAndBooleans) {
    Cp1250Table cp;
    struct Case {
        const char* value;
        int integer;   // read with default 7
        bool boolean;  // read with default true
    };
    // Hex is accepted, so "0x1F" gives 31. A fraction, a bare "0x", text, an empty value and a
    // number too large for int all give the default 7. Of these values, only "0" reads as false.
    const Case cases[] = {
        {"12", 12, true}, {"0x1F", 31, true}, {"0", 0, false},
        {"-3", -3, true}, {"true", 7, true},  {"", 7, true},
        {"1.5", 7, true}, {"0x", 7, true},    {"99999999999", 7, true},
    };
    for (const Case& c : cases) {
        IniFile ini = IniFile::Parse(std::string("[s]\r\nk=") + c.value + "\r\n", cp);
        EXPECT_EQ(ini.ReadInteger("s", "k", 7), c.integer) << c.value;
        EXPECT_EQ(ini.ReadBool("s", "k", true), c.boolean) << c.value;
    }
    IniFile ini = IniFile::Parse("[s]\r\nk=0\r\n", cp);
    EXPECT_FALSE(ini.ReadBool("s", "missing", false));
    EXPECT_TRUE(ini.ReadBool("s", "missing", true));
}

TEST(IniFile, WritesTouchOnlyTheirOwnLines) {
    Cp1250Table cp;
    IniFile ini = IniFile::Parse(
        "[Main]\nLOGGING = no\nDeleteFiles=yes\n\n[Proxy]\n  Port = 8080  \n;tail\n", cp);
    ini.WriteString("Main", "Logging", "yes");         // in place, key spelling kept
    ini.WriteString("proxy", "port", "3128");          // in place, blanks before the value kept
    ini.WriteString("Main", "IniVer", "2");            // appended before the blank line
    ini.WriteString("Proxy", "Adres", "proxy.local");  // after the comment, the section's last line
    ini.WriteString("0", "ID", "Lumidor");             // a new section at the end
    EXPECT_EQ(ini.Serialize(cp),
              "[Main]\nLOGGING = yes\nDeleteFiles=yes\nIniVer=2\n\n[Proxy]\n  Port = 3128\n"
              ";tail\nAdres=proxy.local\n[0]\nID=Lumidor\n");
}

TEST(IniFile, NewLinesFollowTheFileOrCrLf) {
    Cp1250Table cp;
    IniFile fresh;
    fresh.WriteString("Main", "Nazwa", "Żółw");
    // A file that was never parsed gets CR LF and text converted through the code page.
    EXPECT_EQ(fresh.Serialize(cp), "[Main]\r\nNazwa=\xAF\xF3\xB3w\r\n");  // new file: ANSI, CR LF

    IniFile noFinalEnd = IniFile::Parse("[Main]\r\nA=1", cp);
    noFinalEnd.WriteString("Main", "B", "2");
    // The missing line end after A=1 is added first, in the file's CR LF, so B=2 starts on its own
    // line.
    EXPECT_EQ(noFinalEnd.Serialize(cp), "[Main]\r\nA=1\r\nB=2\r\n");
}

TEST(IniFile, ChangedLinesKeepTheFilesEncoding) {
    Cp1250Table cp;
    IniFile utf8 = IniFile::Parse("\xEF\xBB\xBF[Main]\r\nA=x\r\n", cp);
    EXPECT_EQ(utf8.Encoding(), TextEncoding::Utf8);
    // In a UTF-8 file the new value is stored as UTF-8 and the byte-order mark is kept.
    utf8.WriteString("Main", "A", "ąę");
    EXPECT_EQ(utf8.Serialize(cp), "\xEF\xBB\xBF[Main]\r\nA=ąę\r\n");

    IniFile be = IniFile::Parse("\xFE\xFF" + Utf16("[Main]\nA=x\n", true), cp);
    // In a UTF-16 big-endian file the changed line is written in the same encoding, so parsing the
    // result reads the value back.
    be.WriteString("Main", "A", "ł");
    EXPECT_EQ(be.Serialize(cp),
              "\xFE\xFF" + Utf16("[Main]\nA=", true) + "\x01\x42" + Utf16("\n", true));
    EXPECT_EQ(IniFile::Parse(be.Serialize(cp), cp).Value("main", "a"), "ł");
}

TEST(IniFile, EraseSectionRemovesEveryHeaderWithItsLines) {
    Cp1250Table cp;
    IniFile ini =
        IniFile::Parse("[0]\r\nID=a\r\n\r\n[Main]\r\nX=1\r\n[0]\r\nID=b\r\n[1]\r\nID=c\r\n", cp);
    // Both [0] headers go, each with every line up to the next header, including the blank line
    // after ID=a; erasing a missing section changes nothing.
    ini.EraseSection("0");
    EXPECT_EQ(ini.Serialize(cp), "[Main]\r\nX=1\r\n[1]\r\nID=c\r\n");
    ini.EraseSection("missing");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Main", "1"}));
}

TEST(IniFile, LoadAndSaveThroughTheFileSystem) {
    test::SandboxFileSystem fs;
    Cp1250Table cp;
    // Loading a file that does not exist gives an empty IniFile rather than an error.
    IniFile missing = IniFile::Load(fs, "C:\\App\\Vantorell.ini", cp);
    EXPECT_TRUE(missing.Sections().empty());

    missing.WriteInteger("Main", "IniVer", 2);
    EXPECT_THROW(missing.Save(fs, "C:\\App\\Vantorell.ini", cp), std::runtime_error);  // no folder
    // Writing a file into C:\App lets the folder exist, after which the same Save succeeds.
    fs.WriteBytes("C:\\App\\keep.txt", "");
    missing.Save(fs, "C:\\App\\Vantorell.ini", cp);
    EXPECT_EQ(fs.ReadBytes("C:\\App\\Vantorell.ini"), "[Main]\r\nIniVer=2\r\n");
    EXPECT_EQ(IniFile::Load(fs, "C:\\App\\Vantorell.ini", cp).ReadInteger("Main", "IniVer", 1), 2);

    // A folder standing where the file should be makes Save throw as well.
    std::filesystem::create_directories(fs.Real("C:\\App\\Folder.ini"));
    EXPECT_THROW(missing.Save(fs, "C:\\App\\Folder.ini", cp), std::runtime_error);
}

}  // namespace
}  // namespace vantorell
