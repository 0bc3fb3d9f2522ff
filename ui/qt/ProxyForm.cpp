/*
 * Lays out the proxy dialog as one group holding address, port, an authorization check box, user
 * name and password, with save and cancel buttons. The check box and both buttons are wired to
 * ProxyDialog methods. Values move in and out as one ProxyFormControls value: SetControls fills
 * every control and Controls reads them back in the same order. SetCredentialsEnabled switches the
 * name and password fields together.
 */
#include "ui/qt/ProxyForm.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ui/qt/DialogPlacement.h"

namespace vantorell::qt {

namespace {

// Puts the caption at x 10 and the edit at x 128 on row y, both 22 high; a 117-wide edit therefore
// ends at 245, inside the 255-wide group.
QLineEdit* AddField(QWidget* parent, const QString& label, const char* name, int y, int width) {
    auto* caption = new QLabel(label, parent);
    caption->setGeometry(10, y, 118, 22);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(128, y, width, 22);
    return edit;
}

}  // namespace

TProxyForm::TProxyForm(QWidget* centreOn) {
    setObjectName("ProxyForm");
    setWindowTitle(QStringLiteral("Ustawienia serwera proxy"));
    setFixedSize(271, 200);
    UseDialogFont(this);

    auto* group = new QGroupBox(QStringLiteral(" Ustawienia proxy "), this);
    group->setObjectName("GroupBox1");
    group->setGeometry(8, 4, 255, 152);
    // Rows step down by 26 (22, 48, the check box at 74, 98, 124), so the last edit ends at 146,
    // within the group's 152 height.
    edtAdres_ = AddField(group, QStringLiteral("Adres serwera:"), "edtAdres", 22, 117);
    edtPort_ = AddField(group, QStringLiteral("Port:"), "edtPort", 48, 60);
    cbAutoryzacja_ = new QCheckBox(QStringLiteral("Autoryzacja"), group);
    cbAutoryzacja_->setObjectName("cbAutoryzacja");
    cbAutoryzacja_->setGeometry(10, 74, 200, 20);
    edtNazwa_ = AddField(group, QStringLiteral("Nazwa użytkownika:"), "edtNazwa", 98, 117);
    edtHaslo_ = AddField(group, QStringLiteral("Hasło:"), "edtHaslo", 124, 117);
    edtHaslo_->setEchoMode(QLineEdit::Password);
    edtHaslo_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"

    auto* btnZapisz = new QPushButton(QStringLiteral("&Zapisz"), this);
    btnZapisz->setObjectName("btnZapisz");
    btnZapisz->setGeometry(106, 166, 75, 26);
    auto* button2 = new QPushButton(QStringLiteral("&Anuluj"), this);
    button2->setObjectName("Button2");
    button2->setGeometry(188, 166, 75, 26);

    StartOnDefault(btnZapisz);

    Forward<&ProxyDialog::cbAutoryzacjaClick>(cbAutoryzacja_);
    Forward<&ProxyDialog::btnZapiszClick>(btnZapisz);
    Forward<&ProxyDialog::CancelClick>(button2);
    CentreOn(this, centreOn);
}

void TProxyForm::SetControls(const ProxyFormControls& c) {
    edtAdres_->setText(QString::fromStdString(c.edtAdres));
    edtPort_->setText(QString::fromStdString(c.edtPort));
    cbAutoryzacja_->setChecked(c.cbAutoryzacja);
    edtNazwa_->setText(QString::fromStdString(c.edtNazwa));
    edtHaslo_->setText(QString::fromStdString(c.edtHaslo));
}

// The braces fill ProxyFormControls by position, so their order must follow its members as
// SetControls names them: address, port, check, name, password.
ProxyFormControls TProxyForm::Controls() const {
    return {edtAdres_->text().toStdString(), edtPort_->text().toStdString(),
            cbAutoryzacja_->isChecked(), edtNazwa_->text().toStdString(),
            edtHaslo_->text().toStdString()};
}

// This only enables or disables the fields; their texts stay, and Controls still returns them.
void TProxyForm::SetCredentialsEnabled(bool enabled) {
    edtNazwa_->setEnabled(enabled);
    edtHaslo_->setEnabled(enabled);
}

}  // namespace vantorell::qt
