/*
 * Builds the module selection dialog as a fixed-size check list with OK and cancel buttons, and
 * relays the list's toggles and double clicks to dialog_. The dialog fills and reads the list
 * through AddItem, SetChecked, Checked and ItemIndex. The settingCheck_ flag marks checks made by
 * those calls, so itemChanged reaches dialog_ only for a person's toggles. Each relayed click
 * first makes its line the current one, which ItemIndex then reports.
 */
#include "ui/qt/ModulForm.h"

#include <QLabel>
#include <QPushButton>

#include "ui/qt/DialogPlacement.h"

namespace vantorell::qt {

TModulForm::TModulForm() {
    setObjectName("ModulForm");
    setWindowTitle(QStringLiteral("Ustawienia modułów"));
    setFixedSize(290, 182);
    UseDialogFont(this);

    auto* label1 =
        new QLabel(QStringLiteral("Wybierz moduły do aktualizacji.\n"
                                  "(kliknij dwukrotnie nazwę aby ustawić katalog modułu)"),
                   this);
    label1->setObjectName("Label1");
    label1->setAlignment(Qt::AlignCenter);
    label1->setGeometry(4, 4, 282, 34);

    list_ = new QListWidget(this);
    list_->setObjectName("CheckListBox1");
    list_->setGeometry(8, 42, 274, 100);

    auto* button1 = new QPushButton(QStringLiteral("&OK"), this);
    button1->setObjectName("Button1");
    button1->setGeometry(126, 150, 75, 26);
    auto* button2 = new QPushButton(QStringLiteral("&Anuluj"), this);
    button2->setObjectName("Button2");
    button2->setGeometry(207, 150, 75, 26);

    // The keys move through the list and tick with Space; Enter is "&OK".
    button1->setDefault(true);
    list_->setFocus();

    // itemChanged also fires for changes made in code, so the guard drops checks set by AddItem
    // and SetChecked, and with no dialog_ the toggle is not reported; making the item current lets
    // ItemIndex name the toggled line.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (settingCheck_ || !dialog_) return;
        // The toggled line is the selected one, as with a click on its box.
        list_->setCurrentItem(item);
        dialog_->CheckListBox1ClickCheck();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!dialog_) return;
        list_->setCurrentItem(item);
        dialog_->CheckListBox1DblClick();
    });
    Forward<&ModulDialog::OkClick>(button1);
    Forward<&ModulDialog::CancelClick>(button2);
    CentreOn(this, nullptr);
}

void TModulForm::AddItem(const std::string& name, bool checked) {
    // The flag covers both setFlags and setCheckState, since either can emit itemChanged once the
    // item sits in the list.
    settingCheck_ = true;
    auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    settingCheck_ = false;
}

void TModulForm::SetChecked(int index, bool checked) {
    // An index outside the list gives a null item, so the call does nothing.
    if (QListWidgetItem* item = list_->item(index)) {
        settingCheck_ = true;
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        settingCheck_ = false;
    }
}

// An index outside the list reads as unchecked.
bool TModulForm::Checked(int index) const {
    QListWidgetItem* item = list_->item(index);
    return item && item->checkState() == Qt::Checked;
}

// This is -1 when no line is current.
int TModulForm::ItemIndex() const {
    return list_->currentRow();
}

}  // namespace vantorell::qt
