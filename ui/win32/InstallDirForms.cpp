#include "ui/win32/InstallDirForms.h"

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
};

int CALLBACK SelectStartFolder(HWND dialog, UINT message, LPARAM, LPARAM data) {
    const auto* start = reinterpret_cast<const PickerStart*>(data);
    if (message != BFFM_INITIALIZED || !start) return 0;
    if (!start->caption.empty()) ::SetWindowTextW(dialog, start->caption.c_str());
    if (!start->folder.empty())
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                       reinterpret_cast<LPARAM>(start->folder.c_str()));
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
    PickerStart start{platform::win32::WidePath(startFolder), Wide(windowCaption)};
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
    if (PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info)) {
        std::wstring path(32768, L'\0');
        if (::SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), 0)) {
            path.resize(::wcslen(path.c_str()));
            chosen = Utf8(path);
        }
        ::CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return chosen;
}

}  // namespace vantorell::winui
