#include "ui/win32/InstallDirForms.h"

#include <optional>

#include "platform/win32/WideText.h"
// after <windows.h>
#include <shlobj.h>

namespace vantorell::winui {

using platform::win32::Utf8;
using platform::win32::Wide;

namespace {

Form::Options Layout(HWND centreOn) {
    Form::Options options;
    options.caption = L"Wybór katalogu instalacji";
    options.clientWidth = 506;
    options.clientHeight = 85;
    options.centreOn = centreOn;
    options.toolWindow = false;
    options.sizeable = true;
    return options;
}

struct PickerStart {
    std::wstring folder;
    std::wstring caption;
    std::optional<std::wstring> selected;  // the folder the tree last showed as selected
    HWND dialog = nullptr;
    bool reached = false;  // the tree has shown the start folder selected once
    int attempts = 0;
};

thread_local PickerStart* opening = nullptr;

// The tree may still be filling when it is first asked to select the start folder: it is
// asked again until it has shown it once (for at most two seconds), then left to the user.
void CALLBACK SelectAgain(HWND, UINT, UINT_PTR timer, DWORD) {
    PickerStart* start = opening;
    if (!start || start->reached || ++start->attempts > 20 || !::IsWindow(start->dialog)) {
        ::KillTimer(nullptr, timer);
        return;
    }
    ::SendMessageW(start->dialog, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(start->folder.c_str()));
}

int CALLBACK SelectStartFolder(HWND dialog, UINT message, LPARAM item, LPARAM data) {
    auto* start = reinterpret_cast<PickerStart*>(data);
    if (!start) return 0;
    if (message == BFFM_SELCHANGED) {
        std::wstring path(32768, L'\0');
        if (item && ::SHGetPathFromIDListEx(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), path.data(),
                                            static_cast<DWORD>(path.size()), 0)) {
            path.resize(::wcslen(path.c_str()));
            start->selected = path;
            if (_wcsicmp(path.c_str(), start->folder.c_str()) == 0) start->reached = true;
        }
        return 0;
    }
    if (message != BFFM_INITIALIZED) return 0;
    if (!start->caption.empty()) ::SetWindowTextW(dialog, start->caption.c_str());
    if (!start->folder.empty()) {
        start->dialog = dialog;
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                       reinterpret_cast<LPARAM>(start->folder.c_str()));
        if (!start->reached) ::SetTimer(nullptr, 0, 100, &SelectAgain);
    }
    return 0;
}

}  // namespace

TForm1::TForm1(HWND centreOn, const std::string& label, bool keepEnabled,
               std::function<bool(InstallDirAnswer)> answered)
    : Form(Layout(centreOn)), answered_(std::move(answered)) {
    AddLabel(L"Label1", label, 8, 6, 490, 40, SS_CENTER | SS_NOPREFIX);
    HWND keep = AddButton(
        L"Button1", "&Uaktualnij tą instalację", 8, 52, 160, 25,
        [this] { Answer(InstallDirAnswer::Keep); }, keepEnabled);
    ::EnableWindow(keep, keepEnabled);
    AddButton(
        L"Button2", "&Wskaż nowy katalog instalacji", 174, 52, 204, 25,
        [this] { Answer(InstallDirAnswer::PointNew); }, !keepEnabled);
    AddButton(L"Button3", "&Zrezygnuj", 384, 52, 114, 25,
              [this] { Answer(InstallDirAnswer::GiveUp); });
}

void TForm1::Answer(InstallDirAnswer answer) {
    if (answered_(answer)) Close();
}

std::optional<std::string> BrowseFolder(HWND owner, const std::string& prompt,
                                        const std::string& startFolder,
                                        const std::string& windowCaption) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    PickerStart start;
    start.folder = platform::win32::WidePath(startFolder);
    start.caption = Wide(windowCaption);
    // The picker selects a folder by its name without a trailing separator (a drive keeps it).
    while (start.folder.size() > 3 && start.folder.back() == L'\\') start.folder.pop_back();
    const std::wstring title = Wide(prompt);
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner && ::IsWindowVisible(owner) ? owner : nullptr;
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = &SelectStartFolder;
    info.lParam = reinterpret_cast<LPARAM>(&start);
    std::optional<std::string> chosen;
    PickerStart* outer = opening;
    opening = &start;
    PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);
    opening = outer;
    if (item) {
        std::wstring path(32768, L'\0');
        if (::SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), 0)) {
            path.resize(::wcslen(path.c_str()));
            // What the tree showed selected when OK was pressed: some pickers hand back the
            // item they started with rather than the one that they selected for the caller.
            chosen = Utf8(start.selected && !start.selected->empty() ? *start.selected : path);
        }
        ::CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return chosen;
}

}  // namespace vantorell::winui
