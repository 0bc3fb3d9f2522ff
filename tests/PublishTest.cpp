// Runs the built vantorell-publish as a process and checks the server tree it makes byte by byte.
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "engine/ModuleIndex.h"
#include "platform/posix/PosixPlatform.h"
#include "tests/support/BuildPaths.h"
#include "transfer/Server.h"
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "platform/posix/Ed25519Signature.h"
#include "platform/posix/VersionMarker.h"
#include "platform/posix/ZipArchive.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TinyPe.h"
#include "transfer/Server.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(vantorell::test::kBinaryDir) + "/vantorell-publish";

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Wraps text in single quotes for the shell. A quote inside is closed, escaped and reopened, so
// it's becomes 'it'\''s'. Every other byte, including the blanks, semicolons and non-ASCII letters
// the tests use, passes through unchanged, because the shell interprets nothing inside single
// quotes.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Each argument is quoted on its own, so values such as "2.05 beta", "A;B" or a path with brackets
// reach the tool as exactly one argv entry each.
ToolRun RunTool(const std::vector<std::string>& args) {
    std::string command = ShellQuoted(kTool);
    for (const auto& arg : args) command += " " + ShellQuoted(arg);
    // Standard error goes into the same pipe, so the error messages the tests search for appear in
    // output alongside the normal messages.
    command += " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    char buffer[4096];
    // Reads until fread returns 0, at end of file or on error, so the whole output is collected
    // before pclose waits for the child to finish.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    // pclose returns a wait status. Only a normal exit yields its code; a child ended by a signal
    // leaves exitCode at -1, so comparisons with 0, 1 or 2 then fail.
    int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string ReadBytes(const fs::path& path) {
    return vantorell::test::ReadFile(path.string());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    vantorell::test::WriteFile(path.string(), bytes);
}

using vantorell::test::LocalSeconds;

// Sets access and modification time to the same second. The index dates in the tests come from
// these pinned times, not from when the file was written. ASSERT_EQ inside a void helper returns
// only from this helper, not from the calling test.
void SetModified(const fs::path& path, std::time_t time) {
    utimbuf times{time, time};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// Every entry below folder, relative, with the content of each file ("/" for folders).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    // Keys are paths relative to folder and values are full contents, so comparing two snapshots
    // with == checks every name and every byte. The tests use this to prove a refused run left the
    // tree untouched. The folder must exist, or the iterator throws.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        tree[name] = entry.is_directory() ? "/" : ReadBytes(entry.path());
    }
    return tree;
}

// Returns names in std::map order, which is byte order. That is why "Pomoc" and "Zrodla" come
// before "big.bin": uppercase ASCII sorts before lowercase.
std::vector<std::string> Names(const std::map<std::string, std::string>& tree) {
    std::vector<std::string> names;
    for (const auto& [name, content] : tree) names.push_back(name);
    return names;
}

// The start of a Linux program file that carries the version text as the program builds it in.
std::string CarryingVersion(const std::string& version) {
    // The NUL ends the version text after the marker. Concatenating two of these, as the release
    // test does, gives a file with two markers.
    return std::string("\x7F") + "ELF program bytes" + VANTORELL_VERSION_MARKER + version +
           std::string(1, '\0');
}

// method is the compression method from zip_stat. opsys and attributes are the external
// attributes. For Unix entries the file mode sits in the upper 16 bits of attributes, which is why
// the release test shifts by 16.
struct ZipEntry {
    std::string name;
    std::string content;
    std::uint16_t method = 0;
    std::uint8_t opsys = 0;
    std::uint32_t attributes = 0;
};

// Loads every entry into memory in the archive's stored order. zip_discard closes the archive
// without writing, which matches the read-only open. It throws when the file is not an archive or
// when any entry cannot be read in full.
std::vector<ZipEntry> ReadZip(const fs::path& path) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(path.c_str(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive) throw std::runtime_error("not a ZIP archive: " + path.string());
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(archive.get(), index, 0, &stat);
        // Content is sized to the uncompressed length up front so zip_fread can fill it in place.
        // opsys and attributes start at 0 and are filled by the next call.
        ZipEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
        zip_file_get_external_attributes(archive.get(), index, 0, &entry.opsys, &entry.attributes);
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
            zip_fopen_index(archive.get(), index, 0), &zip_fclose);
        // A short read counts as a failure, so a truncated entry throws instead of being compared
        // as partial content.
        if (!file || zip_fread(file.get(), entry.content.data(), stat.size) !=
                         static_cast<zip_int64_t>(stat.size))
            throw std::runtime_error("cannot read " + entry.name);
        entries.push_back(entry);
    }
    return entries;
}

// Each test gets a fresh scratch folder holding product_, the input tree the tool reads, and
// server_, the output tree it writes.
class PublishTest : public ::testing::Test {
protected:
    // Both folders must exist before any run, because tests take Snapshot(server_) even before
    // anything has been published there.
    void SetUp() override {
        fs::create_directories(product_);
        fs::create_directories(server_);
    }

    // name may contain "/" to place the file in a subfolder of the product.
    void MakeFile(const std::string& name, const std::string& content, std::time_t modified) {
        WriteBytes(product_ / name, content);
        SetModified(product_ / name, modified);
    }

    // Nested folders, Polish letters, blanks and brackets, a file packed by its name and one
    // packed by its size.
    void MakeSampleProduct() {
        // Sizes that matter later: "%PDF-" is 5 bytes, the dll is 700 and big.bin is 3000. With
        // --pack "*.dll" and --pack-over 2048, the dll is packed by its name, big.bin is packed by
        // its size (3000 > 2048), and the rest stay plain.
        MakeFile("Pomoc/Instrukcja obsługi (pełna).pdf", "%PDF-", LocalSeconds(2024, 3, 5, 14, 7, 9));
        MakeFile("Źródła/Żółw ęą.dll", std::string(700, 'z'), LocalSeconds(2024, 11, 30, 8, 0, 0));
        MakeFile("case.txt", "c", LocalSeconds(2023, 12, 31, 23, 59, 58));
        MakeFile("big.bin", std::string(3000, 'b'), LocalSeconds(2024, 7, 1, 0, 0, 1));
        MakeFile("readme.txt", "Czytaj", LocalSeconds(2024, 1, 2, 3, 4, 5));
    }

    // The title contains a non-ASCII letter so the index header tests the code-page conversion.
    // extra is appended last, after the fixed options.
    ToolRun PublishModule(const std::string& folder, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{
            "module", "--product", product_.string(), "--server",  server_.string(), "--folder",
            folder,   "--title",   "Lumidor Płace",   "--version", "2.05 beta"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    // Declaration order matters here. scratch_ is built first so base_ can take its path, then
    // product_ and server_ are derived from base_ in the order they appear.
    vantorell::test::ScratchFolder scratch_;
    fs::path base_ = scratch_.Path(), product_ = base_ / "product", server_ = base_ / "server";
};

// Windows-1250 bytes of the Polish letters used below.
const std::string kAnsi_l = "\xB3", kAnsi_o = "\xF3", kAnsi_Z_acute = "\x8F", kAnsi_Z_dot = "\xAF",
                  kAnsi_e = "\xEA", kAnsi_a = "\xB9";

// Publishes the sample product with an explicit number and date and checks every server file, the
// index bytes, and that the program's own reader and unpacker accept them.
TEST_F(PublishTest, ModuleTreeIndexAndPackedFiles) {
    MakeSampleProduct();
    ToolRun run = PublishModule("lumidor", {"--number", "7", "--date", "2024-12-19", "--pack",
                                            "*.dll", "--pack-over", "2048"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    fs::path module = server_ / "lumidor";
    auto tree = Snapshot(module);
    // The expected names show how the tool renames files for the server. For example, "Instrukcja
    // obsługi (pełna).pdf" becomes "Instrukcja_obslugi__pelna_.pdf", and packed files gain ".zip".
    // Three index files are added next to them.
    EXPECT_EQ(Names(tree),
              (std::vector<std::string>{"Pomoc", "Pomoc/Instrukcja_obslugi__pelna_.pdf", "Zrodla",
                                        "Zrodla/Zolw_ęa.dll.zip", "big.bin.zip", "case.txt",
                                        "index.kbx", "index.kbx-del", "index.kbx-sha256",
                                        "readme.txt"}));
    EXPECT_EQ(tree["Pomoc/Instrukcja_obslugi__pelna_.pdf"], "%PDF-");
    EXPECT_EQ(tree["case.txt"], "c");
    EXPECT_EQ(tree["readme.txt"], "Czytaj");
    // The +1 is the module folder itself, so the server root holds nothing but that folder.
    EXPECT_EQ(Names(Snapshot(server_)).size(), tree.size() + 1) << "nothing beside the module";

    // Packed files: one deflated entry under the bare index name, not the server name.
    auto dll = ReadZip(module / "Zrodla/Zolw_ęa.dll.zip");
    ASSERT_EQ(dll.size(), 1u);
    // The name inside the archive is the original product name with its letters, not the renamed
    // server file name.
    EXPECT_EQ(dll[0].name, "Żółw ęą.dll");
    EXPECT_EQ(dll[0].content, std::string(700, 'z'));
    EXPECT_EQ(dll[0].method, ZIP_CM_DEFLATE);
    // The program's unpacking puts it beside the archive under its index name.
    fs::path temp = base_ / "temp";
    fs::create_directories(temp / "Źródła");
    fs::copy_file(module / "Zrodla/Zolw_ęa.dll.zip", temp / "Źródła/Żółw ęą.dll.zip");
    ASSERT_EQ(vantorell::platform::posix::ZipArchive().ExtractAll(
                  (temp / "Źródła/Żółw ęą.dll.zip").string(), (temp / "Źródła").string()),
              vantorell::platform::ExtractResult::Ok);
    EXPECT_EQ(ReadBytes(temp / "Źródła/Żółw ęą.dll"), std::string(700, 'z'));
    auto big = ReadZip(module / "big.bin.zip");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].name, "big.bin");
    EXPECT_EQ(big[0].content, std::string(3000, 'b'));

    // Archive sizes depend on the compressor, so the expected index reads them from disk instead
    // of fixing them.
    std::string dllZipSize = std::to_string(fs::file_size(module / "Zrodla/Zolw_ęa.dll.zip"));
    std::string bigZipSize = std::to_string(fs::file_size(module / "big.bin.zip"));
    // Header is "title;version;number;date;". Each file line is
    // "path;date;size;packed;packedSize", with backslashes, CRLF endings and Windows-1250 text.
    // size is the original length, e.g. 3000 for big.bin, and plain files end in 0;0. The Źródła
    // line comes last because its first byte, 0x8F, sorts after ASCII.
    std::string expected =
        "Lumidor P" + kAnsi_l + "ace;2.05 beta;7;2024-12-19;\r\n" + "Pomoc\\Instrukcja obs" +
        kAnsi_l + "ugi (pe" + kAnsi_l + "na).pdf;2024-03-05 14:07:09;5;0;0\r\n" +
        "big.bin;2024-07-01 00:00:01;3000;1;" + bigZipSize + "\r\n" +
        "case.txt;2023-12-31 23:59:58;1;0;0\r\n" + "readme.txt;2024-01-02 03:04:05;6;0;0\r\n" +
        kAnsi_Z_acute + "r" + kAnsi_o + "d" + kAnsi_l + "a\\" + kAnsi_Z_dot + kAnsi_o + kAnsi_l +
        "w " + kAnsi_e + kAnsi_a + ".dll;2024-11-30 08:00:00;700;1;" + dllZipSize + "\r\n";
    EXPECT_EQ(tree["index.kbx"], expected);
    EXPECT_EQ(tree["index.kbx-del"], "") << "a first publication makes nothing obsolete";

    // The program's own reader takes the index as written.
    auto parsed = vantorell::ParseModuleIndex(
        vantorell::platform::posix::IconvCodePage().FromAnsi(tree["index.kbx"]));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->NazwaProgramu, "Lumidor Płace");
    ASSERT_EQ(parsed->Entries.size(), 5u);
    EXPECT_EQ(parsed->Entries[0].Nazwa, "Pomoc\\Instrukcja obsługi (pełna).pdf");
    EXPECT_EQ(vantorell::FormatDateTime("yyyy-mm-dd hh:nn:ss", parsed->Entries[0].Date),
              "2024-03-05 14:07:09");
    EXPECT_EQ(parsed->Entries[4].PackedAsZip, 1);
    EXPECT_EQ(std::to_string(parsed->Entries[4].PackedSize), dllZipSize);

    // The server files are readable by the web server, not private like the staging folder.
    struct stat info {};
    ASSERT_EQ(::stat(module.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IROTH, 0u);
}

// Without --number and --date the header carries number 1 and the local date of the run.
TEST_F(PublishTest, HeaderDefaultsToNumberOneAndToday) {
    MakeFile("a.txt", "a", LocalSeconds(2024, 1, 1, 12, 0, 0));
    // today is sampled before and after the run, so a run that crosses midnight still matches one
    // of the two dates.
    auto today = [] {
        std::time_t now = std::time(nullptr);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
        return std::string(text);
    };
    std::string before = today();
    ToolRun run = PublishModule("lumidor");
    std::string after = today();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string index = ReadBytes(server_ / "lumidor/index.kbx");
    // The header is everything before the first CRLF.
    std::string header = index.substr(0, index.find("\r\n"));
    EXPECT_TRUE(header == "Lumidor P" + kAnsi_l + "ace;2.05 beta;1;" + before + ";" ||
                header == "Lumidor P" + kAnsi_l + "ace;2.05 beta;1;" + after + ";")
        << header;
}

// Publishes twice, dropping files in between, and checks index.kbx-del. It then repeats the check
// against a fresh server, with --previous naming a copy of the first index.
TEST_F(PublishTest, SecondPublicationListsTheFilesThatAreGone) {
    MakeSampleProduct();
    ASSERT_EQ(PublishModule("lumidor").exitCode, 0);
    // This copy of the first index feeds --previous at the end of the test.
    fs::path firstIndex = base_ / "first-index.kbx";
    fs::copy_file(server_ / "lumidor/index.kbx", firstIndex);

    fs::remove(product_ / "readme.txt");
    fs::remove_all(product_ / "Pomoc");
    // Only the letter case changes: on Windows it is the same file, which must not be deleted.
    fs::rename(product_ / "case.txt", product_ / "Case.txt");
    ToolRun run = PublishModule("lumidor");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The list holds product paths in index form: backslashes, Windows-1250 and CRLF endings. It
    // names the removed pdf and readme.txt but not case.txt, whose renaming to Case.txt changed
    // only letter case.
    std::string expected =
        "Pomoc\\Instrukcja obs" + kAnsi_l + "ugi (pe" + kAnsi_l + "na).pdf\r\nreadme.txt\r\n";
    EXPECT_EQ(ReadBytes(server_ / "lumidor/index.kbx-del"), expected);
    auto names = Names(Snapshot(server_ / "lumidor"));
    // No ".zip" names appear because this run passes no --pack, so the dll is now stored plain.
    EXPECT_EQ(names, (std::vector<std::string>{"Case.txt", "Zrodla", "Zrodla/Zolw_ęa.dll",
                                               "big.bin", "index.kbx", "index.kbx-del",
                                               "index.kbx-sha256"}))
        << "the module's folder is replaced as a whole";
    EXPECT_EQ(Names(Snapshot(server_)).size(), names.size() + 1) << "no staging folder is left";

    // The previous index may also come from elsewhere, for a fresh server tree.
    fs::path otherServer = base_ / "other";
    fs::create_directories(otherServer);
    // otherServer holds no earlier module, so the obsolete list can come only from the index that
    // --previous names.
    run = RunTool({"module", "--product", product_.string(), "--server", otherServer.string(),
                   "--folder", "lumidor", "--title", "T", "--version", "2.06", "--previous",
                   firstIndex.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadBytes(otherServer / "lumidor/index.kbx-del"), expected);
}

// After one good publication, every case below must fail with the given exit code and message and
// leave the server snapshot byte for byte as it was.
TEST_F(PublishTest, BadInputIsRefusedAndLeavesTheTreeAsItWas) {
    MakeFile("a_b.txt", "x", LocalSeconds(2024, 1, 1, 12, 0, 0));
    ASSERT_EQ(PublishModule("lumidor").exitCode, 0);
    auto before = Snapshot(server_);

    struct Case {
        // A path under product_; a name with "/" creates a subfolder.
        std::string badFile;  // added to the product for this case only
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // good omits --title so each case can supply or leave out its own. with() puts "module" first
    // and appends the case's extra arguments.
    std::vector<std::string> good{"--product", product_.string(), "--server",  server_.string(),
                                  "--folder",  "lumidor",         "--version", "3"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"module"};
        args.insert(args.end(), good.begin(), good.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Exit code 1 marks rejected content and 2 marks command-line usage errors. "a b.txt" clashes
    // with a_b.txt once blanks become underscores, and "index.kbx" clashes with the generated
    // index. The long name is 253 characters, within a 255-byte name limit, but 257 with ".zip".
    // "given twice" arises because with() already passes --folder.
    const std::vector<Case> cases{
        {"bin/a;b.dll", with({"--title", "T"}), 1, "contains \";\""},
        {"docs/中文.txt", with({"--title", "T"}), 1, "Windows-1250"},
        {"a b.txt", with({"--title", "T"}), 1, "would both be stored on the server as a_b.txt"},
        {"index.kbx", with({"--title", "T"}), 1, "would both be stored on the server"},
        {"c:d.txt", with({"--title", "T"}), 1, "\":\""},
        // Fails only while the files are written: the server name is one ".zip" too long.
        {std::string(249, 'z') + ".dll", with({"--title", "T", "--pack", "*.dll"}), 1,
         "the ZIP archive cannot be written"},
        {"", with({"--title", "A;B"}), 1, "title \"A;B\" contains \";\""},
        {"", with({"--title", "T", "--date", "2024-02-30"}), 1, "is not a date"},
        {"", with({"--title", "T", "--bogus", "1"}), 2, "unknown option --bogus"},
        {"", with({}), 2, "option --title is required"},
        {"",
         {"module", "--product", (base_ / "missing").string(), "--server", server_.string(),
          "--folder", "lumidor", "--title", "T", "--version", "3"},
         1,
         "is not an existing folder"},
        {"", with({"--title", "T", "--folder", "Vantorell"}), 2, "given twice"},
        {"",
         {"module", "--product", product_.string(), "--server", server_.string(), "--folder",
          "Vantorell", "--title", "T", "--version", "3"},
         1,
         "the updater's own folder"},
        {"", {"frobnicate"}, 2, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badFile + " " + c.message);
        // The bad file exists only while its own case runs.
        if (!c.badFile.empty()) WriteBytes(product_ / c.badFile, "bad");
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(Snapshot(server_), before) << "the server tree changed";
        // Removes the first component of the bad path. For "bin/a;b.dll" that is the whole bin
        // folder, so the next case starts from the product with only a_b.txt.
        if (!c.badFile.empty()) fs::remove_all(product_ / fs::path(c.badFile).begin()->string());
    }
}

// Two modules are published from the same product so that both folders hold an index.kbx, which
// the modules command needs.
TEST_F(PublishTest, ModuleListsInBothForms) {
    MakeFile("Lumidor.exe", "MZ", LocalSeconds(2024, 1, 1, 12, 0, 0));
    ASSERT_EQ(PublishModule("lumidor").exitCode, 0);
    ASSERT_EQ(PublishModule("kadry").exitCode, 0);

    // Each --module is "title=folder:program path"; anything after the program, here ";2", is
    // passed through into the line.
    ToolRun run =
        RunTool({"modules", "--server", server_.string(), "--module", "Lumidor=lumidor:Lumidor.exe",
                 "--module", "Kadry i Płace=kadry:bin\\kadry.exe;2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Both lists keep command-line order, not sorted order. The .txt form uses paths with a
    // leading slash, and the .kbm form uses the same paths without it.
    EXPECT_EQ(ReadBytes(server_ / "Vantorell/ModulesList.txt"),
              "Lumidor;/lumidor/index.kbx;/lumidor/;Lumidor.exe\r\n"
              "Kadry i P" +
                  kAnsi_l + "ace;/kadry/index.kbx;/kadry/;bin\\kadry.exe;2\r\n");
    EXPECT_EQ(ReadBytes(server_ / "Vantorell/ModulesList.kbm"),
              "Lumidor;lumidor/index.kbx;lumidor/;Lumidor.exe\r\n"
              "Kadry i P" +
                  kAnsi_l + "ace;kadry/index.kbx;kadry/;bin\\kadry.exe;2\r\n");

    auto before = Snapshot(server_);
    // Every refused run also passes the valid first module, so the failure comes from the second.
    // "LUMIDOR" counts as a duplicate of "Lumidor" even though only letter case differs.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"Magazyn=magazyn:m.exe", "has no index"},
        {"LUMIDOR=kadry:k.exe", "given twice"},
        {"A;B=kadry:k.exe", "contains \";\""},
        {"Kadry=ka dry:k.exe", "must be one folder name"},
    };
    for (const auto& [module, message] : refused) {
        run = RunTool({"modules", "--server", server_.string(), "--module",
                       "Lumidor=lumidor:Lumidor.exe", "--module", module});
        EXPECT_EQ(run.exitCode, 1) << module;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_EQ(Snapshot(server_), before) << module;
    }
}

// Deleter type for unique_ptr, so a parsed key is freed on every return path.
struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Parses a PEM public key from memory and checks signature over data in one EVP_DigestVerify call.
// Ed25519 takes no separate digest, hence the null digest arguments. It throws if the key does not
// parse and returns false on any verification failure.
bool Verifies(const std::string& publicPem, const std::string& data, const std::string& signature) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, FreeKey> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) throw std::runtime_error("no public key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

// Creates a key pair, publishes a release and checks the package, its signatures and Update.ver.
// It then checks that bad keys, versions or programs leave the server unchanged.
TEST_F(PublishTest, ReleasePackageIsSignedAndAnnounced) {
    fs::path keys = base_ / "keys";
    ToolRun run = RunTool({"keygen", "--out", keys.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    struct stat info {};
    ASSERT_EQ(::stat((keys / "signing.pem").c_str(), &info), 0);
    // Only the owner may read or write the private key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string publicPem = ReadBytes(keys / "signing.pub.pem");
    // A second keygen into the same folder fails and must leave the earlier key pair as it was.
    run = RunTool({"keygen", "--out", keys.string()});
    EXPECT_EQ(run.exitCode, 1) << "an existing key is never replaced";
    EXPECT_EQ(ReadBytes(keys / "signing.pub.pem"), publicPem);

    // A Linux program that carries its version 1.91.
    std::string program = CarryingVersion("1.91");
    // Appending all 256 byte values, including NUL, checks that the package carries binary content
    // unchanged.
    for (int i = 0; i < 256; ++i) program += static_cast<char>(i);
    fs::path programFile = base_ / "Vantorell.exe";
    WriteBytes(programFile, program);
    // The input has no execute bits, so the 0111 check on the archive entry shows the tool sets
    // them itself.
    fs::permissions(programFile, static_cast<fs::perms>(0644));

    std::vector<std::string> release{"release",
                                     "--server",
                                     server_.string(),
                                     "--program",
                                     programFile.string(),
                                     "--key",
                                     (keys / "signing.pem").string()};
    // --log-all adds " LOG=ALL" after the package size on the second line of Update.ver.
    auto withLogAll = release;
    withLogAll.push_back("--log-all");
    run = RunTool(withLogAll);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    fs::path package = server_ / "Vantorell/Vantorell.zip";
    std::string size = std::to_string(fs::file_size(package));
    EXPECT_EQ(ReadBytes(server_ / "Vantorell/Update.ver"), "1.91\r\n" + size + " LOG=ALL\r\n");

    auto entries = ReadZip(package);
    // The archive holds the program under an underscore-prefixed name, then its signature. An
    // Ed25519 signature is always 64 bytes.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "_Vantorell.exe");
    EXPECT_EQ(entries[0].content, program);
    EXPECT_EQ(entries[0].opsys, ZIP_OPSYS_UNIX);
    EXPECT_EQ((entries[0].attributes >> 16) & 0111, 0111u) << "the copy stays runnable";
    EXPECT_EQ(entries[1].name, "_Vantorell.exe.sig");
    ASSERT_EQ(entries[1].content.size(), 64u);
    EXPECT_TRUE(Verifies(publicPem, program, entries[1].content));
    // One extra byte must make verification fail, which shows the signature covers the exact
    // program bytes.
    EXPECT_FALSE(Verifies(publicPem, program + "x", entries[1].content));
    // The program's own unpacking and signature check accept it.
    fs::path unpacked = base_ / "unpacked";
    fs::create_directories(unpacked);
    ASSERT_EQ(
        vantorell::platform::posix::ZipArchive().ExtractAll(package.string(), unpacked.string()),
        vantorell::platform::ExtractResult::Ok);
    // X_OK after extraction shows that the program's own unpacking restores the execute bits
    // stored in the archive.
    EXPECT_EQ(::access((unpacked / "_Vantorell.exe").c_str(), X_OK), 0);
    EXPECT_TRUE(vantorell::platform::posix::Ed25519Signature(publicPem).IsTrusted(
        (unpacked / "_Vantorell.exe").string()));
    // The whole package is signed beside it, and the program's check accepts that too.
    EXPECT_TRUE(Verifies(publicPem, ReadBytes(package),
                         ReadBytes(server_ / "Vantorell/Vantorell.zip.sig")));
    EXPECT_TRUE(
        vantorell::platform::posix::Ed25519Signature(publicPem).IsTrusted(package.string()));

    // The same version given is accepted.
    release.insert(release.end(), {"--version", "1.91"});
    run = RunTool(release);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadBytes(server_ / "Vantorell/Update.ver"),
              "1.91\r\n" + std::to_string(fs::file_size(package)) + "\r\n");

    // A key that is not an Ed25519 private key, a bad version or a missing program changes
    // nothing.
    auto before = Snapshot(server_);
    fs::path notAKey = base_ / "public.pem";
    WriteBytes(notAKey, publicPem);
    // A public key offered as the private key, a version written with a comma, and a missing
    // program are each refused with exit code 1.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"--program", programFile.string(), "--key", notAKey.string()},
         "is not a readable Ed25519 private key"},
        {{"--program", programFile.string(), "--version", "1,92", "--key",
          (keys / "signing.pem").string()},
         "is not a version"},
        {{"--program", (base_ / "none").string(), "--version", "1.92", "--key",
          (keys / "signing.pem").string()},
         "is not an existing file"},
    };
    for (const auto& [args, message] : refused) {
        // These refusals carry no --log-all, and the version appears only where each case adds it.
        std::vector<std::string> command{"release", "--server", server_.string()};
        command.insert(command.end(), args.begin(), args.end());
        run = RunTool(command);
        EXPECT_EQ(run.exitCode, 1) << message;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_EQ(Snapshot(server_), before) << message;
    }
}

// Checks which version Update.ver announces for Linux programs with a version marker and for
// Windows programs with a version resource, and when an explicit --version is refused.
TEST_F(PublishTest, ReleaseAnnouncesTheVersionTheProgramCarries) {
    fs::path keys = base_ / "keys";
    ASSERT_EQ(RunTool({"keygen", "--out", keys.string()}).exitCode, 0);
    // Builds a minimal Windows program whose version resource holds one string table with
    // ProductVersion set to the given text.
    auto windowsProgram = [](const std::string& productVersion) {
        vantorell::test::TinyPeOptions pe;
        pe.translation = std::make_pair(std::uint16_t{0x0415}, std::uint16_t{0x04E2});
        pe.tables = {{"041504e2", {{"ProductVersion", productVersion}}}};
        return vantorell::test::BuildTinyPe(pe);
    };
    const std::string built = std::string(vantorell::test::kBinaryDir) + "/Vantorell.exe";
    const std::string builtVersion = VANTORELL_VERSION_TEXT;
    struct Case {
        // An empty program uses the built program at built, without running it.
        std::string program;  // bytes of the program file; empty: the built program
        std::optional<std::string> version;
        std::string announced;  // empty: refused with message
        std::string message;
    };
    const std::vector<Case> cases{
        // The program this source builds carries its version, without running it.
        {"", std::nullopt, builtVersion, ""},
        {"", "0.5", "", "--version 0.5 differs from the version " + builtVersion},
        {windowsProgram("1.91"), std::nullopt, "1.91", ""},
        {windowsProgram("1.91"), "1.910", "1.910", ""},
        {windowsProgram("1.91"), "1.92", "", "differs from the version 1.91"},
        {windowsProgram("1.91.0.0"), std::nullopt, "", "carries the version \"1.91.0.0\""},
        {"MZ no version resource", std::nullopt, "", "carries no version"},
        {std::string("\x7F") + "ELF without a marker", "1.91", "", "carries no version"},
        {CarryingVersion("1.91") + CarryingVersion("1.92"), std::nullopt, "",
         "carries more than one version (1.91, 1.92)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("(none)") + " " + c.announced + c.message);
        fs::path program = built;
        if (!c.program.empty()) {
            program = base_ / "program.exe";
            WriteBytes(program, c.program);
        }
        // The updater folder is cleared before each case, so a refused case is judged by the
        // absence of both files, not by leftovers from the case before.
        fs::remove_all(server_ / "Vantorell");
        std::vector<std::string> args{"release",
                                      "--server",
                                      server_.string(),
                                      "--program",
                                      program.string(),
                                      "--key",
                                      (keys / "signing.pem").string()};
        if (c.version) args.insert(args.end(), {"--version", *c.version});
        ToolRun run = RunTool(args);
        if (c.announced.empty()) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
            EXPECT_FALSE(fs::exists(server_ / "Vantorell/Update.ver"));
            EXPECT_FALSE(fs::exists(server_ / "Vantorell/Vantorell.zip"));
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::string versionFile = ReadBytes(server_ / "Vantorell/Update.ver");
        // The announced version is the first line of Update.ver.
        EXPECT_EQ(versionFile.substr(0, versionFile.find("\r\n")), c.announced);
    }
}

// Publishes four times and checks that index.kbx-del accumulates every file dropped so far, loses
// a file that returns, and ignores a change of letter case.
TEST_F(PublishTest, ObsoleteListKeepsWhatEveryEarlierPublicationDropped) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        MakeFile(name, name, LocalSeconds(2024, 1, 1, 12, 0, 0));
    // Each call republishes the current product and returns the resulting obsolete list.
    auto publish = [&] {
        ToolRun run = PublishModule("lumidor");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return ReadBytes(server_ / "lumidor/index.kbx-del");
    };
    publish();
    fs::remove(product_ / "a.txt");
    EXPECT_EQ(publish(), "a.txt\r\n");
    // An installation that skipped the publication before still holds "a.txt".
    fs::remove(product_ / "b.txt");
    EXPECT_EQ(publish(), "a.txt\r\nb.txt\r\n");
    // The index and obsolete list after the second removal are saved so the --previous run at the
    // end can start from them.
    fs::path earlier = base_ / "earlier";
    fs::create_directories(earlier);
    fs::copy_file(server_ / "lumidor/index.kbx", earlier / "index.kbx");
    fs::copy_file(server_ / "lumidor/index.kbx-del", earlier / "index.kbx-del");
    // A file that comes back leaves the list; one whose letter case changes never enters it.
    MakeFile("a.txt", "a again", LocalSeconds(2024, 2, 1, 12, 0, 0));
    fs::rename(product_ / "c.txt", product_ / "C.txt");
    fs::remove(product_ / "d.txt");
    // The returned a.txt leaves the list, b.txt stays, d.txt is added, and C.txt never enters it
    // because only its case changed.
    EXPECT_EQ(publish(), "b.txt\r\nd.txt\r\n");

    // --previous reads the obsolete-file list beside the index it names.
    fs::path otherServer = base_ / "other";
    fs::create_directories(otherServer);
    ToolRun run = RunTool({"module", "--product", product_.string(), "--server",
                           otherServer.string(), "--folder", "lumidor", "--title", "T", "--version",
                           "3", "--previous", (earlier / "index.kbx").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadBytes(otherServer / "lumidor/index.kbx-del"), "b.txt\r\nd.txt\r\n");
}

// Lowercase hex, two characters per byte, so a 32-byte SHA-256 digest gives 64 characters. pair
// holds two digits and the terminating NUL.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The dates of the index, by name.
std::map<std::string, std::string> IndexDates(const std::string& index) {
    std::map<std::string, std::string> dates;
    for (std::size_t start = index.find("\r\n") + 2; start < index.size();) {
        std::size_t end = index.find("\r\n", start);
        std::string line = index.substr(start, end - start);
        std::size_t first = line.find(';'), second = line.find(';', first + 1);
        dates[line.substr(0, first)] = line.substr(first + 1, second - first - 1);
        start = end + 2;
    }
    return dates;
}

// Republishes files whose content changed while their date did not rise by more than a minute.
// Such a file is dated two minutes past the date it was published with, so 12:00:00 becomes
// 12:02:00, and a later rollback gives 12:04:00.
TEST_F(PublishTest, ChangedContentIsDatedPastThePublishedDate) {
    const std::time_t published = LocalSeconds(2024, 5, 10, 12, 0, 0);
    MakeFile("rebuilt.dll", "build 1", published);
    MakeFile("rolled back.txt", "version 2", published);
    MakeFile("touched.txt", "same", published);
    MakeFile("just newer.txt", "old", published);
    MakeFile("newer.txt", "old", published);
    ToolRun run = PublishModule("lumidor", {"--pack", "*.dll"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // index.kbx-sha256 pairs each product name with the SHA-256 of its original content, sorted by
    // name. For the packed dll that is "build 1", not the archive bytes.
    EXPECT_EQ(ReadBytes(server_ / "lumidor/index.kbx-sha256"),
              "just newer.txt;" + Sha256Hex("old") + "\r\nnewer.txt;" + Sha256Hex("old") +
                  "\r\nrebuilt.dll;" + Sha256Hex("build 1") + "\r\nrolled back.txt;" +
                  Sha256Hex("version 2") + "\r\ntouched.txt;" + Sha256Hex("same") + "\r\n");

    struct Case {
        std::string name;
        std::string content;
        std::time_t modified;
        std::string indexDate;
        bool redated;
    };
    // newer.txt moved 180 seconds, so its own date, 12:03:00, stands. just newer.txt moved only 30
    // seconds, so it is re-dated to 12:02:00 like the rebuild and the rollback.
    const std::vector<Case> cases{
        // A rebuild that kept the date, and a rollback to an older file.
        {"rebuilt.dll", "build 2", published, "2024-05-10 12:02:00", true},
        {"rolled back.txt", "version 1", LocalSeconds(2024, 4, 1, 8, 0, 0), "2024-05-10 12:02:00",
         true},
        // Newer, but by less than the updater's minute.
        {"just newer.txt", "new", published + 30, "2024-05-10 12:02:00", true},
        {"newer.txt", "new", published + 180, "2024-05-10 12:03:00", false},
        // The same content keeps its published date, whatever the file's date says.
        {"touched.txt", "same", published + 3600, "2024-05-10 12:00:00", false},
    };
    for (const auto& c : cases) MakeFile(c.name, c.content, c.modified);
    run = PublishModule("lumidor", {"--pack", "*.dll"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto dates = IndexDates(ReadBytes(server_ / "lumidor/index.kbx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dates[c.name], c.indexDate);
        EXPECT_EQ(run.output.find("re-dated, content changed but not its date: " + c.name) !=
                      std::string::npos,
                  c.redated)
            << run.output;
    }
    // The summary count matches the three cases marked redated.
    EXPECT_NE(run.output.find("3 re-dated"), std::string::npos) << run.output;
    EXPECT_EQ(ReadZip(server_ / "lumidor/rebuilt.dll.zip")[0].content, "build 2");

    // Published again unchanged: a re-dated file keeps the date it was published with.
    run = PublishModule("lumidor", {"--pack", "*.dll"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(IndexDates(ReadBytes(server_ / "lumidor/index.kbx")), dates);
    EXPECT_NE(run.output.find("0 re-dated"), std::string::npos) << run.output;

    // A second rollback goes past the re-dated date.
    MakeFile("rebuilt.dll", "build 1", published);
    run = PublishModule("lumidor", {"--pack", "*.dll"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(IndexDates(ReadBytes(server_ / "lumidor/index.kbx"))["rebuilt.dll"],
              "2024-05-10 12:04:00");
}

// A file that became empty and a new empty file make publication fail without changing the server.
// With --skip-empty both are left out and logged.
TEST_F(PublishTest, EmptyFilesAreRefusedUnlessLeftOut) {
    MakeFile("a.txt", "a", LocalSeconds(2024, 1, 1, 12, 0, 0));
    MakeFile("was full.txt", "full", LocalSeconds(2024, 1, 1, 12, 0, 0));
    ASSERT_EQ(PublishModule("lumidor").exitCode, 0);
    auto before = Snapshot(server_);

    MakeFile("was full.txt", "", LocalSeconds(2024, 2, 1, 12, 0, 0));
    MakeFile("Pusty/zero.dll", "", LocalSeconds(2024, 2, 1, 12, 0, 0));
    ToolRun run = PublishModule("lumidor");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Names appear in index form with a backslash, and the message points to --skip-empty.
    for (const char* name : {"was full.txt", "Pusty\\zero.dll", "--skip-empty"})
        EXPECT_NE(run.output.find(name), std::string::npos) << run.output;
    EXPECT_EQ(Snapshot(server_), before);

    run = PublishModule("lumidor", {"--skip-empty"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("left out, empty: Pusty\\zero.dll"), std::string::npos);
    EXPECT_NE(run.output.find("left out, empty: was full.txt"), std::string::npos);
    std::string index = ReadBytes(server_ / "lumidor/index.kbx");
    // Only a.txt remains in the index after the header line.
    EXPECT_EQ(index.substr(index.find("\r\n") + 2), "a.txt;2024-01-01 12:00:00;1;0;0\r\n");
    EXPECT_EQ(
        Names(Snapshot(server_ / "lumidor")),
        (std::vector<std::string>{"a.txt", "index.kbx", "index.kbx-del", "index.kbx-sha256"}));
    // The file is still the product's: installations keep their copy.
    EXPECT_EQ(ReadBytes(server_ / "lumidor/index.kbx-del"), "");
}

// scramble prints the stored form followed by a newline. Scrambling the stored form returns the
// original text, so the same command both scrambles and restores.
TEST(Publish, ScrambleIsItsOwnInverseAndStaysOneVisibleLine) {
    for (std::string text : {"ftpuser", "Hasło z blankiem; i =znakami!", "~~~~~~~~~~~~"}) {
        ToolRun scrambled = RunTool({"scramble", text});
        ASSERT_EQ(scrambled.exitCode, 0);
        ASSERT_FALSE(scrambled.output.empty());
        // Drops the trailing newline that the tool prints after the stored form.
        std::string stored = scrambled.output.substr(0, scrambled.output.size() - 1);
        EXPECT_EQ(vantorell::UnscrambleCredential(stored), text) << "what the program reads";
        EXPECT_NE(stored, text);
        // The stored form must be one line with no leading blank.
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(stored.front(), ' ');
        // The program reads the stored form back to the text.
        EXPECT_EQ(vantorell::UnscrambleCredential(stored), text);
        ToolRun restored = RunTool({"scramble", stored});
        EXPECT_EQ(restored.output, text + "\n");
    }
}

// --help must name every command with its first option. A run with no arguments exits with 2, the
// code used for usage errors.
TEST(Publish, HelpAndUsage) {
    ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"module --product", "modules --server", "release --server",
                                "keygen --out", "scramble TEXT"})
        EXPECT_NE(help.output.find(command), std::string::npos) << command;
    EXPECT_EQ(RunTool({}).exitCode, 2);
}

}  // namespace
