// The module catalogue and its records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace vantorell {

// One file entry of a module index; also the element of a module's download list.
struct TDane {
    std::string Nazwa;            // relative to the module's folder, "\" between folders
    // "Data": the modification time the installed file must carry (local); the failure marker
    // after a failed download.
    DateTime Date = 0;
    std::int64_t Rozmiar = 0;     // size in bytes (in the download list: bytes to transfer)
    // "Gzip": 0 plain, 1 kept on the server as a ZIP archive "<name>.zip".
    std::uint8_t PackedAsZip = 0;
    std::int64_t PackedSize = 0;  // "RozmiarGzip": size of the ".zip" on the server
};

// One module.
struct TProg {
    std::string IndexFile;        // server path of the index file
    std::string ProgramDirectory; // local folder, ending with "\"
    std::string NazwaProgramu;    // display name from the index
    std::string WersjaProgramu;   // version text from the index
    std::string SourceDirectory;  // server folder, "/" separators and a trailing "/"
    std::string ExePath;          // main program file, relative to ProgramDirectory
    std::string OldVer;           // installed version before the update
    std::vector<int> Files;       // positions in ImageStringList of the selected entries
    int FilesCount = 0;
    std::int64_t FilesSize = 0;
    int FilesNumber = 0;
    std::vector<TDane> FilesList; // the download list
    std::int8_t ActSuccess = 0;   // 1 update, 0 leave alone, 2 found current
    std::vector<TDane> ImageStringList;  // the index entries, item text = Nazwa
    // The signed content record (name -> SHA-256, hex) when the server has one with a good
    // signature; every file is checked against it before it is installed.
    std::optional<std::map<std::string, std::string>> ContentSha256;
};

// The ordered catalogue: names compared without regard to case, first match wins, duplicates
// allowed. Records keep their address for the whole run.
class ModuleList {
public:
    struct Item {
        std::string name;
        std::unique_ptr<TProg> prog;
    };

    TProg& Add(const std::string& name, std::unique_ptr<TProg> prog);
    int IndexOf(const std::string& name) const;  // -1 when absent
    TProg* Find(const std::string& name);
    int Count() const { return static_cast<int>(items_.size()); }
    TProg& At(int index) { return *items_.at(static_cast<std::size_t>(index)).prog; }
    const TProg& At(int index) const { return *items_.at(static_cast<std::size_t>(index)).prog; }
    const std::string& NameAt(int index) const { return items_.at(static_cast<std::size_t>(index)).name; }

private:
    std::vector<Item> items_;
};

}  // namespace vantorell
