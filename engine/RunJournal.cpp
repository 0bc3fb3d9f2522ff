#include "engine/RunJournal.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "base/Text.h"
#include "engine/Cleanup.h"
#include "engine/Install.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

const char kHeader[] = "Vantorell journal 1";
// Far more than the names of every file of the largest module; a larger journal is not one of
// ours, and is not read into memory.
constexpr std::size_t kLargestJournal = std::size_t{64} << 20;

struct ModuleEntry {
    std::string name;       // the module's name in the catalogue
    std::string folder;     // its ProgramDirectory
    std::string indexFile;  // its IndexFile
    std::vector<std::string> files;
    // The folders of those names that were not there when the installation began, outermost
    // first.
    std::vector<std::string> newFolders;
};

struct Journal {
    std::string temp;
    std::vector<ModuleEntry> modules;
    std::vector<PartialDownload> partials;
    bool Empty() const { return temp.empty() && modules.empty() && partials.empty(); }
};

constexpr const char* kPartialFolder = "partial\\";

std::string JournalPath(RunContext& run) {
    return FolderPath(run.sys.env->ProgramFolder()) + kJournalFileName;
}

// Fields are separated by tabs; a field keeps tabs, line ends, other control characters and
// "%" percent-encoded.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '%') {
            const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(Unescape(line.substr(start, tab - start)));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::optional<std::int64_t> ParseSize(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A journal that cannot be read, or lines that make no sense, name nothing. Only a plain file of
// a sensible size is read: a link (to a device that never ends, say) or a pipe that never
// answers is no journal. warn: such a journal is named in the run's errors.
Journal Read(RunContext& run, bool warn = false) {
    Journal journal;
    auto& fs = *run.sys.fs;
    const std::string path = JournalPath(run);
    std::string text;
    try {
        if (!fs.EntryExists(path)) return journal;
        auto in = fs.OpenReadPlain(path);
        if (!in) {
            if (warn) run.ErrorLines.push_back(kJournalNotPlainLine);
            return journal;
        }
        char block[65536];
        while (std::size_t got = in->Read(block, sizeof block)) {
            if (got > kLargestJournal - text.size()) {
                if (warn) run.ErrorLines.push_back(kJournalTooLargeLine);
                return journal;
            }
            text.append(block, got);
        }
    } catch (const std::exception&) {
        return journal;
    }
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty() || lines.front() != kHeader) return journal;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i]);
        if (f[0] == "temp" && f.size() == 2) {
            journal.temp = f[1];
        } else if (f[0] == "module" && f.size() == 4) {
            journal.modules.push_back({f[1], f[2], f[3], {}, {}});
        } else if (f[0] == "file" && f.size() == 2 && !journal.modules.empty()) {
            journal.modules.back().files.push_back(f[1]);
        } else if (f[0] == "dir" && f.size() == 2 && !journal.modules.empty()) {
            journal.modules.back().newFolders.push_back(f[1]);
        } else if (f[0] == "partial" && f.size() == 7) {
            PartialDownload partial{f[1], f[2], f[3], 0, f[5], f[6]};
            const auto size = ParseSize(f[4]);
            // Only a plain name in the partial folder is ever opened.
            if (size && !partial.file.empty() &&
                partial.file.find_first_of("\\/:") == std::string::npos && partial.file != "." &&
                partial.file != "..") {
                partial.size = *size;
                journal.partials.push_back(std::move(partial));
            }
        }
    }
    return journal;
}

// Written beside the journal and moved over it, so a kill leaves the old or the new journal.
// A journal that cannot be written costs only the clean-up after a kill: the run goes on.
void Write(RunContext& run, const Journal& journal) {
    auto& fs = *run.sys.fs;
    const std::string path = JournalPath(run);
    if (journal.Empty()) {
        fs.DeleteFile(path);
        return;
    }
    std::string text = std::string(kHeader) + "\n";
    if (!journal.temp.empty()) text += "temp\t" + Escape(journal.temp) + "\n";
    for (const auto& m : journal.modules) {
        text += "module\t" + Escape(m.name) + "\t" + Escape(m.folder) + "\t" + Escape(m.indexFile) +
                "\n";
        for (const auto& name : m.files) text += "file\t" + Escape(name) + "\n";
        for (const auto& name : m.newFolders) text += "dir\t" + Escape(name) + "\n";
    }
    for (const auto& p : journal.partials) {
        text += "partial\t" + Escape(p.module) + "\t" + Escape(p.name) + "\t" + Escape(p.date) +
                "\t" + std::to_string(p.size) + "\t" + Escape(p.validator) + "\t" + Escape(p.file) +
                "\n";
    }
    const std::string side = path + kNewFileSuffix;
    try {
        platform::WriteWholeFile(fs, side, text);
        if (fs.ReplaceFile(side, path)) return;
    } catch (const std::exception&) {
    }
    fs.DeleteFile(side);
}

bool SameModule(const ModuleEntry& entry, const std::string& name, const TProg& module) {
    return SameText(entry.name, name) && SameText(entry.folder, module.ProgramDirectory);
}

// Removes the entry of CurrentModule; true when there was one.
bool Forget(RunContext& run, Journal& journal) {
    const std::string& name = run.Modules.NameAt(run.ModuleIndex);
    const auto before = journal.modules.size();
    std::erase_if(journal.modules,
                  [&](const ModuleEntry& e) { return SameModule(e, name, *run.CurrentModule); });
    return journal.modules.size() != before;
}

// A name the journal gives for a file below a module's folder; one that would lead elsewhere
// or holds a control character is never acted on.
bool SafeName(const std::string& name) {
    if (name.empty() || LeavesFolder(name)) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// A folder the journal names is acted on only when it is the folder of a module of the
// catalogue: a journal someone else wrote must not lead the clean-up anywhere else.
bool IsModuleFolder(const RunContext& run, const std::string& folder) {
    for (int i = 0; i < run.Modules.Count(); ++i) {
        const std::string& own = run.Modules.At(i).ProgramDirectory;
        if (!own.empty() && SameText(FolderPath(own), FolderPath(folder))) return true;
    }
    return false;
}

void RemovePartialCopies(RunContext& run, const ModuleEntry& entry) {
    if (entry.folder.empty() || !IsModuleFolder(run, entry.folder)) return;
    const std::string folder = FolderPath(entry.folder);
    for (const auto& name : entry.files) {
        if (!SafeName(name)) continue;
        const std::string partial = folder + name + kNewFileSuffix;
        if (run.sys.fs->EntryExists(partial)) run.sys.fs->DeleteFile(partial);
    }
}

// A folder the interrupted installation made for a file that never got there goes again; one
// that holds anything stays.
void RemoveEmptyNewFolders(RunContext& run, const ModuleEntry& entry) {
    if (entry.folder.empty()) return;
    const std::string folder = FolderPath(entry.folder);
    for (auto name = entry.newFolders.rbegin(); name != entry.newFolders.rend(); ++name) {
        if (SafeName(*name)) run.sys.fs->RemoveDirectory(folder + *name);
    }
}

// The folders of the module's files to be installed that its folder does not have yet.
std::vector<std::string> MissingFolders(RunContext& run, const TProg& module) {
    std::vector<std::string> missing;
    std::set<std::string> seen;
    for (const auto& element : module.FilesList) {
        for (std::size_t sep = element.Nazwa.find('\\'); sep != std::string::npos;
             sep = element.Nazwa.find('\\', sep + 1)) {
            std::string name = element.Nazwa.substr(0, sep);
            if (seen.insert(name).second &&
                !run.sys.fs->DirectoryExists(module.ProgramDirectory + name))
                missing.push_back(std::move(name));
        }
    }
    return missing;
}

// Removes what is in TempDir; with partials, the partial folder stays with their files alone.
void EmptyTempDir(RunContext& run, const Journal& journal, bool removeFolder) {
    auto& fs = *run.sys.fs;
    if (journal.partials.empty()) {
        RemoveTree(fs, run.TempDir, !removeFolder);
        return;
    }
    std::string folder = run.TempDir;
    const std::string partialFolder = PartialFolder(run);
    if (auto entries = fs.ListDirectory(folder.substr(0, folder.size() - 1))) {
        for (const auto& entry : *entries) {
            const std::string child = folder + entry.name;
            if (entry.isDirectory && !entry.isSymlink && SameText(child + "\\", partialFolder))
                continue;
            if (entry.isDirectory && !entry.isSymlink)
                RemoveTree(fs, child);
            else
                fs.DeleteFile(child);
        }
    }
    std::set<std::string> kept;
    for (const auto& partial : journal.partials) kept.insert(partial.file);
    if (auto entries = fs.ListDirectory(partialFolder.substr(0, partialFolder.size() - 1))) {
        for (const auto& entry : *entries) {
            if (kept.contains(entry.name) && !entry.isDirectory && !entry.isSymlink) continue;
            const std::string child = partialFolder + entry.name;
            if (entry.isDirectory && !entry.isSymlink)
                RemoveTree(fs, child);
            else
                fs.DeleteFile(child);
        }
    }
}

}  // namespace

std::string PartialFolder(const RunContext& run) {
    return run.TempDir + kPartialFolder;
}

std::vector<PartialDownload> JournalPartials(RunContext& run) {
    return Read(run).partials;
}

void JournalKeepPartial(RunContext& run, const PartialDownload& partial) {
    Journal journal = Read(run);
    std::erase_if(journal.partials, [&](const PartialDownload& p) {
        return SameText(p.module, partial.module) && p.name == partial.name;
    });
    journal.partials.push_back(partial);
    Write(run, journal);
}

void JournalDropPartial(RunContext& run, const std::string& module, const std::string& name) {
    Journal journal = Read(run);
    const auto before = journal.partials.size();
    std::erase_if(journal.partials, [&](const PartialDownload& p) {
        return SameText(p.module, module) && p.name == name;
    });
    if (journal.partials.size() != before) Write(run, journal);
}

void ClearTempDir(RunContext& run) {
    if (run.TempDir.empty()) {
        ClearFolder(run, run.TempDir);  // ends the run, as for any folder of its own
        return;
    }
    EmptyTempDir(run, Read(run), /*removeFolder=*/true);
}

void JournalRunStarted(RunContext& run) {
    Journal journal = Read(run);
    journal.temp = run.TempDir;
    Write(run, journal);
}

void JournalModuleInstalling(RunContext& run) {
    Journal journal = Read(run);
    Forget(run, journal);
    const TProg& module = *run.CurrentModule;
    ModuleEntry entry{
        run.Modules.NameAt(run.ModuleIndex), module.ProgramDirectory, module.IndexFile, {}, {}};
    for (const auto& element : module.FilesList) entry.files.push_back(element.Nazwa);
    entry.newFolders = MissingFolders(run, module);
    journal.modules.push_back(std::move(entry));
    Write(run, journal);
}

void JournalModuleDone(RunContext& run) {
    Journal journal = Read(run);
    if (Forget(run, journal)) Write(run, journal);
}

void JournalRunDone(RunContext& run) {
    Journal journal = Read(run);
    journal.temp.clear();
    Write(run, journal);
}

void CompleteInterruptedRun(RunContext& run) {
    auto& fs = *run.sys.fs;
    const std::string path = JournalPath(run);
    fs.DeleteFile(path + kNewFileSuffix);  // a journal a kill left half written
    Journal journal = Read(run, true);
    if (journal.Empty()) {
        fs.DeleteFile(path);
        return;
    }

    TProg* const current = run.CurrentModule;
    const int currentIndex = run.ModuleIndex;
    Journal pending;
    pending.partials = journal.partials;
    bool listFetched = false;
    for (const auto& entry : journal.modules) {
        RemovePartialCopies(run, entry);
        // Obsolete files, and then the folders the installation made that stayed empty, are
        // removed only for a module the catalogue still has in that folder; the catalogue's own
        // index path decides which list is fetched.
        for (int i = 0; i < run.Modules.Count(); ++i) {
            if (!SameModule(entry, run.Modules.NameAt(i), run.Modules.At(i))) continue;
            run.SelectModule(i);
            try {
                listFetched = true;
                RemoveObsoleteFiles(run);
            } catch (const std::exception&) {
                pending.modules.push_back({entry.name, entry.folder, entry.indexFile, {}, {}});
            }
            RemoveEmptyNewFolders(run, entry);
            break;
        }
    }
    run.CurrentModule = current;
    run.ModuleIndex = currentIndex;

    // Another user's temporary folder is not this run's to touch; its entry goes all the same.
    const bool ownTemp = !journal.temp.empty() && SameText(FolderPath(journal.temp), run.TempDir);
    if (ownTemp) {
        EmptyTempDir(run, journal, /*removeFolder=*/false);
    } else if (listFetched) {
        fs.DeleteFile(run.TempDir + "index.kbx-del");
    }
    Write(run, pending);
}

}  // namespace vantorell
