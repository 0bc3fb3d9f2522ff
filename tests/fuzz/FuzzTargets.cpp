#include "tests/fuzz/FuzzTargets.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/ModuleCatalogue.h"
#include "app/SelfUpdate.h"
#include "base/DateTime.h"
#include "base/Text.h"
#include "base/VersionInfo.h"
#include "engine/ChangeDetection.h"
#include "engine/ContentRecord.h"
#include "engine/ModuleIndex.h"
#include "engine/RunJournal.h"
#include "platform/crypto/Ed25519Verify.h"
#include "platform/posix/PosixPlatform.h"
#include "run/RunContext.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/TextEncoding.h"

namespace vantorell::fuzz {

namespace fs = std::filesystem;

namespace {

// A folder of this process for the targets that work on files; made once, removed at the end.
const fs::path& ScratchFolder() {
    struct Folder {
        fs::path path =
            fs::temp_directory_path() / ("vantorell-fuzz-" + std::to_string(::getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

platform::posix::IconvCodePage& CodePage() {
    static platform::posix::IconvCodePage codePage;
    return codePage;
}

// The data protection of the settings target, with a key made once, so that wrapped values
// are really opened (and their tags checked) rather than refused for want of a key.
platform::posix::AesDataProtection& Protection() {
    static platform::posix::AesDataProtection protection = [] {
        platform::posix::AesDataProtection made((ScratchFolder() / "key/secret.key").string());
        made.Wrap("hasło");
        return made;
    }();
    return protection;
}

// The bytes as an index, as LoadModuleIndex reads its copy, and what change detection and the
// download list make of the entries.
void IndexEntries(const std::string& text) {
    auto content = ParseModuleIndex(text);
    if (!content) return;
    RunContext run;
    run.Modules.Add("m", std::make_unique<TProg>());
    run.SelectModule(0);
    TProg& module = *run.CurrentModule;
    module.ImageStringList = std::move(content->Entries);
    for (std::size_t i = 0; i < module.ImageStringList.size(); ++i)
        SelectFile(run, static_cast<int>(i));
    BuildDownloadList(run);
}

}  // namespace

void FuzzModuleIndex(std::string_view bytes) {
    IndexEntries(std::string(bytes));
    IndexEntries(CodePage().FromAnsi(std::string(bytes)));
}

void FuzzModuleList(std::string_view bytes) {
    RunContext run;
    run.Modules.Add("Lumidor", std::make_unique<TProg>());
    const std::vector<std::string> lines = SplitLines(DecodeText(std::string(bytes), CodePage()));
    for (const auto& line : lines) ParseModuleListLine(line);
    try {
        MergeModuleList(run, lines);
    } catch (const std::runtime_error&) {
        // A path that is no plain server path refuses the list: a failure of the fetch.
        if (run.Modules.Count() != 1) throw std::logic_error("a refused list was merged");
    }
}

void FuzzVersionFile(std::string_view bytes) {
    const VersionInfo info = ReadVersionFile(std::string(bytes));
    IsNewerVersion(info.version, 1.90);
}

void FuzzSettingsFile(std::string_view bytes) {
    IniFile ini = IniFile::Parse(std::string(bytes), CodePage());
    RunContext run;
    run.sys.codePage = &CodePage();
    run.sys.protection = &Protection();
    ReadSettings(run.settings, ini, *run.sys.protection);
    for (const auto& section : ini.Sections()) {
        ini.ReadString(section, "ID", "");
        ini.ReadInteger(section, "Actualization", 0);
    }
    // Writing back must give a file that reads the same.
    const std::string written = ini.Serialize(CodePage());
    IniFile again = IniFile::Parse(written, CodePage());
    if (again.Sections() != ini.Sections())
        throw std::logic_error("sections changed on a round trip");
}

void FuzzTextAndDates(std::string_view bytes) {
    const std::string text(bytes);
    const std::string utf8 = DecodeText(text, CodePage());
    UpperCase(utf8);
    LowerCase(text);
    Trim(text);
    LeavesFolder(text);
    long long number = 0;
    ToInt64(text, number, true);
    std::u16string units(text.size() / 2, u'\0');
    std::memcpy(units.data(), text.data(), units.size() * 2);
    Utf16ToUtf8(units);
    for (TextEncoding encoding :
         {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE})
        EncodeAs(utf8, encoding, CodePage());

    // Date-times reach the program as texts (indexes, settings) and as file times and DOS
    // date-times; every DateTime it holds comes from one of those.
    for (const std::string& dateText : {text, text.substr(0, text.find('\n'))}) {
        if (auto date = ParseDateTime(dateText)) {
            FormatDateTime("yyyy-mm-dd hh:nn:ss", *date);
            FormatDateTime(text, *date);
            if (auto time = FromDosDateTime(ToDosDateTime(*date))) EncodeDateTime(*time);
            DecodeDateTime(*date);
        }
        if (auto date = ParseDate(dateText)) FormatDateTime("dd-mm-yyyy hh:nn", *date);
    }
    if (bytes.size() >= 4) {
        std::uint32_t dos = 0;
        std::memcpy(&dos, bytes.data(), sizeof dos);
        if (auto time = FromDosDateTime(dos)) FileTimeToDateTime(*time);
    }
}

void FuzzVersionResource(std::string_view bytes) {
    static platform::posix::PosixFileSystem disk;
    const fs::path file = ScratchFolder() / "program.exe";
    WriteBytes(file, bytes);
    GetVersionInfoString(disk, file.string(), "ProductVersion");
    GetVersionInfoString(disk, file.string(), "FileVersion");
}

void FuzzArchive(std::string_view bytes) {
    static platform::posix::ZipArchive zip;
    const fs::path archive = ScratchFolder() / "archive.zip";
    const fs::path folder = ScratchFolder() / "out";
    WriteBytes(archive, bytes);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    std::vector<std::string> extracted;
    const auto result = zip.ExtractAll(archive.string(), folder.string(), &extracted);
    // Whatever the archive says, nothing may land outside the folder.
    for (const auto& name : extracted) {
        const fs::path written = fs::weakly_canonical(folder / name);
        const std::string inside = fs::weakly_canonical(folder).string() + "/";
        if (written.string().rfind(inside, 0) != 0) throw std::logic_error("escaped: " + name);
    }
    (void)result;
    fs::remove_all(folder, ignored);
}

namespace {

// The program's folder of the journal target; nothing else of the environment is asked for.
class ScratchEnvironment : public platform::IEnvironment {
public:
    explicit ScratchEnvironment(std::string folder) : folder_(std::move(folder)) {}
    std::string GetVariable(const std::string&) override { return {}; }
    std::string ProgramFile() override { return folder_ + "Vantorell.exe"; }
    std::string ProgramFolder() override { return folder_; }

private:
    std::string folder_;
};

}  // namespace

void FuzzJournal(std::string_view bytes) {
    static platform::posix::PosixFileSystem disk;
    const fs::path root = ScratchFolder() / "journal";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const char* folder : {"program", "module/sub", "temp", "outside"})
        fs::create_directories(root / folder);
    // Partial copies in the module's folder and one beside it, outside every allowed folder.
    WriteBytes(root / "module/a.vantorell-new", "partial");
    WriteBytes(root / "module/sub/b.vantorell-new", "partial");
    WriteBytes(root / "outside/a.vantorell-new", "not the run's");
    WriteBytes(root / "temp/left.dat", "left by the run");
    // "@M" and "@T" in the bytes stand for the module's folder and the temporary folder, which
    // a journal names with their full paths, so that the corpus can reach them.
    const std::string module = (root / "module").string() + "/";
    const std::string temp = (root / "temp").string() + "/";
    WriteBytes(root / "program/Vantorell.journal",
               ReplaceAll(ReplaceAll(std::string(bytes), "@M", module), "@T", temp));

    ScratchEnvironment env((root / "program").string() + "/");
    RunContext run;
    run.sys.fs = &disk;
    run.sys.env = &env;
    run.settings.DeleteFiles = "no";  // no obsolete-file list is fetched
    run.TempDir = temp;
    run.Modules.Add("Lumidor", std::make_unique<TProg>()).ProgramDirectory = module;
    run.SelectModule(0);
    CompleteInterruptedRun(run);
    // Whatever the journal says, nothing outside the module's folder and the temporary folder
    // is touched.
    if (!fs::exists(root / "outside/a.vantorell-new"))
        throw std::logic_error("the journal led the clean-up outside the run's folders");
    fs::remove_all(root, ignored);
}

// The signature over the record is checked with the key of RFC 8032's first test vector (whose
// signature of the empty message is a seed), then the record is read as the program reads it.
void FuzzContentRecord(std::string_view bytes) {
    static const std::array<std::uint8_t, platform::crypto::kEd25519KeySize> key{
        0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
        0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
        0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
    std::array<std::uint8_t, platform::crypto::kEd25519SignatureSize> signature{};
    const std::size_t taken = std::min(bytes.size(), signature.size());
    std::memcpy(signature.data(), bytes.data(), taken);
    std::string_view record = bytes.substr(taken);
    std::string_view rest = record;
    const bool trusted = platform::crypto::VerifyEd25519(
        key, signature, [&rest](char* buffer, std::size_t size) -> std::optional<std::size_t> {
            const std::size_t n = std::min(size, rest.size());
            std::memcpy(buffer, rest.data(), n);
            rest.remove_prefix(n);
            return n;
        });
    // Only the empty message carries a signature that anyone holds.
    if (trusted && !record.empty()) throw std::logic_error("a forged record was trusted");
    const auto lines = ParseContentRecord(CodePage().FromAnsi(std::string(record)));
    if (!lines) return;
    for (const auto& [name, digest] : *lines) {
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos || digest.size() != 64 ||
            digest.find_first_not_of("0123456789abcdef") != std::string::npos)
            throw std::logic_error("a record line was read wrongly");
    }
}

const std::vector<FuzzTarget>& FuzzTargets() {
    static const std::vector<FuzzTarget> targets{
        {"index", FuzzModuleIndex},        {"module_list", FuzzModuleList},
        {"version_file", FuzzVersionFile}, {"settings", FuzzSettingsFile},
        {"text_dates", FuzzTextAndDates},  {"version_resource", FuzzVersionResource},
        {"archive", FuzzArchive},          {"journal", FuzzJournal},
        {"content_record", FuzzContentRecord},
    };
    return targets;
}

}  // namespace vantorell::fuzz
