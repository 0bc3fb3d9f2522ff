/*
 * Builds the settings window at fixed pixel positions inside a 270×222 area and exchanges its four
 * choices with the core through ConfigFormControls. The constructor creates every control, pairs
 * the radio buttons so one of each pair is checked, sets the defaults and wires the five push
 * buttons to ConfigDialog handlers through Forward. Those handlers run only while a dialog is
 * attached. SetControls writes a ConfigFormControls into the widgets and Controls reads one back,
 * so the core works with the struct rather than the widgets.
 */
#include "ui/qt/ConfigForm.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>

#include "ui/qt/DialogPlacement.h"

namespace vantorell::qt {

TConfigForm::TConfigForm(QWidget* centreOn) {
    setObjectName("ConfigForm");
    setWindowTitle(QStringLiteral("Ustawienia..."));
    setFixedSize(270, 222);
    // UseDialogFont sets an 8-point semi-condensed font that the children inherit; the fixed pixel
    // geometries below assume that font.
    UseDialogFont(this);

    auto* gbMain = new QGroupBox(QStringLiteral(" Aktualizacja "), this);
    gbMain->setObjectName("gbMain");
    gbMain->setGeometry(8, 4, 254, 116);
    cbDeleteFiles_ = new QCheckBox(QStringLiteral("Usuwanie nieaktualnych plików"), gbMain);
    cbDeleteFiles_->setObjectName("cbDeleteFiles");
    cbDeleteFiles_->setGeometry(10, 20, 234, 20);
    cbDeleteFiles_->setChecked(true);
    cbProxy_ = new QCheckBox(QStringLiteral("Serwer proxy"), gbMain);
    cbProxy_->setObjectName("cbProxy");
    cbProxy_->setGeometry(10, 44, 130, 20);
    auto* btnProxy = new QPushButton(QStringLiteral("Ustawienia"), gbMain);
    btnProxy->setObjectName("btnProxy");
    btnProxy->setGeometry(150, 42, 94, 24);

    auto* protocol = new QLabel(QStringLiteral("Protokół aktualizacji:"), gbMain);
    protocol->setGeometry(8, 68, 120, 20);
    rbHTTP_ = new QRadioButton(QStringLiteral("HTTP"), gbMain);
    rbHTTP_->setObjectName("rbHTTP");
    rbHTTP_->setGeometry(126, 68, 62, 20);
    rbFTP_ = new QRadioButton(QStringLiteral("FTP"), gbMain);
    rbFTP_->setObjectName("rbFTP");
    rbFTP_->setGeometry(189, 68, 62, 20);
    // Each QButtonGroup, owned by the window, makes only its own two radio buttons exclusive;
    // without the groups, all four auto-exclusive radio buttons in gbMain would share one parent
    // and exclude each other.
    auto* protocols = new QButtonGroup(this);
    protocols->addButton(rbHTTP_);
    protocols->addButton(rbFTP_);
    rbHTTP_->setChecked(true);

    auto* server = new QLabel(QStringLiteral("Serwer aktualizacji:"), gbMain);
    server->setGeometry(8, 90, 120, 20);
    rbSrv1_ = new QRadioButton(QStringLiteral("Serwer1"), gbMain);
    rbSrv1_->setObjectName("rbSrv1");
    rbSrv1_->setGeometry(126, 90, 62, 20);
    rbSrv2_ = new QRadioButton(QStringLiteral("Serwer2"), gbMain);
    rbSrv2_->setObjectName("rbSrv2");
    rbSrv2_->setGeometry(189, 90, 62, 20);
    auto* servers = new QButtonGroup(this);
    servers->addButton(rbSrv1_);
    servers->addButton(rbSrv2_);
    rbSrv1_->setChecked(true);
    // The user sees the server choice but cannot change it.
    rbSrv1_->setEnabled(false);
    rbSrv2_->setEnabled(false);

    auto* gbZadanie = new QGroupBox(QStringLiteral(" Zadanie "), this);
    gbZadanie->setObjectName("gbZadanie");
    gbZadanie->setGeometry(8, 124, 125, 54);
    auto* btnZadanie = new QPushButton(QStringLiteral("Ustawienia zadania"), gbZadanie);
    btnZadanie->setObjectName("btnZadanie");
    btnZadanie->setGeometry(6, 22, 113, 24);

    auto* gbDirectory = new QGroupBox(QStringLiteral(" Moduły "), this);
    gbDirectory->setObjectName("gbDirectory");
    gbDirectory->setGeometry(137, 124, 125, 54);
    auto* btnDirectory = new QPushButton(QStringLiteral("Ustawienia modułów"), gbDirectory);
    btnDirectory->setObjectName("btnDirectory");
    btnDirectory->setGeometry(6, 22, 113, 24);

    auto* btnZapisz = new QPushButton(QStringLiteral("&Zapisz"), this);
    btnZapisz->setObjectName("btnZapisz");
    btnZapisz->setGeometry(104, 188, 75, 26);
    auto* btnAnuluj = new QPushButton(QStringLiteral("&Anuluj"), this);
    btnAnuluj->setObjectName("btnAnuluj");
    btnAnuluj->setGeometry(187, 188, 75, 26);

    // Enter from the check boxes or radio buttons then presses btnZapisz, and it has the first
    // focus.
    StartOnDefault(btnZapisz);

    Forward<&ConfigDialog::btnZapiszClick>(btnZapisz);
    Forward<&ConfigDialog::CancelClick>(btnAnuluj);
    Forward<&ConfigDialog::btnProxyClick>(btnProxy);
    Forward<&ConfigDialog::btnZadanieClick>(btnZadanie);
    Forward<&ConfigDialog::btnDirectoryClick>(btnDirectory);
    // Centring comes after setFixedSize because the offset uses the window's own rect; with
    // centreOn null the window centres on the primary screen.
    CentreOn(this, centreOn);
}

void TConfigForm::SetControls(const ConfigFormControls& c) {
    cbDeleteFiles_->setChecked(c.cbDeleteFiles);
    cbProxy_->setChecked(c.cbProxy);
    (c.rbFTP ? rbFTP_ : rbHTTP_)->setChecked(true);
    (c.rbSrv1 ? rbSrv1_ : rbSrv2_)->setChecked(true);
}

ConfigFormControls TConfigForm::Controls() const {
    // The fields follow ConfigFormControls in order: delete files, proxy, FTP chosen, first server
    // chosen. HTTP and Serwer2 are reported as the false values.
    return {cbDeleteFiles_->isChecked(), cbProxy_->isChecked(), rbFTP_->isChecked(),
            rbSrv1_->isChecked()};
}

}  // namespace vantorell::qt
