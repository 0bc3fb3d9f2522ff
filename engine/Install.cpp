#include "engine/Install.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/DateTime.h"
#include "base/Sizes.h"
#include "engine/ContentRecord.h"
#include "engine/Download.h"
#include "engine/OwnFiles.h"
#include "engine/RunFolders.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

using platform::kAttrArchive;
using platform::kAttrDirectory;
using platform::kAttrReadOnly;

// The name up to and including its last "\", empty when it has none.
std::string FolderPart(const std::string& name) {
    std::size_t sep = name.rfind('\\');
    return sep == std::string::npos ? std::string() : name.substr(0, sep + 1);
}

// The size the index gives the unpacked file of element k (the download list holds the
// archive's size); 0 when the index does not name it.
std::int64_t UnpackedSize(const TProg& module, int k) {
    const TDane& element = module.FilesList.at(static_cast<std::size_t>(k));
    const auto named = [&](std::size_t i) {
        return i < module.ImageStringList.size() &&
               module.ImageStringList[i].Nazwa == element.Nazwa;
    };
    if (static_cast<std::size_t>(k) < module.Files.size()) {
        const auto i = static_cast<std::size_t>(module.Files[static_cast<std::size_t>(k)]);
        if (named(i)) return module.ImageStringList[i].Rozmiar;
    }
    for (std::size_t i = 0; i < module.ImageStringList.size(); ++i)
        if (named(i)) return module.ImageStringList[i].Rozmiar;
    return 0;
}

// An archive that unpacks to more than the index promises is damaged: its file may be no larger
// than the index says, and whatever else it holds (extracted, never installed) may take as much
// again, at least 1 MiB. So a few bytes in the index never fill the disk.
platform::ExtractLimits UnpackLimits(const TProg& module, int k) {
    constexpr std::uint64_t kExtraAtLeast = std::uint64_t{1} << 20;
    const auto size =
        static_cast<std::uint64_t>(std::max<std::int64_t>(UnpackedSize(module, k), 0));
    return {size, size + std::max(size, kExtraAtLeast)};
}

// Extracts element k's archive into its folder below ModuleTempDir; false on any failure.
bool Unpack(RunContext& run, int k, const std::string& tempFile) {
    const TDane& element = run.CurrentModule->FilesList.at(static_cast<std::size_t>(k));
    const std::string archive = tempFile + ".zip";
    try {
        auto result =
            run.sys.archive->ExtractAll(archive, run.ModuleTempDir + FolderPart(element.Nazwa),
                                        nullptr, UnpackLimits(*run.CurrentModule, k));
        if (result != platform::ExtractResult::Ok) return false;
    } catch (const std::exception&) {
        return false;
    }
    run.ProgressBytes = AddSize(AddSize(run.ProgressBytes, element.Rozmiar), element.Rozmiar);
    run.sys.fs->DeleteFile(archive);  // the module's temporary folder is cleared later anyway
    return true;
}

// Gives the new file the element's date as a DOS date-time (two-second steps). A file
// that is read-only now could not be opened for writing, so it keeps the time of the copy;
// the next run then sees it as newer than the index and leaves it alone. attributes are the
// file's own when the caller has just set them; otherwise they are asked for.
void SetIndexTime(RunContext& run, const std::string& path, DateTime data,
                  std::optional<std::uint32_t> attributes) {
    std::uint32_t dos = ToDosDateTime(data);
    if (dos == 0) return;
    auto time = FromDosDateTime(dos);
    if (!time) return;
    if (!attributes) attributes = run.sys.fs->GetAttributes(path);
    if (!attributes || (*attributes & kAttrReadOnly)) return;
    run.sys.fs->SetLastWriteTime(path, *time);
}

}  // namespace

std::int64_t LocalFileSize(RunContext& run, const std::string& path) {
    auto& fs = *run.sys.fs;
    auto found = fs.Stat(path);
    if (!found || !found->isFile) return 0;
    if (!fs.OpenRead(path))
        throw std::runtime_error("Nie można otworzyć pliku " + fs.NativePath(path));
    return static_cast<std::int64_t>(found->size);
}

void CopyFileBlocks(RunContext& run, const std::string& source, const std::string& destination,
                    const std::function<void(const std::string& partial)>& beforeReplace) {
    auto& fs = *run.sys.fs;
    const std::string partial = destination + kNewFileSuffix;
    std::int64_t copied = 0;
    try {
        // The gauge moves as the chunks arrive; a chunk is large, so the copy costs the window
        // nothing, and a person still sees a large file move on.
        fs.CopyContents(source, partial, [&](std::uint64_t bytes) {
            copied = SizeOf(bytes);
            run.view->SetGaugePosition(AddSize(run.ProgressBytes, copied) / 1024);
        });
        if (beforeReplace) beforeReplace(partial);
        if (!fs.ReplaceFile(partial, destination))
            throw std::runtime_error("Nie można zastąpić pliku " + fs.NativePath(destination));
    } catch (...) {
        fs.SetAttributes(partial, kAttrArchive);  // a read-only file could not be deleted
        fs.DeleteFile(partial);
        throw;
    }
    run.ProgressBytes = AddSize(run.ProgressBytes, copied);
}

namespace {

// Hands source over to destination by rename, through the same temporary name beside the
// destination as a copy, so the journal's clean-up and the "old or finished new file" rule
// are the same for both ways. False, with nothing changed, when the two are not on one volume.
bool MoveFileOver(RunContext& run, const std::string& source, std::int64_t size,
                  const std::string& destination,
                  const std::function<void(const std::string& partial)>& beforeReplace) {
    auto& fs = *run.sys.fs;
    const std::string partial = destination + kNewFileSuffix;
    if (!fs.MoveWithinVolume(source, partial)) return false;
    try {
        if (beforeReplace) beforeReplace(partial);
        if (!fs.ReplaceFile(partial, destination))
            throw std::runtime_error("Nie można zastąpić pliku " + fs.NativePath(destination));
    } catch (...) {
        // The download goes back where it was, as a failed copy would have left it.
        fs.SetAttributes(partial, kAttrArchive);
        if (!fs.MoveWithinVolume(partial, source)) fs.DeleteFile(partial);
        throw;
    }
    run.ProgressBytes = AddSize(run.ProgressBytes, size);
    run.view->SetGaugePosition(run.ProgressBytes / 1024);
    return true;
}

// The folders made for one file in the module's folder. Unless the file got there, they go
// again, innermost first, whatever ended its installation.
class FoldersForFile {
public:
    explicit FoldersForFile(platform::IFileSystem& fs) : fs_(fs) {}
    FoldersForFile(const FoldersForFile&) = delete;
    FoldersForFile& operator=(const FoldersForFile&) = delete;
    ~FoldersForFile() {
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
            fs_.RemoveDirectory(*folder);
    }
    void Keep() { made.clear(); }

    std::vector<std::string> made;

private:
    platform::IFileSystem& fs_;
};

}  // namespace

void InstallFile(RunContext& run, int k) {
    TProg& module = *run.CurrentModule;
    const TDane& element = module.FilesList.at(static_cast<std::size_t>(k));
    if (element.Date == FailureMarker()) return;

    auto& fs = *run.sys.fs;
    const std::string& name = element.Nazwa;
    // A module whose folder is the program's never replaces the updater or its settings.
    if (IsOwnFile(run, module.ProgramDirectory, name)) {
        run.ErrorLines.push_back(OwnFileSkippedLine(name));
        return;
    }
    const std::string tempFile = DownloadedFile(run, k);
    const std::string installed = module.ProgramDirectory + name;
    ConfineWritesToRunFolders(run);

    // What a damaged archive let out before it failed is not the file the index names: the
    // element counts as empty, whatever lies in the temporary folder.
    bool unpackFailed = false;
    if (element.PackedAsZip == 1 && !Unpack(run, k, tempFile)) {
        WriteError(run, "Błąd: Błąd rozpakowania pliku " + name + "!");
        run.UpdateAborted = true;
        unpackFailed = true;
    }

    // A file that the module's signed content record does not vouch for is a damaged download:
    // it is not installed, and the installed one keeps everything it had.
    if (!unpackFailed && fs.FileExists(tempFile) && !MatchesContentRecord(run, name, tempFile)) {
        WriteError(run, "Błąd: Plik " + name + " nie zgadza się z podpisanym zapisem zawartości!");
        run.UpdateAborted = true;
        fs.DeleteFile(tempFile);
        return;
    }

    // The new file takes the attributes of the one it replaces. Whatever could stand in the
    // way of replacing the old file is cleared first; a file with nothing to clear is left as
    // it is, so that it keeps them should the installation fail.
    std::uint32_t attributes = kAttrArchive;
    if (auto current = fs.GetAttributes(installed); current && !(*current & kAttrDirectory)) {
        attributes = *current;
        if ((attributes & ~std::uint32_t{kAttrArchive}) != 0) fs.SetAttributes(installed, 0);
    }

    try {
        std::int64_t size = unpackFailed ? 0 : LocalFileSize(run, tempFile);
        if (size > 0) {
            // The file's folders are made only now that it is here to be put in them: a run
            // that stops before leaves no empty folders in the product. One that cannot be made
            // has been reported, and the file is not installed.
            FoldersForFile folders(fs);
            if (!CreateDirTree(run, module.ProgramDirectory, name, &folders.made)) return;
            // The new file carries its attributes and date before it takes the installed
            // file's name: an end at any moment leaves either the old file or the finished new
            // one, never a new file with the date of the copy. A download on the same volume
            // is handed over by rename; elsewhere it is copied.
            auto finish = [&](const std::string& partial) {
                const bool set = fs.SetAttributes(partial, attributes);
                SetIndexTime(run, partial, element.Date,
                             set ? std::optional<std::uint32_t>(attributes) : std::nullopt);
            };
            if (!MoveFileOver(run, tempFile, size, installed, finish)) {
                CopyFileBlocks(run, tempFile, installed, finish);
                fs.DeleteFile(tempFile);
            }
            folders.Keep();
            run.ProgressBytes = AddSize(run.ProgressBytes, element.Rozmiar);
        } else if (element.Rozmiar > 0) {
            run.UpdateAborted = true;
            if (run.DebugMode)
                ShowDebugError(run, "Plik " + name + " po rozpakowaniu ma 0 bajtów!");
            else
                WriteError(run, "Błąd: Rozpakowany plik " + name + " ma 0 bajtów!");
        }
        // Size 0 on the server too: an empty file is never installed.
    } catch (const std::exception& failure) {
        if (run.DebugMode)
            ShowDebugError(run, std::string("Błąd 9: ") + failure.what());
        else
            WriteError(run, "Błąd: Błąd kopiowania pliku " + name + "!");
        run.UpdateAborted = true;
    }
}

}  // namespace vantorell
