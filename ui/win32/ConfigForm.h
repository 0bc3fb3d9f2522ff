// The settings dialog "Ustawienia...", its proxy dialog and its module dialog as Win32 windows:
// they show the controls and forward their events to the dialogs' logic (dialogs/).
#pragma once

#include <vector>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"
#include "ui/win32/Form.h"

namespace vantorell::winui {

class TConfigForm : public Form, public IConfigFormView {
public:
    explicit TConfigForm(HWND centreOn);

    void SetControls(const ConfigFormControls& controls) override;
    ConfigFormControls Controls() const override;
    void ShowModal(ConfigDialog& dialog) override;
    void Close() override { Form::Close(); }
    // Connects the buttons to dialog without running the window (ShowModal does both).
    void Attach(ConfigDialog& dialog) { dialog_ = &dialog; }

protected:
    void OnCloseBox() override;  // "&Anuluj"

private:
    HWND owner_;
    ConfigDialog* dialog_ = nullptr;
    HWND cbDeleteFiles_, cbProxy_, rbHTTP_, rbFTP_, rbSrv1_, rbSrv2_;
};

class TProxyForm : public Form, public IProxyFormView {
public:
    explicit TProxyForm(HWND centreOn);

    void SetControls(const ProxyFormControls& controls) override;
    ProxyFormControls Controls() const override;
    void SetCredentialsEnabled(bool enabled) override;
    void ShowModal(ProxyDialog& dialog) override;
    void Close() override { Form::Close(); }
    void Attach(ProxyDialog& dialog) { dialog_ = &dialog; }

protected:
    void OnCloseBox() override;

private:
    HWND owner_;
    ProxyDialog* dialog_ = nullptr;
    HWND edtAdres_, edtPort_, cbAutoryzacja_, edtNazwa_, edtHaslo_;
};

class TModulForm : public Form, public IModulFormView {
public:
    TModulForm();

    void AddItem(const std::string& name, bool checked) override;
    void SetChecked(int index, bool checked) override;
    bool Checked(int index) const override;
    int ItemIndex() const override;
    void ShowModal(ModulDialog& dialog) override;
    void Close() override { Form::Close(); }
    void Attach(ModulDialog& dialog) { dialog_ = &dialog; }
    HWND List() const { return list_; }

protected:
    void OnCloseBox() override;
    bool OnMessage(UINT message, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    ModulDialog* dialog_ = nullptr;
    HWND list_;
    bool settingCheck_ = false;
};

}  // namespace vantorell::winui
