/*
 * Shows a modal form with a prompt, a possibly masked edit preset to a value, and OK and Anuluj
 * buttons, and returns the text only if OK ran.
 */
#include "ui/win32/InputBox.h"

#include "platform/win32/WideText.h"
#include "ui/win32/Form.h"
#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

std::optional<std::string> InputBox(HWND owner, const std::string& caption,
                                    const std::string& prompt, const std::string& preset,
                                    bool masked) {
    Form::Options options;
    // Options holds only a pointer, so the wide caption must outlive the Form constructor that
    // reads it.
    const std::wstring wideCaption = platform::win32::Wide(caption);
    options.caption = wideCaption.c_str();
    options.clientWidth = 300;
    options.clientHeight = 104;
    options.centreOn = owner;
    Form form(options);
    std::optional<std::string> answer;
    form.AddLabel(L"Prompt", prompt, 10, 10, 280, 20);
    HWND edit = form.AddEdit(L"Value", 10, 34, 280, 22, masked);
    SetText(edit, preset);
    form.AddButton(
        L"OK", "OK", 134, 68, 75, 26,
        [&] {
            // The text is read before Close; Close only ends the loop, so the edit still exists.
            answer = GetText(edit);
            form.Close();
        },
        true);
    // Anuluj, Escape and the close box all leave answer empty.
    form.AddButton(L"Cancel", "Anuluj", 215, 68, 75, 26, [&] { form.Close(); });
    ::SetFocus(edit);
    form.ShowModal(owner);
    return answer;
}

}  // namespace vantorell::winui
