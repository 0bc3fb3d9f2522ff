#include "engine/Download.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Sizes.h"
#include "base/Text.h"
#include "engine/RunJournal.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// Index names never hold ";" (it separates the fields of the index), so a name ending in it
// can never be another entry's file in the temporary folder.
constexpr const char* kPartSuffix = ";part";

// The file a download streams into. Unless the download is committed, the file is closed and
// deleted when this goes out of scope, whatever ended the download.
class PartFile {
public:
    PartFile(platform::IFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (committed_) return;
        stream_.reset();
        if (opened_) fs_.DeleteFile(path_);
    }

    bool Open() {
        stream_ = fs_.OpenWrite(path_, false);
        opened_ = stream_ != nullptr;
        return opened_;
    }
    void Write(const char* data, std::size_t size) { stream_->Write(data, size); }
    void Close() {
        stream_->Close();
        stream_.reset();
    }
    void Commit() { committed_ = true; }
    bool opened() const { return opened_; }
    const std::string& path() const { return path_; }

private:
    platform::IFileSystem& fs_;
    std::string path_;
    std::unique_ptr<platform::IWriteStream> stream_;
    bool opened_ = false;
    bool committed_ = false;
};

// Streams the server file into localName; nullopt on success. The file must have exactly the
// size the index promised: a body cut off without notice, an error page sent as the file or a
// body that never ends is a failed transfer, and the transfer stops as soon as the body grows
// past that size.
std::optional<TransferFailure> Fetch(RunContext& run, const std::string& serverPath,
                                     const std::string& localName, std::int64_t size) {
    PartFile file(*run.sys.fs, localName + kPartSuffix);
    if (!file.Open())
        return TransferFailure{TransferErrorClass::Other,
                               "Nie można utworzyć pliku " + file.path()};
    std::int64_t received = 0;
    const DataSink sink = [&file, &received, size](const char* data, std::size_t count) {
        if (size < 0 || count > static_cast<std::uint64_t>(size - received))
            throw std::length_error("Plik na serwerze ma więcej niż " + std::to_string(size) +
                                    " bajtów");
        received += static_cast<std::int64_t>(count);
        file.Write(data, count);
    };
    // The files of a module come one after another over the same connection.
    if (auto failure = AttemptTransfer([&] {
            run.Server().Fetch({EncodeUrlPath(serverPath), serverPath}, sink);
            file.Close();
        }))
        return failure;
    if (received != size)
        return TransferFailure{
            TransferErrorClass::Other,
            "Pobrano " + std::to_string(received) + " bajtów zamiast " + std::to_string(size)};
    // Normally nothing is at the final name yet; a file left there by an earlier run is
    // replaced.
    if (!run.sys.fs->MoveWithinVolume(file.path(), localName) &&
        !run.sys.fs->ReplaceFile(file.path(), localName))
        return TransferFailure{TransferErrorClass::Other, "Nie można zapisać pliku " + localName};
    file.Commit();
    return std::nullopt;
}

// Files larger than this keep what arrived when their download breaks off, and a later run
// continues them where they stopped.
constexpr std::int64_t kResumableBytes = std::int64_t{1} << 20;

std::string DateText(DateTime date) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", date);
}

// The run can continue a partial download over its protocol: HTTP needs the validator that
// keeps the rest to the same version of the file.
bool Continuable(const RunContext& run, const PartialDownload& partial) {
    return !run.Server().OverHttp() || !partial.validator.empty();
}

void ForgetPartial(RunContext& run, const PartialDownload& partial) {
    run.sys.fs->DeleteFile(PartialFolder(run) + partial.file);
    JournalDropPartial(run, partial.module, partial.name);
}

// A name in the partial folder that neither the journal nor the disk has yet.
std::string NewPartialName(RunContext& run, const std::vector<PartialDownload>& partials) {
    for (int n = 1;; ++n) {
        const std::string name = std::to_string(n) + ".part";
        const bool recorded = std::any_of(partials.begin(), partials.end(),
                                          [&](const PartialDownload& p) { return p.file == name; });
        if (!recorded && !run.sys.fs->EntryExists(PartialFolder(run) + name)) return name;
    }
}

// A large file kept in the partial folder while it arrives: a partial download of the same
// index entry is continued (a range request), and one that breaks off stays for the next run
// (recorded in the journal once the reply's headers name the file's version). The finished file
// must have exactly the entry's size before it moves to localName.
class ResumableDownload {
public:
    ResumableDownload(RunContext& run, const TDane& element, std::string localName)
        : run_(run),
          fs_(*run.sys.fs),
          size_(element.Rozmiar),
          localName_(std::move(localName)),
          partial_{run.Modules.NameAt(run.ModuleIndex), element.Nazwa, DateText(element.Date),
                   element.Rozmiar, {}, {}} {}
    ResumableDownload(const ResumableDownload&) = delete;
    ResumableDownload& operator=(const ResumableDownload&) = delete;
    ~ResumableDownload() { run_.ProgressBytes -= shown_; }

    // False when the partial folder cannot be made: the file then comes as any other.
    bool HasFolder() {
        const std::string folder = PartialFolder(run_);
        return fs_.DirectoryExists(folder) ||
               fs_.CreateDirectory(folder.substr(0, folder.size() - 1));
    }

    // Finds the partial download to continue, or names a new one, and opens its file.
    std::optional<TransferFailure> Open() {
        const std::string folder = PartialFolder(run_);
        const std::vector<PartialDownload> partials = JournalPartials(run_);
        for (const auto& p : partials) {
            if (!SameText(p.module, partial_.module) || p.name != partial_.name) continue;
            const auto stat = fs_.Stat(folder + p.file);
            if (p.date == partial_.date && p.size == size_ && Continuable(run_, p) && stat &&
                stat->isFile && stat->size > 0 && static_cast<std::int64_t>(stat->size) < size_) {
                partial_ = p;
                have_ = static_cast<std::int64_t>(stat->size);
            } else {
                ForgetPartial(run_, p);  // another version of the file, or nothing to go on with
            }
            break;
        }
        if (have_ == 0) partial_.file = NewPartialName(run_, partials);
        path_ = folder + partial_.file;
        stream_ = fs_.OpenWrite(path_, have_ > 0);
        if (!stream_) {
            ForgetPartial(run_, partial_);
            return TransferFailure{TransferErrorClass::Other, "Nie można utworzyć pliku " + path_};
        }
        received_ = have_;
        // The gauge counts the bytes here as fetched while the rest arrives.
        shown_ = have_;
        run_.ProgressBytes = AddSize(run_.ProgressBytes, shown_);
        return std::nullopt;
    }

    // What the request asks for: the rest of the file after the bytes already here.
    ResumeFrom From() const {
        return ResumeFrom{static_cast<std::uint64_t>(have_), partial_.validator};
    }
    bool Continues() const { return have_ > 0; }

    ReplyStartHandler Start() {
        return [this](const ReplyStart& reply) {
            started_ = true;
            if (static_cast<std::int64_t>(reply.offset) != have_) {
                // The whole file after all: the server has another version, or sends no ranges.
                stream_->Close();
                stream_ = fs_.OpenWrite(path_, false);
                if (!stream_) throw std::runtime_error("Nie można utworzyć pliku " + path_);
                received_ = 0;
                run_.ProgressBytes -= shown_;
                shown_ = 0;
            }
            partial_.validator = reply.validator;
            // Recorded before the body comes, so that a run killed in the middle leaves it too.
            if (Continuable(run_, partial_))
                JournalKeepPartial(run_, partial_);
            else
                JournalDropPartial(run_, partial_.module, partial_.name);
        };
    }

    DataSink Sink() {
        return [this](const char* data, std::size_t count) {
            if (count > static_cast<std::uint64_t>(size_ - received_)) {
                sinkFailed_ = true;
                throw std::length_error("Plik na serwerze ma więcej niż " + std::to_string(size_) +
                                        " bajtów");
            }
            try {
                stream_->Write(data, count);
            } catch (...) {
                sinkFailed_ = true;
                throw;
            }
            received_ += static_cast<std::int64_t>(count);
        };
    }

    // After the transfer (failure: how it failed): the file checked and moved to localName, or
    // what arrived kept for the next run or dropped.
    std::optional<TransferFailure> Finish(std::optional<TransferFailure> failure) {
        if (!failure)
            failure = AttemptTransfer([&] { stream_->Close(); });
        run_.ProgressBytes -= shown_;
        shown_ = 0;
        stream_.reset();

        const auto onDisk = fs_.FileSize(path_);
        if (!failure &&
            (received_ != size_ || !onDisk || static_cast<std::int64_t>(*onDisk) != size_))
            failure = TransferFailure{TransferErrorClass::Other,
                                      "Pobrano " + std::to_string(received_) + " bajtów zamiast " +
                                          std::to_string(size_)};
        if (failure) {
            // What arrived stays for the next run only when this transfer added to it and
            // nothing of it is in doubt; a continuation the server refused starts over next time.
            const bool keep = started_ && !sinkFailed_ && received_ > 0 && received_ < size_ &&
                              Continuable(run_, partial_);
            if (!keep) ForgetPartial(run_, partial_);
            return failure;
        }
        if (!fs_.MoveWithinVolume(path_, localName_) && !fs_.ReplaceFile(path_, localName_)) {
            ForgetPartial(run_, partial_);
            return TransferFailure{TransferErrorClass::Other,
                                   "Nie można zapisać pliku " + localName_};
        }
        JournalDropPartial(run_, partial_.module, partial_.name);
        return std::nullopt;
    }

private:
    RunContext& run_;
    platform::IFileSystem& fs_;
    const std::int64_t size_;
    const std::string localName_;
    PartialDownload partial_;
    std::string path_;
    std::unique_ptr<platform::IWriteStream> stream_;
    std::int64_t have_ = 0;      // the bytes there before this transfer
    std::int64_t received_ = 0;  // the bytes in the file
    std::int64_t shown_ = 0;     // counted on the gauge ahead of their settling
    bool started_ = false;
    bool sinkFailed_ = false;
};

std::optional<TransferFailure> FetchResumable(RunContext& run, const TDane& element,
                                              const std::string& serverPath,
                                              const std::string& localName) {
    ResumableDownload download(run, element, localName);
    if (!download.HasFolder()) return Fetch(run, serverPath, localName, element.Rozmiar);
    if (auto failure = download.Open()) return failure;
    auto failure = AttemptTransfer([&] {
        run.Server().FetchFrom({EncodeUrlPath(serverPath), serverPath}, download.From(),
                               download.Start(), download.Sink());
    });
    return download.Finish(std::move(failure));
}

std::string Extension(const std::string& name) {
    std::size_t p = name.find_last_of(".\\/:");
    if (p == std::string::npos || name[p] != '.') return {};
    return name.substr(p);
}

DownloadOutcome HandleFailure(RunContext& run, TDane& element, const TransferFailure& failure) {
    const bool packed = element.PackedAsZip == 1;
    const std::string& protocol = run.settings.UpdateProtocol;
    const std::string& text = failure.message;
    const std::string& name = element.Nazwa;
    if (failure.errorClass != TransferErrorClass::CouldNotBind)
        run.DownloadFailure = text + " (plik " + name + (packed ? ".zip" : "") + ")";

    switch (failure.errorClass) {
        case TransferErrorClass::CouldNotBind: {
            ShowDebugError(run, (packed ? "Błąd 8: " : "Błąd 6: ") + text);
            if (run.InteractiveMode) {
                const std::string question =
                    (packed ? "Błąd " + text : "Błąd " + protocol + " " + text) + " na pliku " +
                    name + "!" + "\r\n" + "Czy chcesz przerwać instalację?";
                if (run.view->ShowMessage(question, MsgIcon::Error, MsgButtons::YesNo) ==
                    MsgResult::Yes) {
                    run.UpdateAborted = true;
                    return DownloadOutcome::UpdateStopped;
                }
                element.Date = FailureMarker();
                if (!packed)
                    run.ErrorLines.push_back("Błąd " + protocol + " " + text + " na pliku " + name +
                                             "!");
                run.FinishedWithErrors = true;
                run.ProgressBytes = AddSize(run.ProgressBytes, element.Rozmiar);
                return DownloadOutcome::Failed;
            }
            element.Date = FailureMarker();
            const std::string shownName = name + (packed ? ".zip" : "");
            const std::string extension = UpperCase(Extension(name));
            if (extension == ".EXE" || extension == ".DLL") {
                run.ErrorLines.push_back("Błąd " + protocol + " " + text + " na pliku " +
                                         shownName + "!");
                run.UpdateAborted = true;
                run.FinishedWithErrors = true;
                return DownloadOutcome::UpdateStopped;
            }
            run.ErrorLines.push_back("Ostrzeżenie " + protocol + " " + text + " na pliku " +
                                     shownName + "!");
            return DownloadOutcome::Failed;
        }
        case TransferErrorClass::SocketHandle:
            if (run.DebugMode) {
                ShowDebugError(run, (packed ? "Błąd 7: " : "Błąd 5: ") + text);
                // Counted as done: the installation then finds no file.
                run.ProgressBytes = AddSize(run.ProgressBytes, element.Rozmiar);
                return DownloadOutcome::Failed;
            }
            if (!packed || run.InteractiveMode)
                WriteError(run, "Błąd: Błąd połączenia z serwerem!");
            run.UpdateAborted = true;
            return DownloadOutcome::UpdateStopped;
        case TransferErrorClass::Other:
            run.UpdateAborted = true;
            return DownloadOutcome::UpdateStopped;
    }
    return DownloadOutcome::UpdateStopped;
}

bool Resumable(const RunContext& run, const TDane& element) {
    return element.Rozmiar > kResumableBytes && !run.TempDir.empty();
}

// The server path of an element, packed ones with ".zip".
std::string ServerPathOf(const TProg& module, const TDane& element) {
    const std::string zip = element.PackedAsZip == 1 ? ".zip" : "";
    return LinDir(module.SourceDirectory) + LinDir(RemoteFileName(element.Nazwa) + zip);
}

// An outcome stopped the update: the batch ends, its running transfers with it.
struct StopDownloads {};

// A file of a batch on its way into the temporary folder; its part file is opened with the
// first bytes, so that only the running transfers hold files open.
struct Arrival {
    std::string localName;
    std::int64_t size = 0;
    std::unique_ptr<PartFile> file;
    // A large file: it arrives in the partial folder, where a break leaves it for the next run.
    std::unique_ptr<ResumableDownload> resumable;
    // A large file whose partial download goes on: it comes alone, by a range request, after
    // the batch.
    bool alone = false;
    std::int64_t received = 0;
    bool done = false;
    std::optional<TransferFailure> failure;
};

// The transfer of the arrival went through: its file gets its final name if it has exactly the
// promised size, as Fetch does it.
std::optional<TransferFailure> Commit(RunContext& run, Arrival& arrival) {
    PartFile& file = *arrival.file;
    if (!file.opened() && !file.Open())
        return TransferFailure{TransferErrorClass::Other,
                               "Nie można utworzyć pliku " + file.path()};
    if (auto failure = AttemptTransfer([&] { file.Close(); })) return failure;
    if (arrival.received != arrival.size)
        return TransferFailure{TransferErrorClass::Other,
                               "Pobrano " + std::to_string(arrival.received) + " bajtów zamiast " +
                                   std::to_string(arrival.size)};
    if (!run.sys.fs->MoveWithinVolume(file.path(), arrival.localName) &&
        !run.sys.fs->ReplaceFile(file.path(), arrival.localName))
        return TransferFailure{TransferErrorClass::Other,
                               "Nie można zapisać pliku " + arrival.localName};
    file.Commit();
    return std::nullopt;
}

// Elements first to end of the current module, fetched up to parallel at a time; their outcomes
// are settled in index order, as DownloadFile's would be. A large file continuing a partial
// download comes alone after the others (a range request); until it is settled the ones after it
// wait to be settled too.
bool DownloadBatch(RunContext& run, int first, int end, std::size_t parallel,
                   const std::function<void(int)>& waiting,
                   const std::function<bool(int, DownloadOutcome)>& settled) {
    TProg& module = *run.CurrentModule;
    // A folder that cannot be made stops the update at its element; the files before it are
    // fetched first, as one at a time they would be.
    int last = end;
    for (int k = first; k < end && last == end; ++k) {
        const TDane& element = module.FilesList[static_cast<std::size_t>(k)];
        if (element.PackedAsZip == 1 && !CreateDirTree(run, run.ModuleTempDir, element.Nazwa))
            last = k;
    }

    std::vector<Arrival> arrivals(static_cast<std::size_t>(last - first));
    std::vector<FetchRequest> requests;
    std::vector<DataSink> sinks;
    std::vector<ReplyStartHandler> starts;
    std::vector<std::size_t> arrivalOf;  // the arrival of each request
    for (int k = first; k < last; ++k) {
        const TDane& element = module.FilesList[static_cast<std::size_t>(k)];
        Arrival& arrival = arrivals[static_cast<std::size_t>(k - first)];
        arrival.localName = DownloadedFile(run, k) + (element.PackedAsZip == 1 ? ".zip" : "");
        arrival.size = element.Rozmiar;
        const std::string serverPath = ServerPathOf(module, element);
        if (Resumable(run, element)) {
            auto download = std::make_unique<ResumableDownload>(run, element, arrival.localName);
            if (download->HasFolder()) {
                if (auto failure = download->Open()) {
                    arrival.done = true;
                    arrival.failure = std::move(failure);
                    continue;
                }
                if (download->Continues()) {
                    arrival.alone = true;  // reopened when its turn comes
                    continue;
                }
                requests.push_back({EncodeUrlPath(serverPath), serverPath});
                sinks.push_back(download->Sink());
                starts.push_back(download->Start());
                arrivalOf.push_back(static_cast<std::size_t>(k - first));
                arrival.resumable = std::move(download);
                continue;
            }
        }
        arrival.file = std::make_unique<PartFile>(*run.sys.fs, arrival.localName + kPartSuffix);
        requests.push_back({EncodeUrlPath(serverPath), serverPath});
        starts.emplace_back();
        arrivalOf.push_back(static_cast<std::size_t>(k - first));
        sinks.push_back([&arrival](const char* data, std::size_t count) {
            if (arrival.size < 0 ||
                count > static_cast<std::uint64_t>(arrival.size - arrival.received))
                throw std::length_error("Plik na serwerze ma więcej niż " +
                                        std::to_string(arrival.size) + " bajtów");
            if (!arrival.file->opened() && !arrival.file->Open())
                throw std::runtime_error("Nie można utworzyć pliku " + arrival.file->path());
            arrival.received += static_cast<std::int64_t>(count);
            arrival.file->Write(data, count);
        });
    }

    int next = first;
    auto arrivalAt = [&](int k) -> Arrival& { return arrivals[static_cast<std::size_t>(k - first)]; };
    // Settles what has arrived in index order; with alone, also fetches the large files that
    // come alone when their turn comes.
    auto settle = [&](bool alone) {
        while (next < last) {
            Arrival& arrival = arrivalAt(next);
            DownloadOutcome outcome;
            if (arrival.done) {
                TDane& element = module.FilesList[static_cast<std::size_t>(next)];
                outcome = arrival.failure ? HandleFailure(run, element, *arrival.failure)
                                          : DownloadOutcome::Fetched;
            } else if (arrival.alone && alone) {
                outcome = DownloadFile(run, next);
            } else {
                return;
            }
            if (!settled(next, outcome)) throw StopDownloads{};
            ++next;
            if (next < last && !arrivalAt(next).done) waiting(next);
        }
    };
    const BatchFinished finished = [&](std::size_t i, const TransferError* error) {
        Arrival& arrival = arrivals[arrivalOf[i]];
        arrival.done = true;
        std::optional<TransferFailure> failure;
        if (error) failure = TransferFailure{error->errorClass(), error->what()};
        if (arrival.resumable) {
            arrival.failure = arrival.resumable->Finish(std::move(failure));
            arrival.resumable.reset();
        } else {
            arrival.failure = failure ? std::move(failure) : Commit(run, arrival);
            if (arrival.failure) arrival.file.reset();  // what arrived goes
        }
        if (!arrival.failure) run.ProgressBytes = AddSize(run.ProgressBytes, arrival.size);
        settle(false);
    };
    if (first < last) {
        waiting(first);
        try {
            if (!requests.empty())
                run.Server().FetchEach(requests, sinks, starts, parallel, finished);
            settle(true);
        } catch (const StopDownloads&) {
            return false;
        }
    }
    if (last < end) {
        waiting(last);
        settled(last, DownloadOutcome::UpdateStopped);
        return false;
    }
    return true;
}

}  // namespace

std::string RemoteFileName(const std::string& name) {
    static const std::pair<const char*, const char*> kReplacements[] = {
        {" ", "_"}, {"(", "_"}, {")", "_"}, {"Ą", "A"}, {"Ć", "C"}, {"Ł", "L"}, {"Ń", "N"},
        {"Ó", "O"}, {"Ś", "S"}, {"Ź", "Z"}, {"Ż", "Z"}, {"ą", "a"}, {"ć", "c"}, {"ł", "l"},
        {"ń", "n"}, {"ó", "o"}, {"ś", "s"}, {"ź", "z"}, {"ż", "z"},
    };
    std::string out = name;
    for (const auto& [from, to] : kReplacements) out = ReplaceAll(std::move(out), from, to);
    return out;
}

std::string EncodeUrlPath(const std::string& path) {
    return PercentEncode(path, "/");
}

std::string DownloadedFile(const RunContext& run, int k) {
    const TDane& element = run.CurrentModule->FilesList.at(static_cast<std::size_t>(k));
    if (element.PackedAsZip == 1) return run.ModuleTempDir + element.Nazwa;
    const std::size_t sep = element.Nazwa.rfind('\\');
    return run.ModuleTempDir + std::to_string(k) + ";" +
           (sep == std::string::npos ? element.Nazwa : element.Nazwa.substr(sep + 1));
}

DownloadOutcome DownloadFile(RunContext& run, int k) {
    TProg& module = *run.CurrentModule;
    TDane& element = module.FilesList.at(static_cast<std::size_t>(k));

    // A folder that cannot be made has been reported and stops the update; the transfer
    // would be for nothing.
    const bool packed = element.PackedAsZip == 1;
    if (packed && !CreateDirTree(run, run.ModuleTempDir, element.Nazwa))
        return DownloadOutcome::UpdateStopped;

    const std::string zip = packed ? ".zip" : "";
    const std::string serverPath =
        LinDir(module.SourceDirectory) + LinDir(RemoteFileName(element.Nazwa) + zip);

    const std::string localName = DownloadedFile(run, k) + zip;
    const bool resumable = Resumable(run, element);
    if (auto failure = resumable ? FetchResumable(run, element, serverPath, localName)
                                 : Fetch(run, serverPath, localName, element.Rozmiar))
        return HandleFailure(run, element, *failure);
    run.ProgressBytes = AddSize(run.ProgressBytes, element.Rozmiar);
    return DownloadOutcome::Fetched;
}

void ForgetStalePartials(RunContext& run) {
    for (const auto& partial : JournalPartials(run)) {
        bool wanted = false;
        for (int i = 0; i < run.Modules.Count() && !wanted; ++i) {
            const TProg& module = run.Modules.At(i);
            if (module.ActSuccess != 1 || !SameText(run.Modules.NameAt(i), partial.module))
                continue;
            wanted = std::any_of(
                module.FilesList.begin(), module.FilesList.end(), [&](const TDane& element) {
                    return element.Nazwa == partial.name && element.Rozmiar == partial.size &&
                           DateText(element.Date) == partial.date;
                });
        }
        if (!wanted) ForgetPartial(run, partial);
    }
}

bool DownloadFiles(RunContext& run, std::size_t parallel, const std::function<void(int)>& waiting,
                   const std::function<bool(int, DownloadOutcome)>& settled) {
    const int count = run.CurrentModule->FilesNumber;
    if (parallel > 1 && run.Server().OverHttp())
        return DownloadBatch(run, 0, count, parallel, waiting, settled);
    for (int k = 0; k < count; ++k) {
        waiting(k);
        if (!settled(k, DownloadFile(run, k))) return false;
    }
    return true;
}

bool CreateDirTree(RunContext& run, std::string path, std::string name,
                   std::vector<std::string>* made) {
    std::size_t sep;
    while ((sep = name.find('\\')) != std::string::npos) {
        std::string level = name.substr(0, sep);
        std::string folder = path + level;
        if (!run.sys.fs->DirectoryExists(folder)) {
            if (!run.sys.fs->CreateDirectory(folder)) {
                WriteError(run,
                           "Błąd: Błąd tworzenia katalogu " + run.sys.fs->NativePath(folder) + "!");
                run.UpdateAborted = true;
                return false;
            }
            if (made) made->push_back(folder);
        }
        path = folder + "\\";
        name.erase(0, sep + 1);
    }
    return true;
}

}  // namespace vantorell
