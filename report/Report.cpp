// The log, the report file, "LastUpdate" and the delivery of the report.
#include "report/Report.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "report/ReportText.h"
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

void Deliver(RunContext& run, const std::string& reportName, const std::string& bytes) {
    // Without any module nothing was found current, so the report goes out as after a change.
    std::int8_t lastAct = run.Modules.Count() > 0 ? run.CurrentModule->ActSuccess : 0;
    if (lastAct == 2 && !run.LogAll) return;
    // Over HTTP to the report endpoint, with the report in the query; over FTP the report file
    // into the users' folder.
    // The report goes by its own host's scheme: a plain HTTP update server does not send the
    // maker's report in the clear.
    const HttpHost host = SplitHttpHost(
        run.build.reportHost.empty() ? run.build.server1Http : run.build.reportHost, run.build);
    const UpdateServer endpoint = UpdateServer::ForReport(run.settings, run.http, run.ftp,
                                                          host.scheme + host.host, run.view);
    const std::string query = EncodeQueryComponent("filename") + "=" +
                              EncodeQueryComponent(reportName) + "&" +
                              EncodeQueryComponent("message") + "=" +
                              EncodeQueryComponent(ReportMessageText(run.ReportLines));
    bool sent = false;
    Quietly([&] {
        endpoint.Send(
            {"/log.php?" + query, kRemoteReportFolder + reportName, AfterFetch::Disconnect}, bytes,
            kSmallReplyLimit);
        sent = true;
    });
    // Over HTTP the window's events run after the request whether or not it went through.
    if (!sent && endpoint.OverHttp() && run.view) run.view->ProcessEvents();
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
