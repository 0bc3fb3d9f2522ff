// The log, the report file, "LastUpdate" and the delivery of the report.
#include "report/Report.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "report/ReportText.h"
#include "run/Errors.h"
#include "run/RunContext.h"
#include "transfer/Server.h"

namespace vantorell {

namespace {

const char kWindowsVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char kProductKey[] = "SOFTWARE\\ORVANTA\\PXN";
const char kLogFileName[] = "Vantorell.log";
const char kRemoteReportFolder[] = "Vantorell/Users/Lumidor/";

// Side tasks of the report fail quietly; only the end of the program passes through.
template <class Action>
void Quietly(Action action) {
    try {
        action();
    } catch (const std::exception&) {
    }
}

struct ComputerFacts {
    std::string owner, organisation, computer, user, ip;
};

ComputerFacts GatherFacts(RunContext& run) {
    ComputerFacts facts;
    if (run.sys.registry) {
        Quietly([&] {
            auto owner = run.sys.registry->ReadString(platform::RegistryRoot::LocalMachine,
                                                      kWindowsVersionKey, "RegisteredOwner");
            auto organisation = run.sys.registry->ReadString(
                platform::RegistryRoot::LocalMachine, kWindowsVersionKey, "RegisteredOrganization");
            facts.owner = owner.value_or("");
            facts.organisation = organisation.value_or("");
        });
    }
    if (run.sys.host) {
        // A failure leaves this value and the ones after it empty.
        Quietly([&] {
            facts.computer = run.sys.host->ComputerName();
            facts.user = run.sys.host->UserName();
            facts.ip = run.sys.host->IPv4Address();
        });
    }
    return facts;
}

DateTime Now(RunContext& run) { return EncodeDateTime(run.sys.clock->Now()); }

std::string Ansi(RunContext& run, const std::string& text) {
    return run.sys.codePage ? run.sys.codePage->ToAnsi(text) : text;
}

std::string AnsiText(RunContext& run, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += Ansi(run, line) + "\r\n";
    return bytes;
}

// Writes bytes to a file (create/replace or append); false when it could not be written.
bool WriteFile(RunContext& run, const std::string& path, const std::string& bytes, bool append,
               bool followLink = false) {
    bool written = false;
    Quietly([&] {
        auto out = followLink ? run.sys.fs->OpenWriteFollowingLink(path, append)
                              : run.sys.fs->OpenWrite(path, append);
        if (!out) return;
        out->Write(bytes.data(), bytes.size());
        out->Close();
        written = true;
    });
    return written;
}

std::string LogFilePath(RunContext& run) {
    return FolderPath(run.sys.env->ProgramFolder()) + kLogFileName;
}

// Appends lines to the log; a read-only log is made writable first. Errors lose the lines.
void AppendToLog(RunContext& run, const std::vector<std::string>& lines) {
    std::string path = LogFilePath(run);
    Quietly([&] {
        auto attributes = run.sys.fs->GetAttributes(path);
        if (attributes && (*attributes & platform::kAttrReadOnly))
            run.sys.fs->SetAttributes(path, *attributes & ~std::uint32_t{platform::kAttrReadOnly});
    });
    WriteFile(run, path, AnsiText(run, lines), true, true);
}

bool Updated(const TProg& module) { return module.ActSuccess != 0 && module.ActSuccess != 2; }

bool RunClean(const RunContext& run) { return !run.RunFailed && !run.FinishedWithErrors; }

std::string SizeText(const TProg& module) {
    return std::to_string(SizeInKilobytes(module.FilesSize));
}

std::string Times(DateTime start, DateTime now) {
    return FormatDateTime("dd-mm-yyyy hh:nn", start) + " => " + FormatDateTime("hh:nn", now);
}

void WriteLog(RunContext& run) {
    run.StartTime = Now(run);
    std::vector<std::string> lines;
    for (int i = 0; i < run.Modules.Count(); ++i) {
        run.SelectModule(i);
        const TProg& m = *run.CurrentModule;
        if (Updated(m) && m.FilesCount != 0 && RunClean(run)) {
            lines.push_back(Times(run.StartTime, Now(run)) + " pobrano wersję " +
                            m.WersjaProgramu + " programu " + m.NazwaProgramu + " (" +
                            std::to_string(m.FilesCount) + " plików o łącznej wielkości " +
                            SizeText(m) + "kb) Vantorell w wersji " + run.ProgramVersion);
        } else if (m.ActSuccess == 2 && RunClean(run)) {
            lines.push_back(Times(run.StartTime, Now(run)) + " Posiadana wersja jest aktualna (" +
                            m.WersjaProgramu + ")");
        }
    }
    lines.insert(lines.end(), run.ErrorLines.begin(), run.ErrorLines.end());
    AppendToLog(run, lines);
}

std::string ServerText(const RunContext& run) {
    const Settings& s = run.settings;
    if (s.UpdateServer == 1) return "Serwer: Cindral";
    if (s.UpdateServer == 2) return "Serwer: PODGiK";
    return "Serwer: " + (s.UpdateProtocol == "FTP" ? s.UpdateServerFTP : s.UpdateServerHTTP);
}

std::string FileListText(const TProg& m) {
    std::string list;
    int shown = std::min({m.FilesNumber, 10, static_cast<int>(m.FilesList.size())});
    for (int i = 0; i < shown; ++i) {
        if (i > 0) list += ",";
        list += m.FilesList[static_cast<std::size_t>(i)].Nazwa;
    }
    if (m.FilesNumber > 10) list += ",...";
    return list;
}

void AddModuleBlocks(RunContext& run, const ComputerFacts& facts) {
    const std::string programFile = run.sys.env->ProgramFile();
    const DateTime failed = FailureMarker();
    auto& out = run.ReportLines;
    for (int i = 0; i < run.Modules.Count(); ++i) {
        run.SelectModule(i);
        const TProg& m = *run.CurrentModule;
        if (Updated(m) && m.FilesCount > 0 && RunClean(run)) {
            out.push_back("Zaktualizowano program " + m.NazwaProgramu + " z wersji " + m.OldVer);
            out.push_back("Pobrano " + std::to_string(m.FilesCount) +
                          " plików o łącznej wielkości " + SizeText(m) + "kb");
        }
        if (m.ActSuccess == 2 && RunClean(run)) out.push_back("Posiadane oprogramowanie jest aktualne");
        out.push_back("Wersja: " + m.WersjaProgramu);
        out.push_back("Organizacja: " + facts.organisation + " [" + facts.owner + "]");
        out.push_back("Komputer: " + facts.computer + " IP: " + facts.ip);
        out.push_back("Uzytkownik: " + facts.user);
        out.push_back("Protokol: " + run.settings.UpdateProtocol);
        out.push_back(ServerText(run));
        out.push_back("Ścieżka Vantorell: " + programFile);
        // Folders are shown as the system writes them.
        out.push_back("Ścieżka Lumidor: " + run.sys.fs->NativePath(m.ProgramDirectory));
        out.push_back("Ścieżka Temp: " + run.sys.fs->NativePath(run.TempDir));
        out.push_back("Program w wersji " + run.ProgramVersion +
                      (run.InteractiveMode ? " w trybie interaktywnym" : " w trybie automatycznym"));
        if (Updated(m) && run.InteractiveMode) {
            int n = std::min(m.FilesNumber, static_cast<int>(m.FilesList.size()));
            for (int k = 0; k < n; ++k) {
                const TDane& entry = m.FilesList[static_cast<std::size_t>(k)];
                if (entry.Date == failed) run.ErrorLines.push_back(entry.Nazwa + " ERROR");
            }
        }
        if (m.FilesNumber > 0 && m.ActSuccess != 0 && RunClean(run)) {
            out.push_back("");
            out.push_back("(" + FileListText(m) + ")");
        }
    }
}

void StoreLastUpdate(RunContext& run) {
    if (!run.sys.registry) return;
    auto bits = std::bit_cast<std::uint64_t>(Now(run));
    std::vector<std::uint8_t> data(8);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // A missing key is not created; the registry layer refuses and the refusal is ignored.
    Quietly([&] {
        run.sys.registry->WriteBinary(platform::RegistryRoot::LocalMachine, kProductKey,
                                      "LastUpdate", data);
    });
}

void ProcessEvents(RunContext& run) {
    if (run.view) run.view->ProcessEvents();
}

// Undelivered reports wait beside the program for the next run, the newest kKeptReports of
// them; their names begin with the moment they were kept, so that their order is their age.
const char kKeptReportsFolder[] = "Vantorell.raporty";
constexpr std::size_t kKeptReports = 10;
constexpr std::size_t kKeptStampLength = 15;  // "yyyymmddhhnnss_"
// A kept file larger than this is not a report of the program's.
constexpr std::size_t kKeptReportLimit = std::size_t{4} << 20;

std::string KeptFolder(RunContext& run) {
    return FolderPath(run.sys.env->ProgramFolder()) + kKeptReportsFolder + "\\";
}

bool IsKeptName(const std::string& name) {
    if (name.size() <= kKeptStampLength + 4 || name[kKeptStampLength - 1] != '_' ||
        !name.ends_with(".txt"))
        return false;
    return std::all_of(name.begin(), name.begin() + kKeptStampLength - 1,
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The kept reports' file names, oldest first. Links and folders are never taken: the program
// runs with rights that the folder's other writers may lack.
std::vector<std::string> KeptReports(RunContext& run) {
    std::vector<std::string> names;
    Quietly([&] {
        if (auto entries = run.sys.fs->ListDirectory(KeptFolder(run)))
            for (const auto& entry : *entries)
                if (!entry.isDirectory && !entry.isSymlink && IsKeptName(entry.name))
                    names.push_back(entry.name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

void Keep(RunContext& run, const std::string& reportName, const std::string& bytes) {
    const std::string folder = KeptFolder(run);
    Quietly([&] {
        if (!run.sys.fs->DirectoryExists(folder) && !run.sys.fs->CreateDirectory(folder)) return;
        WriteFile(run, folder + FormatDateTime("yyyymmddhhnnss", Now(run)) + "_" + reportName,
                  bytes, false);
        std::vector<std::string> kept = KeptReports(run);
        for (std::size_t i = 0; i + kKeptReports < kept.size(); ++i)
            run.sys.fs->DeleteFile(folder + kept[i]);
    });
}

std::optional<std::string> ReadKept(RunContext& run, const std::string& path) {
    std::optional<std::string> bytes;
    Quietly([&] {
        auto in = run.sys.fs->OpenRead(path);
        if (!in) return;
        std::string text;
        char block[4096];
        while (std::size_t got = in->Read(block, sizeof block)) {
            text.append(block, got);
            if (text.size() > kKeptReportLimit) return;
        }
        bytes = std::move(text);
    });
    return bytes;
}

// The lines of a report file as it was written (ANSI, CR LF after every line).
std::vector<std::string> ReportFileLines(RunContext& run, const std::string& bytes) {
    return SplitLines(run.sys.codePage ? run.sys.codePage->FromAnsi(bytes) : bytes);
}

// The report's endpoint: over HTTP "/log.php" on the report host, by that host's own scheme (a
// plain HTTP update server does not send the maker's report in the clear); over FTP the users'
// folder of the update server.
UpdateServer ReportEndpoint(RunContext& run) {
    const HttpHost host = SplitHttpHost(
        run.build.reportHost.empty() ? run.build.server1Http : run.build.reportHost, run.build);
    return UpdateServer::ForReport(run.settings, run.http, run.ftp, host.scheme + host.host,
                                   run.view);
}

// Sends one report; the failure's text, or nullopt once it is delivered.
std::optional<std::string> Send(RunContext& run, const UpdateServer& endpoint,
                                const std::string& reportName,
                                const std::vector<std::string>& lines, const std::string& bytes) {
    const std::string fields =
        EncodeQueryComponent("filename") + "=" + EncodeQueryComponent(reportName) + "&" +
        EncodeQueryComponent("message") + "=" + EncodeQueryComponent(ReportMessageText(lines));
    auto failure = AttemptTransfer([&] {
        endpoint.Send({"/log.php", kRemoteReportFolder + reportName, AfterFetch::Disconnect},
                      fields, bytes, kSmallReplyLimit);
    });
    if (!failure) return std::nullopt;
    // The window's events run after the request whether or not it went through.
    ProcessEvents(run);
    return failure->message;
}

void Deliver(RunContext& run, const std::string& reportName, const std::string& bytes) {
    const UpdateServer endpoint = ReportEndpoint(run);
    if (endpoint.OverHttp() ? run.http == nullptr : run.ftp == nullptr) return;
    // Without any module nothing was found current, so the report goes out as after a change.
    std::int8_t lastAct = run.Modules.Count() > 0 ? run.CurrentModule->ActSuccess : 0;
    if (lastAct != 2 || run.LogAll) {
        // A report the server did not take is logged with its answer and kept for the next run;
        // the run's outcome stays as it was.
        if (auto failure = Send(run, endpoint, reportName, run.ReportLines, bytes)) {
            AppendToLog(run, {"Ostrzeżenie: Nie udało się dostarczyć raportu " + reportName + "!",
                              CauseLine(*failure)});
            Keep(run, reportName, bytes);
            return;
        }
    }
    // The reports earlier runs could not deliver, oldest first, while the server takes them.
    const std::string folder = KeptFolder(run);
    for (const std::string& name : KeptReports(run)) {
        const auto kept = ReadKept(run, folder + name);
        if (!kept) continue;
        if (Send(run, endpoint, name.substr(kKeptStampLength), ReportFileLines(run, *kept), *kept))
            return;
        run.sys.fs->DeleteFile(folder + name);
    }
}

}  // namespace

void AppendLogLine(RunContext& run, const std::string& text) {
    if (!run.sys.fs || !run.sys.env || !run.sys.clock) return;
    AppendToLog(run, {FormatDateTime("dd-mm-yyyy hh:nn", Now(run)) + " " + text});
}

void WriteReport(RunContext& run) {
    // Only a context put together for a narrow test lacks these; such a run leaves no report.
    if (!run.sys.fs || !run.sys.env || !run.sys.clock) return;
    const ComputerFacts facts = GatherFacts(run);

    WriteLog(run);
    if (run.settings.Logging == "no") return;

    std::string stamp = FormatDateTime("dd-mm-yyyy hh:nn:ss", Now(run));
    stamp = ReplaceAll(ReplaceAll(ReplaceAll(stamp, " ", "_"), ".", "-"), ":", "-");
    const std::string reportName = run.UserID + "_" + stamp + ".txt";
    run.ReportLines.push_back(Times(run.StartTime, Now(run)));

    AddModuleBlocks(run, facts);
    run.ReportLines.insert(run.ReportLines.end(), run.ErrorLines.begin(), run.ErrorLines.end());

    // Without TempDir (a start that failed before its private folder was found, or that
    // refused it) no report file can exist; the failure itself is in the log already, and a
    // line about the missing file would only repeat it.
    if (run.TempDir.empty()) return;
    const std::string reportPath = run.TempDir + reportName;
    const std::string bytes = AnsiText(run, run.ReportLines);
    if (!WriteFile(run, reportPath, bytes, false)) {
        // The caller is usually on its way to end the program: keep a trace and go on quietly.
        AppendToLog(run, {"Błąd: Nie można utworzyć pliku raportu " +
                          run.sys.fs->NativePath(reportPath) + "!"});
        return;
    }
    StoreLastUpdate(run);
    Deliver(run, reportName, bytes);
}

}  // namespace vantorell
