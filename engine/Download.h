// Download of the files of a module's download list into its temporary folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantorell {

struct RunContext;

// A file's name on the update server: blanks and brackets become "_" and the Polish letters
// other than "Ę" and "ę" lose their marks. Folder separators stay. UTF-8 in and out.
std::string RemoteFileName(const std::string& name);

// An HTTP path with every byte that a URL cannot carry as it is percent-encoded; "/" and the
// unreserved characters stay.
std::string EncodeUrlPath(const std::string& path);

// Where element k of run.CurrentModule->FilesList waits between its download and its
// installation. A packed element's archive (name + ".zip") and what it unpacks keep the
// index's folders below run.ModuleTempDir; a plain file lies in run.ModuleTempDir itself as
// "<k>;<file name>" (an index name never holds ';'), so that a run makes no folders there that
// it must remove again: on a file system that discards freed blocks at once, every folder
// removed costs milliseconds.
std::string DownloadedFile(const RunContext& run, int k);

// What a download leaves for the run.
enum class DownloadOutcome {
    Fetched,        // the file waits at DownloadedFile
    Failed,         // the file is missing; the update goes on without it, as the run mode chose
    UpdateStopped,  // the update must stop (UpdateAborted is set): nothing is installed
};

// Fetches element k of run.CurrentModule->FilesList to DownloadedFile (packed elements as
// name + ".zip"). Nothing is made in the module's own folder: the installation makes a file's
// folders there when it installs the file. The file is streamed to a temporary name beside it
// and renamed only when the transfer has ended well with exactly the element's Rozmiar bytes; a
// failure (another byte count is one of class Other) leaves no file. Failures also set
// UpdateAborted, FinishedWithErrors, ErrorLines and the element's date as the run mode asks, for
// the report.
DownloadOutcome DownloadFile(RunContext& run, int k);

// The current module's download list, element by element as DownloadFile does it, but over
// HTTP up to parallel files at a time (those above 1 MiB alone, so that they can be continued):
// whatever order the transfers end in, their outcomes are settled in index order, as one at a
// time. waiting(k) is called whenever element k is the first one not yet settled and has not
// arrived; settled(k, outcome) for every element in turn, and its false (the update stops) ends
// the transfers still running. False when the update stopped.
bool DownloadFiles(RunContext& run, std::size_t parallel, const std::function<void(int)>& waiting,
                   const std::function<bool(int, DownloadOutcome)>& settled);

// Files larger than 1 MiB are fetched into the partial folder of the run's temporary folder
// (PartialFolder), continued from what an earlier run left there when the index entry is the
// same (over HTTP a range request with If-Range, over FTP a REST), and kept there, recorded in
// the journal, when their transfer breaks off; only a file of exactly the entry's size moves on.
// ForgetStalePartials, at the start of the downloads, removes the partial downloads that no
// entry of the run's download lists continues.
void ForgetStalePartials(RunContext& run);

// Creates every missing folder level of name (levels end with "\") below path (an existing
// folder ending with "\"); the part after the last "\" is a file name. False on a failure,
// which is recorded as "Błąd: Błąd tworzenia katalogu <folder>!" through WriteError and sets
// UpdateAborted. made, when given, receives the folders it created, outermost first.
bool CreateDirTree(RunContext& run, std::string path, std::string name,
                   std::vector<std::string>* made = nullptr);

}  // namespace vantorell
