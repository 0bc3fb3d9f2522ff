#include "ui/qt/InstallDirForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/InstallDir.h"

namespace vantorell::qt {

namespace {

// A small picture of a folder with a star, for the new-folder button.
QIcon NewFolderIcon() {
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

void CentreOn(QWidget* window, QWidget* owner) {
    QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                 : QGuiApplication::primaryScreen()
                     ? QGuiApplication::primaryScreen()->availableGeometry()
                     : QRect();
    if (area.isValid()) window->move(area.center() - window->rect().center());
}

std::string WithSeparator(std::string folder) {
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
    button1_->setEnabled(keepEnabled);
    button2_ = new QPushButton(QStringLiteral("&Wskaż nowy katalog instalacji"), this);
    button2_->setObjectName("Button2");
    button3_ = new QPushButton(QStringLiteral("&Zrezygnuj"), this);
    button3_->setObjectName("Button3");
    button1_->setGeometry(8, 52, 160, 25);
    button2_->setGeometry(174, 52, 204, 25);
    button3_->setGeometry(384, 52, 114, 25);
    connect(button1_, &QPushButton::clicked, this, [this] { Answer(InstallDirAnswer::Keep); });
    connect(button2_, &QPushButton::clicked, this, [this] { Answer(InstallDirAnswer::PointNew); });
    connect(button3_, &QPushButton::clicked, this, [this] { Answer(InstallDirAnswer::GiveUp); });
    resize(kClientWidth, kClientHeight);
    CentreOn(this, owner);
}

void TForm1::Answer(InstallDirAnswer answer) {
    if (answered_(answer)) {
        closing_ = true;
        accept();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close box keeps the found folder.
    if (!closing_) {
        closing_ = true;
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

    // The folders of the whole file system below its root, the root itself not shown.
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setObjectName("ShellTreeView1");
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(QStringLiteral("/")));
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    tree_->setHeaderHidden(true);
    tree_->setIndentation(19);
    tree_->setContextMenuPolicy(Qt::PreventContextMenu);
    layout->addWidget(tree_, 1);
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
        if (pending_.isEmpty() || !pending_.startsWith(loaded)) return;
        const QModelIndex index = model_->index(pending_);
        if (!index.isValid()) return;
        tree_->setCurrentIndex(index);
        ExpandTo(index);
        tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    });
    connect(model_, &QFileSystemModel::rowsInserted, this, [this] {
        if (pending_.isEmpty()) return;
        // After the view has laid the new rows out.
        QTimer::singleShot(0, this, [this] {
            if (!pending_.isEmpty() && tree_->currentIndex().isValid())
                tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
        });
    });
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

    connect(button1_, &QPushButton::clicked, this, [this] {
        const std::string selected = SelectedFolder();
        if (selected.empty()) return;
        result_ = WithSeparator(selected);
        accept();
    });
    connect(button2_, &QPushButton::clicked, this, [this] { reject(); });
    connect(speedButton1_, &QToolButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Tworzenie katalogu..."),
                                                   QStringLiteral("Podaj nazwę katalogu"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok && !name.isEmpty()) CreateFolder(name.toStdString());
    });

    setFixedSize(kClientWidth, kClientHeight);
    CentreOn(this, nullptr);
    if (!installDir.empty()) SelectFolder(installDir);
}

std::string TInstallDirForm::SelectedFolder() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? model_->filePath(current).toStdString() : std::string();
}

void TInstallDirForm::SelectFolder(const std::string& folder) {
    QString path = QString::fromStdString(folder);
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    const QModelIndex index = model_->index(path);
    if (!index.isValid()) return;
    tree_->setCurrentIndex(index);
    ExpandTo(index);
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // The tree fills its levels in the background: scroll again when they have arrived.
    pending_ = path;
}

void TInstallDirForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The tree scrolls only once it has its size.
    QTimer::singleShot(0, this, [this] {
        const QModelIndex current = tree_->currentIndex();
        if (!current.isValid()) return;
        ExpandTo(current);
        tree_->scrollTo(current, QAbstractItemView::PositionAtCenter);
    });
}

void TInstallDirForm::ExpandTo(const QModelIndex& index) {
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree_->expand(parent);
}

bool TInstallDirForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        pending_.clear();  // the user chooses now
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = tree_->indexAt(mouse->position().toPoint());
            if (index.isValid()) tree_->setCurrentIndex(index);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TInstallDirForm::CreateFolder(const std::string& name) {
    const std::string selected = SelectedFolder();
    if (!run_ || selected.empty() || name.empty()) return;
    const int scroll = tree_->verticalScrollBar()->value();
    const std::string created = CreateNewFolder(*run_, WithSeparator(selected), name);
    SelectFolder(created);
    tree_->verticalScrollBar()->setValue(scroll);
    tree_->viewport()->update();
}

}  // namespace vantorell::qt
