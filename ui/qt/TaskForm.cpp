/*
 * Qt side of the task settings dialog. TTaskForma builds the controls and answers the
 * ITaskFormView getters and setters by reading and writing its widgets. Attach forwards text
 * changes and clicks to a TaskDialog. Execute builds the dialog on the stack and hands it to
 * ShowTaskDialog, which drives it through ShowModal. The closed_ flag is shared by Close,
 * rejection and the headless path, and ShowModal reads it before running exec. TSpinEdit is a
 * free-text spin box whose steps come from SpinEditStep.
 */
#include "ui/qt/TaskForm.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdio>

#include "run/RunContext.h"
#include "ui/qt/DialogPlacement.h"
#include "ui/qt/QtView.h"

namespace vantorell::qt {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Typed characters of a masked field show as "*".
const char kStarPassword[] = "QLineEdit { lineedit-password-character: 42; }";

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    // Re-emits the line edit's textChanged. That signal also fires for text set from code, so
    // SetHourText and SetMinuteText reach the change handlers once Attach has run.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::textChanged);
}

void TSpinEdit::setText(const QString& text) {
    // Writing the same text back emits no textChanged, so a change handler that sets the text it
    // just read does not call itself again.
    if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps) {
    // SpinEditStep computes the new text from the current one. Selecting it all lets the next
    // typed digit replace the number.
    setText(Q(SpinEditStep(text().toStdString(), steps)));
    selectAll();
}

QSize TSpinEdit::sizeHint() const {
    QSize size = QAbstractSpinBox::sizeHint();
    size.setWidth(
        std::max(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 40));
    return size;
}

// There is no parent window. showEvent does the centring on centreOn instead.
TTaskForma::TTaskForma(QWidget* centreOn) : QDialog(nullptr, Qt::Tool), centreOn_(centreOn) {
    setObjectName("TaskForma");
    setWindowTitle(Q(kTaskFormCaption));
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(Q(kTaskFormGroup), this);
    group->setObjectName("GroupBox1");
    outer->addWidget(group);
    auto* columns = new QHBoxLayout(group);

    auto* dayColumn = new QVBoxLayout;
    for (const ::vantorell::DayBox& box : kDayBoxes) {
        auto* check = new QCheckBox(Q(box.caption), group);
        check->setObjectName(box.name);
        // days_ is keyed by each box's bit. DayChecked, SetDayChecked and DayBox use at(), which
        // throws std::out_of_range for a bit that kDayBoxes does not list.
        days_[box.bit] = check;
        dayColumn->addWidget(check);
    }
    dayColumn->addStretch();
    columns->addLayout(dayColumn);
    columns->addSpacing(12);

    auto* right = new QVBoxLayout;
    auto* time = new QHBoxLayout;
    auto* lblGodzina = new QLabel(Q(kTaskFormHourLabel), group);
    lblGodzina->setObjectName("lblGodzina");
    seGodzina_ = new TSpinEdit(group);
    seGodzina_->setObjectName("seGodzina");
    auto* label1 = new QLabel(Q(kTaskFormTimeSeparator), group);
    label1->setObjectName("Label1");
    seMinuty_ = new TSpinEdit(group);
    seMinuty_->setObjectName("seMinuty");
    time->addWidget(lblGodzina);
    time->addWidget(seGodzina_);
    time->addWidget(label1);
    time->addWidget(seMinuty_);
    time->addStretch();
    right->addLayout(time);

    auto* lblUser = new QLabel(Q(kTaskFormUserLabel), group);
    lblUser->setObjectName("lblUser");
    edtUser_ = new QLineEdit(group);
    edtUser_->setObjectName("edtUser");
    // A mnemonic in the label's text moves focus to the field it names.
    lblUser->setBuddy(edtUser_);
    auto* lblPass = new QLabel(Q(kTaskFormPasswordLabel), group);
    lblPass->setObjectName("lblPass");
    edtPass_ = new QLineEdit(group);
    edtPass_->setObjectName("edtPass");
    edtPass_->setEchoMode(QLineEdit::Password);
    edtPass_->setStyleSheet(kStarPassword);
    lblPass->setBuddy(edtPass_);
    right->addWidget(lblUser);
    right->addWidget(edtUser_);
    right->addWidget(lblPass);
    right->addWidget(edtPass_);
    right->addStretch();

    auto* buttons = new QHBoxLayout;
    btnOk_ = new QPushButton(Q(kTaskFormOk), group);
    btnOk_->setObjectName("btnOk");
    btnCancel_ = new QPushButton(Q(kTaskFormCancel), group);
    btnCancel_->setObjectName("btnCancel");
    btnDelete_ = new QPushButton(Q(kTaskFormDelete), group);
    btnDelete_->setObjectName("btnDelete");
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnDelete_);
    right->addLayout(buttons);
    columns->addLayout(right);

    StartOnDefault(btnOk_);

    // The close box and Escape close the dialog as "&Anuluj" does.
    connect(this, &QDialog::rejected, this, [this] { closed_ = true; });
}

void TTaskForma::Execute(RunContext& run, QWidget* centreOn) {
    // The dialog lives only for this call, so ShowTaskDialog must be done with it before
    // returning.
    TTaskForma window(centreOn);
    ShowTaskDialog(run, window);
}

void TTaskForma::Execute(TaskScheduler& scheduler, IView& messages, const std::string& programFile,
                         QWidget* centreOn) {
    TTaskForma window(centreOn);
    ShowTaskDialog(scheduler, window, messages, programFile);
}

void TTaskForma::Attach(::vantorell::TaskDialog& form) {
    // The lambdas hold form by reference. The connections end with this dialog, so form must
    // outlive every signal sent while the dialog exists.
    connect(seGodzina_, &TSpinEdit::textChanged, this, [&form] { form.seGodzinaChange(); });
    connect(seMinuty_, &TSpinEdit::textChanged, this, [&form] { form.seMinutyChange(); });
    connect(btnOk_, &QPushButton::clicked, this, [&form] { form.btnOkClick(); });
    connect(btnCancel_, &QPushButton::clicked, this, [&form] { form.CancelClick(); });
    connect(btnDelete_, &QPushButton::clicked, this, [&form] { form.btnDeleteClick(); });
}

bool TTaskForma::DayChecked(std::uint16_t bit) {
    return days_.at(bit)->isChecked();
}

void TTaskForma::SetDayChecked(std::uint16_t bit, bool checked) {
    days_.at(bit)->setChecked(checked);
}

std::string TTaskForma::HourText() {
    return seGodzina_->text().toStdString();
}
void TTaskForma::SetHourText(const std::string& text) {
    seGodzina_->setText(Q(text));
}
std::string TTaskForma::MinuteText() {
    return seMinuty_->text().toStdString();
}
void TTaskForma::SetMinuteText(const std::string& text) {
    seMinuty_->setText(Q(text));
}
std::string TTaskForma::UserText() {
    return edtUser_->text().toStdString();
}
void TTaskForma::SetUserText(const std::string& text) {
    edtUser_->setText(Q(text));
}
std::string TTaskForma::PasswordText() {
    return edtPass_->text().toStdString();
}
void TTaskForma::SetPasswordText(const std::string& text) {
    edtPass_->setText(Q(text));
}

std::optional<std::string> TTaskForma::InputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& preset, bool masked) {
    // Without a screen only the prompt is printed, and the missing answer comes back as nullopt,
    // the same as Cancel.
    if (Headless()) {
        std::fprintf(stderr, "%s\n", prompt.c_str());
        return std::nullopt;
    }
    auto box = MakeInputBox(this, caption, prompt, preset, masked);
    // exec runs a nested event loop. Any result but Accepted, including closing the box, gives
    // nullopt.
    if (box->exec() != QDialog::Accepted) return std::nullopt;
    return box->textValue().toStdString();
}

std::unique_ptr<QInputDialog> MakeInputBox(QWidget* owner, const std::string& caption,
                                           const std::string& prompt, const std::string& preset,
                                           bool masked) {
    auto box = std::make_unique<QInputDialog>(owner);
    box->setWindowTitle(Q(caption));
    box->setLabelText(Q(prompt));
    box->setTextValue(Q(preset));
    box->setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    if (masked) box->setStyleSheet(kStarPassword);
    return box;
}

void TTaskForma::ShowModal(::vantorell::TaskDialog& form) {
    Attach(form);
    // Attach has already run here, so the form's handlers are connected on the headless path too.
    if (Headless()) {
        std::fprintf(stderr, "%s\n", kTaskFormCaption);
        closed_ = true;
        return;
    }
    // A Close made while the form filled in its fields leaves closed_ true, and exec is skipped.
    // Calling done() before exec would not have ended a later exec.
    if (!closed_) exec();
}

void TTaskForma::Close() {
    closed_ = true;
    // Accepted ends a running exec. closed_ also tells Closed() and ShowModal that the dialog is
    // finished.
    done(QDialog::Accepted);
}

void TTaskForma::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centreOn_) {
        // adjustSize runs first so that rect() has the laid-out size. Centring then happens on
        // every show.
        adjustSize();
        move(centreOn_->frameGeometry().center() - rect().center());
    }
}

}  // namespace vantorell::qt
