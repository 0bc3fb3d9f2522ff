#include "app/SelfUpdate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Guard.h"
#include "app/Startup.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "base/VersionInfo.h"
#include "engine/Cleanup.h"
#include "engine/Install.h"
#include "report/Report.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

using platform::IFileSystem;

constexpr const char* kCopyName = "_Vantorell.exe";
constexpr const char* kProgramName = "Vantorell.exe";

constexpr const char* kVersionConnectionError =
    "Błąd: Błąd połączenia z serwerem podczas pobierania informacji o wersji programu Vantorell!";
constexpr const char* kVersionError =
    "Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Vantorell!";
constexpr const char* kPackageConnectionError =
    "Błąd: Błąd połączenia z serwerem podczas pobierania programu Vantorell!";
constexpr const char* kPackageError =
    "Błąd: Nieokreślony błąd podczas pobierania programu Vantorell!";
constexpr const char* kUnsignedPackageWarning =
    "Ostrzeżenie: Pakiet nowej wersji programu Vantorell nie ma ważnego podpisu i został "
    "odrzucony!";
constexpr const char* kPackageVersionWarning =
    "Ostrzeżenie: Pakiet nowej wersji programu Vantorell zawiera program w wersji %CARRIED% "
    "zamiast %ANNOUNCED% i został odrzucony!";
constexpr const char* kDownloadStatus = "Pobieranie nowej wersji programu Vantorell...";
constexpr const char* kUnsafeFolderError =
    "Błąd: Nie można uruchomić nowej wersji programu Vantorell, ponieważ ścieżka katalogu "
    "programu zawiera niedozwolone znaki!";
constexpr const char* kDeleteWarning =
    "Ostrzeżenie: Nie udało się usunąć starej wersji programu Vantorell!";
constexpr const char* kCopyWarning =
    "Ostrzeżenie: Nie udało się zapisac nowej wersji programu Vantorell!";

// ---- version file ----------------------------------------------------------------------------

bool IsBlankOrControl(char c) {
    auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
}

// Skips blanks, tabs and line breaks, then takes the item up to the next blank or control
// character. pos is left just behind the item.
std::string_view NextItem(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsBlankOrControl(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !IsBlankOrControl(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

double ReadReal(std::string_view item) {
    if (!item.empty() && item.front() == '+') {
        item.remove_prefix(1);
        if (!item.empty() && item.front() == '-') return 0;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (ec != std::errc() || end != item.data() + item.size() || !std::isfinite(value)) return 0;
    return value;
}

// ---- transfers -------------------------------------------------------------------------------

// A file of the server's folder "Vantorell"; the connection ends with it.
FetchRequest ProgramFolderFile(const std::string& name, bool fresh = false) {
    return {"/Vantorell/" + name, "Vantorell/" + name, AfterFetch::Disconnect, fresh};
}

std::string FetchVersionFile(RunContext& run) {
    // It says which version is current: never a cached copy.
    return run.Server().Fetch(ProgramFolderFile("Update.ver", true), kSmallReplyLimit);
}

// The most a package may hold where "Update.ver" announces no size, or a larger one: a program
// with its libraries is a few megabytes.
constexpr std::int64_t kPackageLimit = std::int64_t{256} << 20;

// The most the package may hold: the size "Update.ver" announced, as module files are held to
// the size their index gives.
std::int64_t PackageLimit(const VersionInfo& published) {
    return published.size > 0 ? std::min(published.size, kPackageLimit) : kPackageLimit;
}

// Streams the package into file; a server that sends more than limit bytes is cut off there.
void FetchPackage(RunContext& run, const std::string& file, std::int64_t limit) {
    auto out = run.sys.fs->OpenWrite(file, false);
    if (!out) throw std::runtime_error("Nie można utworzyć pliku " + file);
    run.Server().Fetch(
        ProgramFolderFile("Vantorell.zip"),
        [&out](const char* data, std::size_t size) { out->Write(data, size); },
        static_cast<std::uint64_t>(limit));
    out->Close();
}

// ---- the version the package brings ---------------------------------------------------------

// A version as the program reads it: digits, optionally "." and more digits.
bool IsVersionText(const std::string& text) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digits = [](const std::string& part, std::size_t most) {
        return !part.empty() && part.size() <= most &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(whole, 9) && (dot == std::string::npos || digits(fraction, 6));
}

// The signature proves who made the program, not which version it is: an older program of the
// same maker, announced as newer, would be installed and fetched again on every start. The
// program file must carry the version "Update.ver" announced, and that must be newer than the
// running one.
bool CarriesAnnouncedVersion(RunContext& run, const std::string& program, double announced) {
    const std::string carried = CarriedProgramVersion(*run.sys.fs, program);
    if (IsVersionText(carried)) {
        const double version = ProgramVersionNumber(carried);
        if (!IsNewerVersion(version, announced) && !IsNewerVersion(announced, version) &&
            IsNewerVersion(version, run.ProgramVersionNumber))
            return true;
    }
    std::string text = kPackageVersionWarning;
    text.replace(text.find("%CARRIED%"), 9, IsVersionText(carried) ? carried : "nieznanej");
    text.replace(text.find("%ANNOUNCED%"), 11, Trim(FormatProgramVersion(announced)));
    WriteError(run, text);
    return false;
}

// ---- files -----------------------------------------------------------------------------------

// The folder of the running program, in the core's form (ending with "\").
std::string ProgramFolder(RunContext& run) {
    return FolderPath(run.sys.env->ProgramFolder());
}

std::string FileNameOf(const std::string& path) {
    std::size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool WriteFile(IFileSystem& fs, const std::string& path, const std::string& data) {
    try {
        platform::WriteWholeFile(fs, path, data);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The staging folder goes away on every way out of the self-update.
class StagingFolder {
public:
    StagingFolder(IFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {
        RemoveTree(fs_, path_);
    }
    ~StagingFolder() {
        try {
            RemoveTree(fs_, path_);
        } catch (...) {  // NOLINT: a destructor must not throw
        }
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    IFileSystem& fs_;
    std::string path_;
};

// Moves one staged file over the target. When the two folders lie on different file systems
// the file is first copied beside the target, so the target is still replaced in one step
// (a library in use keeps its old contents).
bool PlaceFile(IFileSystem& fs, const std::string& from, const std::string& to) {
    if (fs.ReplaceFile(from, to)) return true;
    const std::string side = to + kNewFileSuffix;
    if (fs.CopyFile(from, side) && fs.ReplaceFile(side, to)) return true;
    fs.DeleteFile(side);
    return false;
}

// Places every staged entry below from into to, creating folders; skip names top-level entries
// that are not placed here. False when some entry could not be placed.
bool PlaceTree(IFileSystem& fs, const std::string& from, const std::string& to,
               const std::vector<std::string>& skip) {
    auto entries = fs.ListDirectory(from);
    if (!entries) return false;
    bool ok = true;
    for (const auto& entry : *entries) {
        if (std::find(skip.begin(), skip.end(), entry.name) != skip.end()) continue;
        if (entry.isSymlink) {
            ok = false;
        } else if (entry.isDirectory) {
            const std::string target = to + entry.name;
            bool ready = fs.DirectoryExists(target) || fs.CreateDirectory(target);
            ok = ready && PlaceTree(fs, from + entry.name + "\\", target + "\\", {}) && ok;
        } else {
            ok = PlaceFile(fs, from + entry.name, to + entry.name) && ok;
        }
    }
    return ok;
}

// The command file is run by the platform's shell (/bin/sh on Linux). Inside its double
// quotes '"', '$', '`' and '\' still mean something to sh, and a control character would break
// the one line; such a folder is refused rather than quoted. Where "\" is the native separator
// it is an ordinary character of the path.
bool SafeInCommandFile(IFileSystem& fs, const std::string& nativePath) {
    const bool backslashSeparates = fs.NativePath("a/b") == "a\\b";
    return std::none_of(nativePath.begin(), nativePath.end(), [&](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == '"' || c == '$' || c == '`' ||
               (c == '\\' && !backslashSeparates);
    });
}

// A signature is a few dozen bytes; anything far larger is not one.
constexpr std::size_t kSignatureLimit = 64 * 1024;

// Streams the package's detached signature into file (at most kSignatureLimit bytes).
void FetchPackageSignature(RunContext& run, const std::string& file) {
    const std::string name = FileNameOf(file);
    auto out = run.sys.fs->OpenWrite(file, false);
    if (!out) throw std::runtime_error("Nie można utworzyć pliku " + file);
    std::size_t received = 0;
    run.Server().Fetch(ProgramFolderFile(name), [&](const char* data, std::size_t size) {
        received += size;
        if (received > kSignatureLimit)
            throw std::runtime_error("Podpis " + name + " jest zbyt duży");
        out->Write(data, size);
    });
    out->Close();
}

// The whole package must carry the signature of the trusted signer before anything of it is
// opened: a detached signature fetched from beside the package on the server. A package that
// fails is deleted and reported, and the run goes on with the running version.
bool PackageTrusted(RunContext& run, const std::string& package) {
    IFileSystem& fs = *run.sys.fs;
    const std::string signatureFile = run.sys.signature->DetachedSignatureFile(package);
    std::string reason;
    if (signatureFile.empty()) {
        reason = "Brak podpisu pakietu Vantorell.zip";
    } else if (auto failure = AttemptTransfer([&] { FetchPackageSignature(run, signatureFile); })) {
        if (failure->OfConnection()) FailRun(run, kPackageConnectionError, failure->message);
        reason = failure->message;
    } else if (!run.sys.signature->IsTrusted(package)) {
        reason = "Podpis pakietu Vantorell.zip jest nieprawidłowy";
    } else {
        return true;
    }
    fs.DeleteFile(package);
    if (!signatureFile.empty()) fs.DeleteFile(signatureFile);
    ShowDebugError(run, "Błąd 11: " + reason);
    WriteError(run, kUnsignedPackageWarning);
    return false;
}

}  // namespace

VersionInfo ReadVersionFile(const std::string& text) {
    VersionInfo info;
    std::string_view view = text;
    std::size_t pos = 0;
    info.version = ReadReal(NextItem(view, pos));
    std::string_view sizeItem = NextItem(view, pos);
    long long size = 0;
    if (ToInt64(std::string(sizeItem), size)) info.size = size;
    if (!sizeItem.empty()) {
        std::size_t end = view.find_first_of("\r\n", pos);
        std::string rest(view.substr(pos, end == std::string_view::npos ? end : end - pos));
        info.logAll = SameText(Trim(rest), "LOG=ALL");
    }
    return info;
}

bool IsNewerVersion(double published, double own) {
    return published > own && std::fabs(published - own) > 0.001;
}

bool RunningAsCopy(RunContext& run) {
    return SameText(FileNameOf(run.sys.env->ProgramFile()), kCopyName);
}

void SelfUpdate(RunContext& run) {
    IFileSystem& fs = *run.sys.fs;
    const std::string folder = ProgramFolder(run);

    std::string received;
    if (auto failure = AttemptTransfer([&] { received = FetchVersionFile(run); })) {
        if (failure->OfConnection()) FailRun(run, kVersionConnectionError, failure->message);
        if (!run.DebugMode) FailRun(run, kVersionError, failure->message);
        ShowDebugError(run, "Błąd 10: " + failure->message);
    }
    WriteFile(fs, run.TempDir + "Update.ver", received);
    const VersionInfo published = ReadVersionFile(received);
    run.LogAll = published.logAll;

    if (!IsNewerVersion(published.version, run.ProgramVersionNumber)) {
        if (run.SelfUpdateMode) {
            fs.CopyFile(run.sys.env->ProgramFile(), folder + kCopyName);
            throw ProgramEnd(kExitOk, "selfupdate: no newer version");
        }
        return;
    }

    run.view->SetStatus(kDownloadStatus);
    run.view->SetGaugeMax(std::max<std::int64_t>(0, published.size / 1024));
    run.view->ShowGauge(true);
    const std::string package = run.TempDir + "Vantorell.zip";
    auto failure = AttemptTransfer([&] { FetchPackage(run, package, PackageLimit(published)); });
    run.view->ShowGauge(false);
    run.view->SetGaugePosition(0);
    if (failure) {
        if (failure->OfConnection()) FailRun(run, kPackageConnectionError, failure->message);
        if (!run.DebugMode) FailRun(run, kPackageError, failure->message);
        ShowDebugError(run, "Błąd 11: " + failure->message);
        // A missing or partial package is never unpacked; the run goes on as it is.
        fs.DeleteFile(package);
        return;
    }
    if (!PackageTrusted(run, package)) return;

    // Nothing of the package reaches the program's folder before the copy in it is verified.
    StagingFolder staging(fs, run.TempDir + "selfupdate\\");
    if (!fs.CreateDirectory(staging.path())) return;
    if (run.sys.archive->ExtractAll(package, staging.path()) != platform::ExtractResult::Ok) {
        return;
    }
    const std::string stagedCopy = staging.path() + kCopyName;
    const bool carriesCopy = fs.FileExists(stagedCopy);
    if (carriesCopy && !run.sys.signature->IsTrusted(stagedCopy)) return;
    if (carriesCopy && !CarriesAnnouncedVersion(run, stagedCopy, published.version)) return;

    const std::string copy = folder + kCopyName;
    const std::string nativeCopy = fs.NativePath(copy);
    if (carriesCopy && !run.SelfUpdateMode && !SafeInCommandFile(fs, nativeCopy)) {
        WriteError(run, kUnsafeFolderError);
        return;
    }

    // The copy is placed on its own below; a detached signature has done its work.
    const std::string signatureFile =
        carriesCopy ? FileNameOf(run.sys.signature->DetachedSignatureFile(stagedCopy)) : "";
    const bool placed = PlaceTree(fs, staging.path(), folder, {kCopyName, signatureFile});
    // Without a copy of its own the package only brings files, and the running version goes
    // on. A copy is handed over only when this package brought it and all of it was placed:
    // an older copy left in the folder is never started in its place.
    if (!carriesCopy || !placed) return;
    // A replaced file would keep the permissions of the one it replaces; a leftover copy must
    // not hand its own to the new one.
    fs.DeleteFile(copy);
    if (!PlaceFile(fs, stagedCopy, copy)) return;
    fs.SetAttributes(
        copy, fs.GetAttributes(copy).value_or(platform::kAttrArchive) | platform::kAttrHidden);
    if (!fs.FileExists(copy)) return;

    if (run.SelfUpdateMode) throw ProgramEnd(kExitOk, "selfupdate: new copy placed");

    // One line: the copy in double quotes, "upd", and "task" when the run is unattended.
    const std::string text = run.sys.processes->CommandFileText(
        nativeCopy, run.InteractiveMode ? "upd" : "upd task");
    const std::string commandFile = run.TempDir + "Vantorell.cmd";
    // When the copy cannot be started the running version does the run instead of ending
    // without one.
    if (!WriteFile(fs, commandFile, text)) return;
    if (!run.sys.processes->StartCommandFile(commandFile)) return;
    throw ProgramEnd(kExitOk, "hand-over to the new copy");
}

void TakeOverProgramFile(RunContext& run, TakeOverVariant variant) {
    if (!RunningAsCopy(run)) return;
    IFileSystem& fs = *run.sys.fs;
    const std::string target = ProgramFolder(run) + kProgramName;
    const std::string side = target + kNewFileSuffix;

    if (variant == TakeOverVariant::Unattended || variant == TakeOverVariant::Comparison) {
        fs.SetAttributes(target, platform::kAttrArchive);
    }
    // The new program is written beside the old one and then takes its name in one step, so
    // an end at any moment leaves a program file that the scheduled job can start. The copy
    // would otherwise carry the hidden attribute of "_Vantorell.exe".
    const bool copied = fs.CopyFile(run.sys.env->ProgramFile(), side);
    if (copied) fs.SetAttributes(side, platform::kAttrArchive);
    const bool replaced = copied && fs.ReplaceFile(side, target);
    if (!replaced) fs.DeleteFile(side);
    // A target that could not be replaced is the old version that could not be removed.
    if (copied && !replaced && variant == TakeOverVariant::Unattended)
        WriteError(run, kDeleteWarning);
    if (!replaced && variant != TakeOverVariant::Exit) WriteError(run, kCopyWarning);
}

void StartupCleanup(RunContext& run) {
    try {
        const std::string running = FileNameOf(run.sys.env->ProgramFile());
        KillProcess(run, UpperCase(running) == "VANTORELL.EXE" ? kCopyName : kProgramName);
        const std::string copy = ProgramFolder(run) + kCopyName;
        if (running != kCopyName && run.sys.fs->FileExists(copy)) run.sys.fs->DeleteFile(copy);
    } catch (const std::exception&) {  // NOLINT: errors of the clean-up are ignored
    }
}

}  // namespace vantorell
