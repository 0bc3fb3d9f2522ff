/*
 * Implements the two installation-folder windows. TForm1 reports the pressed button to the
 * answered callback and closes only when the callback returns true; its close box counts as Keep.
 * TInstallDirForm shows a directory tree from QFileSystemModel and opens on the deepest existing
 * folder of the given path. It keeps re-selecting that folder while the model loads in the
 * background, until the user clicks or types in the tree. OK checks the chosen folder with
 * InstallDirAcceptable and stores it with a trailing separator; the new-folder button creates a
 * folder through CreateNewFolder.
 */
#include "ui/qt/InstallDirForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/InstallDir.h"
#include "ui/qt/DialogPlacement.h"

namespace vantorell::qt {

namespace {

// A small picture of a folder with a star, for the new-folder button.
QIcon NewFolderIcon() {
    // The pixmap starts transparent, so only the drawn folder and star show on the button.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(230, 180, 60));
    p.drawRect(1, 5, 13, 9);
    p.drawRect(1, 3, 5, 2);
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawLine(12, 1, 12, 7);
    p.drawLine(9, 4, 15, 4);
    return QIcon(picture);
}

// The folder itself, or the nearest folder above it that exists (system form, no trailing
// separator); empty when there is none to show.
QString ExistingFolder(const std::string& folder) {
    QString path = QString::fromStdString(folder);
    // Only absolute paths are walked, so the loop ends at "/" at the latest; a relative or empty
    // path gives empty.
    if (!path.startsWith('/')) return QString();
    for (;;) {
        while (path.size() > 1 && path.endsWith('/')) path.chop(1);
        // Reaching the root means no folder below it was found, so the root also gives empty. E.g.
        // "/opt/missing/sub" with /opt present gives "/opt", and "/missing" gives empty.
        if (QFileInfo(path).isDir()) return path == QStringLiteral("/") ? QString() : path;
        // path() drops the last component, so each round steps up one level.
        path = QFileInfo(path).path();
    }
}

std::string WithSeparator(std::string folder) {
    // Adds exactly one '/' when it is missing; an empty folder becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// ---- TForm1 ------------------------------------------------------------------------------------

TForm1::TForm1(QWidget* owner, const std::string& label, bool keepEnabled,
               std::function<bool(InstallDirAnswer)> answered)
    : QDialog(owner), answered_(std::move(answered)) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Wybór katalogu instalacji"));
    setModal(true);
    label1_ = new QLabel(QString::fromStdString(label), this);
    label1_->setObjectName("Label1");
    label1_->setAlignment(Qt::AlignCenter);
    label1_->setGeometry(8, 6, kClientWidth - 16, 40);
    button1_ = new QPushButton(QStringLiteral("&Uaktualnij tą instalację"), this);
    button1_->setObjectName("Button1");
    // Without a found installation there is nothing to keep, so Button1 stays disabled.
    button1_->setEnabled(keepEnabled);
    button2_ = new QPushButton(QStringLiteral("&Wskaż nowy katalog instalacji"), this);
    button2_->setObjectName("Button2");
    button3_ = new QPushButton(QStringLiteral("&Zrezygnuj"), this);
    button3_->setObjectName("Button3");
    button1_->setGeometry(8, 52, 160, 25);
    button2_->setGeometry(174, 52, 204, 25);
    button3_->setGeometry(384, 52, 114, 25);
    // The found installation is the answer a person most often gives; without one, pointing
    // to another folder.
    StartOnDefault(keepEnabled ? button1_ : button2_);
    connect(button1_, &QPushButton::clicked, this, [this] { Answer(InstallDirAnswer::Keep); });
    connect(button2_, &QPushButton::clicked, this, [this] { Answer(InstallDirAnswer::PointNew); });
    connect(button3_, &QPushButton::clicked, this, [this] { Answer(InstallDirAnswer::GiveUp); });
    resize(kClientWidth, kClientHeight);
    CentreOn(this, owner);
}

void TForm1::Answer(InstallDirAnswer answer) {
    // The callback decides whether this answer ends the dialog; on false the window stays open for
    // another answer.
    if (answered_(answer)) {
        // closing_ is set before accept() so that a later close event does not report Keep on top
        // of this answer.
        closing_ = true;
        accept();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close box keeps the found folder.
    if (!closing_) {
        // Set first, so this Keep is reported at most once even if the close repeats.
        closing_ = true;
        // The callback's result is ignored here, and the window closes whatever it returns.
        answered_(InstallDirAnswer::Keep);
    }
    QDialog::closeEvent(event);
}

// ---- TInstallDirForm ---------------------------------------------------------------------------

TInstallDirForm::TInstallDirForm(RunContext* run, const std::string& installDir)
    : QDialog(nullptr, Qt::Tool), run_(run) {
    setObjectName("InstallDirForm");
    setWindowTitle(QStringLiteral("Wybór katalogu instalacji..."));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* label1 = new QLabel(QString::fromUtf8(kInstallDirFormCaption), this);
    label1->setObjectName("Label1");
    label1->setAlignment(Qt::AlignCenter);
    label1->setWordWrap(true);
    layout->addWidget(label1);

    // start_ is empty when installDir is relative or has no existing folder below the root. Then
    // nothing is preselected and OK starts disabled.
    start_ = ExistingFolder(installDir);
    // The folders of the whole file system below its root, the root itself not shown. Hidden
    // folders only when the folder to open on lies below one, so that it can be shown.
    model_ = new QFileSystemModel(this);
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    // E.g. "/home/u/.local/app" contains "/.", so hidden folders are listed; otherwise its row
    // would be filtered out and could never be selected.
    if (start_.contains(QStringLiteral("/."))) filters |= QDir::Hidden;
    model_->setFilter(filters);
    model_->setReadOnly(true);
    // Loading and watching begin from "/"; rows arrive later through directoryLoaded and
    // rowsInserted.
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setObjectName("ShellTreeView1");
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(QStringLiteral("/")));
    // Only column 0, the name, stays visible; the size, type and date columns are hidden.
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    tree_->setHeaderHidden(true);
    tree_->setIndentation(19);
    tree_->setContextMenuPolicy(Qt::PreventContextMenu);
    layout->addWidget(tree_, 1);
    // The tree fills its levels in the background, and each level that arrives may move the
    // folder or drop the selection: until the user chooses, it is selected and shown again.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        // start_ is looked up again on each load because the model may have had no row for it when
        // the constructor ran.
        if (!userChose_ && !start_.isEmpty()) SelectFolder(start_.toStdString());
    });
    // New rows move it after it was shown, and the model's sorting (which painting sets off)
    // loses the selection.
    auto showAgain = [this] {
        if (!userChose_ && !start_.isEmpty()) SelectFolder(start_.toStdString());
    };
    connect(model_, &QFileSystemModel::rowsInserted, this,
            [this, showAgain] { QTimer::singleShot(0, this, showAgain); });
    connect(model_, &QFileSystemModel::layoutChanged, this, showAgain);
    // The filter on the tree watches keys, and the filter on its viewport watches mouse presses;
    // both feed UserChose.
    tree_->installEventFilter(this);
    // A right click selects an item, as a left click does.
    tree_->viewport()->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    speedButton1_ = new QToolButton(this);
    speedButton1_->setObjectName("SpeedButton1");
    speedButton1_->setText(QStringLiteral("&Nowy folder"));
    speedButton1_->setIcon(NewFolderIcon());
    speedButton1_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    speedButton1_->setAutoRaise(true);
    speedButton1_->setToolTip(QStringLiteral("Nowy folder"));
    button1_ = new QPushButton(QStringLiteral("&OK"), this);
    button1_->setObjectName("Button1");
    // As the default button, OK is what Enter presses in the dialog.
    button1_->setDefault(true);
    button2_ = new QPushButton(QStringLiteral("&Anuluj"), this);
    button2_->setObjectName("Button2");
    button1_->setFixedWidth(64);
    button2_->setFixedWidth(64);
    buttons->setSpacing(4);
    buttons->addWidget(speedButton1_);
    buttons->addStretch();
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    layout->addLayout(buttons);

    connect(button1_, &QPushButton::clicked, this, [this] { Accept(); });
    connect(button2_, &QPushButton::clicked, this, [this] { reject(); });
    connect(speedButton1_, &QToolButton::clicked, this, [this] {
        bool ok = false;
        // CreateFolder runs only when the box was confirmed with a non-empty name; Cancel leaves
        // ok false.
        const QString name = QInputDialog::getText(this, QStringLiteral("Tworzenie katalogu..."),
                                                   QStringLiteral("Podaj nazwę katalogu"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok && !name.isEmpty()) CreateFolder(name.toStdString());
    });

    setFixedSize(kClientWidth, kClientHeight);
    // No owner is passed, so the dialog centres on the primary screen.
    CentreOn(this, nullptr);
    // The keys move through the tree; Enter is "&OK".
    tree_->setFocus();
    // With a start folder, OK is usable at once, because ChosenFolder falls back to start_ until
    // the user chooses.
    if (start_.isEmpty())
        button1_->setEnabled(false);  // nothing to take until the user chooses a folder
    else
        SelectFolder(start_.toStdString());
}

std::string TInstallDirForm::SelectedFolder() const {
    const QModelIndex current = tree_->currentIndex();
    // An invalid current index means no selection, which gives an empty string.
    return current.isValid() ? model_->filePath(current).toStdString() : std::string();
}

std::string TInstallDirForm::ChosenFolder() const {
    // Before any click or key in the tree, the start folder counts even if loading has moved the
    // selection.
    return userChose_ ? SelectedFolder() : start_.toStdString();
}

void TInstallDirForm::SelectFolder(const std::string& folder) {
    QString path = QString::fromStdString(folder);
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    const QModelIndex index = model_->index(path);
    // A path the model cannot resolve leaves the selection as it is.
    if (!index.isValid()) return;
    // Setting an index that is already current is skipped, so repeated re-selection during loading
    // does not keep changing the selection.
    if (tree_->currentIndex() != index) tree_->setCurrentIndex(index);
    ExpandTo(index);
    ShowSelected();
}

void TInstallDirForm::ShowSelected() {
    const QModelIndex current = tree_->currentIndex();
    if (current.isValid()) tree_->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TInstallDirForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The tree scrolls only once it has its size.
    QTimer::singleShot(0, this, [this] {
        const QModelIndex current = tree_->currentIndex();
        if (!current.isValid()) return;
        ExpandTo(current);
        ShowSelected();
    });
}

void TInstallDirForm::ExpandTo(const QModelIndex& index) {
    // Expands every ancestor up to the root so the row is visible; the row itself stays collapsed.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree_->expand(parent);
}

void TInstallDirForm::UserChose() {
    userChose_ = true;
    // OK becomes usable even when the dialog opened without a start folder.
    button1_->setEnabled(true);
}

bool TInstallDirForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = tree_->indexAt(mouse->position().toPoint());
        // A press on a row with any button counts as a choice and stops the re-selection of
        // start_; a press on empty space does not.
        if (index.isValid()) UserChose();
        if (mouse->button() == Qt::RightButton) {
            if (index.isValid()) tree_->setCurrentIndex(index);
            // The right press is consumed after it moves the current index, so the view does no
            // further handling of it.
            return true;
        }
    }
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                // These keys confirm, cancel or move the focus, so they are no choice; every other
                // key, arrows included, counts as one.
                break;
            default:
                UserChose();  // moving through the tree chooses
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TInstallDirForm::Accept() {
    const std::string folder = ChosenFolder();
    // With nothing chosen and no start folder, OK does nothing and the dialog stays open.
    if (folder.empty()) return;
    // With run_, a folder that fails InstallDirAcceptable keeps the dialog open; without run_, any
    // non-empty folder is taken.
    if (run_ && !InstallDirAcceptable(*run_, folder)) return;
    // E.g. "/opt/app" is stored as "/opt/app/".
    result_ = WithSeparator(folder);
    accept();
}

void TInstallDirForm::CreateFolder(const std::string& name) {
    const std::string selected = ChosenFolder();
    // Does nothing without run_, without a parent folder or without a name.
    if (!run_ || selected.empty() || name.empty()) return;
    // SelectFolder scrolls the new folder to the centre, so the old scroll position is saved and
    // restored afterwards.
    const int scroll = tree_->verticalScrollBar()->value();
    // The parent is passed with a trailing separator, and the returned path of the new folder is
    // selected.
    const std::string created = CreateNewFolder(*run_, WithSeparator(selected), name);
    // Marked as chosen before selecting, so loading signals do not pull the selection back to
    // start_.
    UserChose();
    SelectFolder(created);
    tree_->verticalScrollBar()->setValue(scroll);
    tree_->viewport()->update();
}

}  // namespace vantorell::qt
