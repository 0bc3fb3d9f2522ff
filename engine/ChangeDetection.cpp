#include "engine/ChangeDetection.h"

#include <cmath>

#include "base/Sizes.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// The installed file's date as detection sees it; -1 when there is no file or its date cannot
// be read or held as a DOS date (such a file is fetched, and gets a date it can hold).
DateTime LocalFileDate(const std::optional<platform::FileStat>& stat) {
    if (!stat || !stat->isFile || !stat->lastWrite) return -1;
    auto date = FileTimeToDateTime(*stat->lastWrite);
    return date ? *date : -1;
}

}  // namespace

bool IsNewer(DateTime indexDate, DateTime localDate) {
    long double difference =
        std::fabs(static_cast<long double>(indexDate) - static_cast<long double>(localDate));
    if (difference < 1.0L / 1440.0L) return false;
    return indexDate > localDate;
}

void SelectFile(RunContext& run, int entryNumber) {
    TProg& module = *run.CurrentModule;
    ++module.FilesCount;
    module.Files.resize(static_cast<std::size_t>(module.FilesCount));
    module.Files.back() = entryNumber;
    const TDane& entry = module.ImageStringList.at(static_cast<std::size_t>(entryNumber));
    module.FilesSize =
        AddSize(module.FilesSize, entry.PackedAsZip == 1 ? entry.PackedSize : entry.Rozmiar);
}

void DetectChangedFiles(RunContext& run) {
    TProg& module = *run.CurrentModule;
    // Existence and date in one query per entry, all looked up from the module's folder.
    run.sys.fs->StatEach(
        module.ProgramDirectory, module.ImageStringList.size(),
        [&module](std::size_t i) -> const std::string& { return module.ImageStringList[i].Nazwa; },
        [&run, &module](std::size_t i, const std::optional<platform::FileStat>& stat) {
            DateTime local = LocalFileDate(stat);
            if (local < 0 || IsNewer(module.ImageStringList[i].Date, local))
                SelectFile(run, static_cast<int>(i));
        });
}

void BuildDownloadList(RunContext& run) {
    TProg& module = *run.CurrentModule;
    for (int k = 0; k < module.FilesCount; ++k) {
        module.FilesList.resize(static_cast<std::size_t>(k) + 1);
        const TDane& entry = module.ImageStringList.at(
            static_cast<std::size_t>(module.Files.at(static_cast<std::size_t>(k))));
        TDane element;
        element.Nazwa = entry.Nazwa;
        if (entry.PackedAsZip == 0) {
            element.Rozmiar = entry.Rozmiar;
            element.Date = entry.Date;
        } else if (entry.PackedAsZip == 1) {
            element.Rozmiar = entry.PackedSize;
            element.Date = entry.Date;
            element.PackedAsZip = 1;
        }
        module.FilesList.back() = std::move(element);
    }
    module.FilesNumber = module.FilesCount;
}

}  // namespace vantorell
