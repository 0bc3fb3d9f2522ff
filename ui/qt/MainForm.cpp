/*
 * Builds the wizard's main window from fixed-position parts: a painted banner, a five-page
 * QStackedWidget for the steps, a status panel with a progress bar, and four buttons along the
 * bottom. Button clicks go to wizard_. Dispatch ends the program when a handler returns an exit
 * code. closeEvent asks wizard_->FormClose whether the close box may end it, and ending_ stops the
 * program from being ended twice. Event filters on the panels let the user drag the window by its
 * body. The IWizardView methods fill the pages, switch between them and change the buttons.
 */
#include "ui/qt/MainForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextCursor>
#include <QWindow>

namespace vantorell::qt {

namespace {

// Fixed heights in pixels of the banner at the top and of the status panel above the buttons.
constexpr int kBannerHeight = 64;
constexpr int kStatusHeight = 30;

// Draws the banner: a diagonal blue gradient, faint white stripes and two lines of white text; the
// pixmap takes the given size.
QPixmap BannerPicture(int width, int height) {
    QPixmap picture(width, height);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(0, 0, 110));
    sky.setColorAt(1, QColor(40, 110, 200));
    p.fillRect(picture.rect(), sky);
    p.setPen(QPen(QColor(255, 255, 255, 40), 10));
    // Starting at -40 makes the first slanted stripe enter from the left edge; the stripes are 70
    // pixels apart.
    for (int x = -40; x < width; x += 70) p.drawLine(x, height, x + 60, 0);
    QFont title("DejaVu Sans");
    title.setPixelSize(28);
    title.setBold(true);
    title.setItalic(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(24, 6, width - 48, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Vantorell"));
    QFont subtitle("DejaVu Sans");
    subtitle.setPixelSize(11);
    p.setFont(subtitle);
    p.setPen(QColor(210, 225, 255));
    p.drawText(QRect(26, 40, width - 48, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Aktualizacja oprogramowania Lumidor"));
    return picture;
}

// Sets both the Window and Base roles, so plain panels and text or item views take the same
// colour.
void Paint(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

QPushButton* MakeButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter presses the button that has the focus, as in a dialog.
    button->setAutoDefault(true);
    return button;
}

}  // namespace

TMainForm::TMainForm() : QWidget(nullptr, Qt::Window) {
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("Vantorell"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    Paint(this, SkyBlue());
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    setFont(font);

    mainPanel_ = new QFrame(this);
    mainPanel_->setObjectName("MainPanel");
    mainPanel_->setAutoFillBackground(true);  // does not take its parent's background
    Paint(mainPanel_, SkyBlue());

    mainImage_ = new QLabel(mainPanel_);
    mainImage_->setObjectName("MainImage");
    // The banner is drawn once at the fixed window width.
    mainImage_->setPixmap(BannerPicture(kClientWidth, kBannerHeight));

    lblInfo_ = new QLabel(QStringLiteral("Info"), mainImage_);
    lblInfo_->setObjectName("lblInfo");
    lblInfo_->setGeometry(4, 2, 28, 16);
    lblInfo_->setStyleSheet("color: white; background: transparent");
    // Presses on lblInfo_ are caught in eventFilter and go to wizard_->InfoClick.
    lblInfo_->installEventFilter(this);

    label1_ = new QLabel(QStringLiteral("ver."), mainImage_);
    label1_->setObjectName("Label1");
    label1_->setStyleSheet("color: white; background: transparent");
    label1_->setGeometry(kClientWidth - 68, kBannerHeight - 18, 24, 14);
    lblWersjaClient_ = new QLabel(QStringLiteral("1.xx"), mainImage_);
    lblWersjaClient_->setObjectName("lblWersjaClient");
    lblWersjaClient_->setStyleSheet("color: white; background: transparent; font-weight: bold");
    lblWersjaClient_->setGeometry(kClientWidth - 42, kBannerHeight - 18, 38, 14);

    panel2_ = new QFrame(mainPanel_);
    panel2_->setObjectName("Panel2");
    notebook_ = new QStackedWidget(panel2_);
    notebook_->setObjectName("Notebook");
    // Starting page height: the client height less 40 for the button row, less the banner and the
    // status panel; LayOut recomputes it on every resize.
    const int pageHeight = kClientHeight - 40 - kBannerHeight - kStatusHeight;
    // The pages are named "1" to "5", matching ShowPage's 1-based numbers, which map to index page
    // - 1.
    for (int i = 1; i <= 5; ++i) {
        auto* page = new QWidget(notebook_);
        page->setObjectName(QString::number(i));
        notebook_->addWidget(page);
    }

    // Page "1": the welcome text.
    memWelcome_ = new QTextEdit(notebook_->widget(0));
    memWelcome_->setObjectName("memWelcome");
    memWelcome_->setReadOnly(true);
    memWelcome_->setFrameShape(QFrame::NoFrame);
    // The welcome text is display-only: no focus, no text interaction, no scroll bars and an arrow
    // cursor, so it acts as a wrapping label.
    memWelcome_->setFocusPolicy(Qt::NoFocus);
    memWelcome_->setTextInteractionFlags(Qt::NoTextInteraction);
    memWelcome_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memWelcome_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memWelcome_->setLineWrapMode(QTextEdit::WidgetWidth);
    memWelcome_->viewport()->setCursor(Qt::ArrowCursor);
    QFont bold = font;
    bold.setBold(true);
    memWelcome_->setFont(bold);
    Paint(memWelcome_, SkyBlue());
    memWelcome_->setGeometry(0, 0, kClientWidth, pageHeight);
    // Presses on the welcome text start a window drag, as on the rest of the body.
    memWelcome_->viewport()->installEventFilter(this);

    // Page "2": the search sign, then the results.
    animation_ = new TBusyAnimation(TBusyAnimation::Search, notebook_->widget(1));
    // Centres a 120×90 animation on the page, measured from the starting page height.
    animation_->setGeometry((kClientWidth - 120) / 2, (pageHeight - 90) / 2, 120, 90);
    gbWyniki_ = new QGroupBox(QStringLiteral(" Wyniki porównania "), notebook_->widget(1));
    gbWyniki_->setObjectName("gbWyniki");
    gbWyniki_->setGeometry(8, 2, kClientWidth - 16, pageHeight - 6);
    // The results group starts hidden so the search animation beneath it shows; ShowResults
    // reveals it.
    gbWyniki_->setVisible(false);
    listView1_ = new QTreeWidget(gbWyniki_);
    listView1_->setObjectName("ListView1");
    listView1_->setRootIsDecorated(false);
    listView1_->setColumnCount(3);
    listView1_->setHeaderLabels(
        {QStringLiteral("Modul"), QStringLiteral("Wersja"), QStringLiteral("Nowych plików")});
    listView1_->header()->setSectionsClickable(false);
    listView1_->header()->setStretchLastSection(false);
    listView1_->setColumnWidth(0, 104);
    listView1_->setColumnWidth(1, 50);  // the list's default column width
    listView1_->setColumnWidth(2, 170);
    listView1_->setGeometry(8, 18, kClientWidth - 32, pageHeight - 32);
    Paint(listView1_, Qt::white);

    // Page "3" stays empty. Page "4": the copy sign.
    animation1_ = new TBusyAnimation(TBusyAnimation::Copy, notebook_->widget(3));
    animation1_->setGeometry((kClientWidth - 120) / 2, (pageHeight - 90) / 2, 120, 90);

    // Page "5": the verdict.
    lblKoniec_ =
        new QLabel(QStringLiteral("Aktualizacja zakończona pomyślnie!"), notebook_->widget(4));
    lblKoniec_->setObjectName("lblKoniec");
    QFont verdict("DejaVu Sans");
    verdict.setPixelSize(20);
    verdict.setBold(true);
    verdict.setItalic(true);
    lblKoniec_->setFont(verdict);
    lblKoniec_->setStyleSheet("color: red");
    lblKoniec_->setAlignment(Qt::AlignCenter);
    lblKoniec_->setWordWrap(true);
    lblKoniec_->setGeometry(10, 0, kClientWidth - 20, pageHeight);

    panel1_ = new QFrame(mainPanel_);
    panel1_->setObjectName("Panel1");
    panel1_->setFrameShape(QFrame::Panel);
    panel1_->setFrameShadow(QFrame::Sunken);
    lblMainBlack_ = new QLabel(QStringLiteral("Oczekiwanie na decyzję użytkownika..."), panel1_);
    lblMainBlack_->setObjectName("lblMainBlack");
    lblMainBlack_->setGeometry(8, 7, 290, 16);
    gauge_ = new QProgressBar(panel1_);
    gauge_->setObjectName("Gauge");
    gauge_->setTextVisible(true);
    gauge_->setStyleSheet(
        "QProgressBar { border: 1px solid #555; background: white; text-align: center; }"
        "QProgressBar::chunk { background: #1040c0; }");
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setGeometry(304, 6, kClientWidth - 312, 18);
    // The gauge starts hidden, with a 0 to 100 range.
    gauge_->setVisible(false);

    // MakeButton turns autoDefault on, so Enter on a focused button presses that button rather
    // than &Dalej.
    btnUstawienia_ = MakeButton("btnUstawienia", QStringLiteral("&Ustawienia"), this);
    btnCofnij_ = MakeButton("btnCofnij", QStringLiteral("&Cofnij"), this);
    // &Cofnij starts both disabled and hidden.
    btnCofnij_->setEnabled(false);
    btnCofnij_->setVisible(false);
    btnDalej_ = MakeButton("btnDalej", QStringLiteral("&Dalej"), this);
    btnDalej_->setDefault(true);
    btnDalej_->setFocus();
    btnWyjscie_ = MakeButton("btnWyjscie", QStringLiteral("&Wyjście"), this);

    connect(btnDalej_, &QPushButton::clicked, this, [this] {
        // Only an exit code returned through Dispatch ends the program; clicks while no wizard_ is
        // set do nothing.
        if (wizard_) Dispatch(wizard_->DalejClick());
    });
    connect(btnCofnij_, &QPushButton::clicked, this, [this] {
        if (wizard_) Dispatch(wizard_->CofnijClick());
    });
    connect(btnWyjscie_, &QPushButton::clicked, this, [this] {
        if (wizard_) Dispatch(wizard_->WyjscieClick());
    });
    connect(btnUstawienia_, &QPushButton::clicked, this, [this] {
        // The settings handler returns no code, so it never ends the program.
        if (wizard_) wizard_->UstawieniaClick();
    });
    // Each page change paints the page area's background again.
    connect(notebook_, &QStackedWidget::currentChanged, this, [this] { NotebookPageChanged(); });

    // Mouse presses, moves and releases on these areas go to eventFilter, which drags the window.
    for (QWidget* area : {static_cast<QWidget*>(mainPanel_), static_cast<QWidget*>(mainImage_),
                          static_cast<QWidget*>(notebook_), static_cast<QWidget*>(panel1_)})
        area->installEventFilter(this);

    // The width is fixed, and the height can vary between kMinClientHeight and kMaxClientHeight,
    // with LayOut moving the lower parts.
    setFixedWidth(kClientWidth);
    setMinimumHeight(kMinClientHeight);
    setMaximumHeight(kMaxClientHeight);
    resize(kClientWidth, kClientHeight);
    // Places the parts for the starting height.
    LayOut();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Start-up places the buttons 30 pixels above the bottom of the client area and makes the main
// panel 40 pixels shorter than it; both follow the window's height.
void TMainForm::LayOut() {
    const int h = height();
    // E.g. at height 400 the main panel is 360 tall, the page 266, the status panel sits at y 330
    // and the buttons at y 370.
    mainPanel_->setGeometry(0, 0, kClientWidth, h - 40);
    mainImage_->setGeometry(0, 0, kClientWidth, kBannerHeight);
    const int pageHeight = h - 40 - kBannerHeight - kStatusHeight;
    panel2_->setGeometry(0, kBannerHeight, kClientWidth, pageHeight);
    notebook_->setGeometry(0, 0, kClientWidth, pageHeight);
    panel1_->setGeometry(0, h - 40 - kStatusHeight, kClientWidth, kStatusHeight);
    const int top = h - 30;
    btnUstawienia_->setGeometry(8, top, 92, 25);
    btnCofnij_->setGeometry(226, top, 88, 25);
    btnDalej_->setGeometry(320, top, 88, 25);
    btnWyjscie_->setGeometry(414, top, 88, 25);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

// ending_ is set before close() so that closeEvent accepts without asking the wizard; onEnd_ gets
// the code after the close.
void TMainForm::EndProgram(int code) {
    ending_ = true;
    close();
    if (onEnd_) onEnd_(code);
}

void TMainForm::Dispatch(std::optional<int> exitCode) {
    if (exitCode) EndProgram(*exitCode);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // When an ending is already under way, or there is no wizard, the window closes without
    // asking.
    if (ending_ || !wizard_) {
        event->accept();
        return;
    }
    if (auto code = wizard_->FormClose()) {
        event->accept();
        // Any further close now passes straight through.
        ending_ = true;
        if (onEnd_) onEnd_(*code);
    } else {
        event->ignore();  // the user said No, or the running step ends the program itself
    }
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere but on another button is "&Dalej" (a window that is not a dialog has no
    // default button of its own).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        btnDalej_->isVisibleTo(this) && btnDalej_->isEnabled()) {
        btnDalej_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::NotebookPageChanged() {
    // The notebook and both panels get autoFillBackground and the sky-blue colour again each time.
    for (QWidget* w : {static_cast<QWidget*>(notebook_), static_cast<QWidget*>(panel2_),
                       static_cast<QWidget*>(panel1_)}) {
        w->setAutoFillBackground(true);
        Paint(w, SkyBlue());
    }
}

// ---- dragging the window by its body -----------------------------------------------------------

bool TMainForm::DragPress(QMouseEvent* event) {
    // Only the left button drags; other presses go on to normal handling.
    if (event->button() != Qt::LeftButton) return false;
    // The window system moves the window as if by its caption bar where it can; elsewhere
    // (no window manager) the window follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemMove()) return true;
    // The offset from the frame's top-left corner to the press point keeps the window under the
    // cursor. E.g. for a press 50 right and 20 below the corner, DragMove places the corner at the
    // cursor minus (50, 20).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    // The press is consumed in both cases.
    return true;
}

bool TMainForm::DragMove(QMouseEvent* event) {
    // There is no drag without an offset from DragPress, which a system move leaves unset, or once
    // the left button is up.
    if (!dragOffset_ || !(event->buttons() & Qt::LeftButton)) return false;
    move(event->globalPosition().toPoint() - *dragOffset_);
    return true;
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (!DragPress(event)) QWidget::mousePressEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (!DragMove(event)) QWidget::mouseMoveEvent(event);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    // A release ends the manual drag.
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblInfo_) {
        if (event->type() == QEvent::MouseButtonPress) {
            if (wizard_) wizard_->InfoClick();
            // The press on lblInfo_ is consumed, and no other event on it starts a drag.
            return true;
        }
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            return DragPress(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return DragMove(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            // A release ends a drag but still goes on to the widget.
            dragOffset_.reset();
            return false;
        default:
            return false;
    }
}

// ---- IWizardView
// ---------------------------------------------------------------------------------

void TMainForm::SetWelcome(const std::vector<std::string>& lines) {
    memWelcome_->clear();
    QString text;
    // The lines are joined with newlines; an empty list gives empty text.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += QString::fromStdString(lines[i]);
    }
    memWelcome_->setPlainText(text);
    // A whole-document cursor merges AlignCenter into every paragraph's format.
    QTextCursor all(memWelcome_->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
}

void TMainForm::SetInfoCaption(const std::string& caption) {
    lblInfo_->setText(QString::fromStdString(caption));
}

void TMainForm::ShowPage(int page) {
    // Pages are numbered from 1, and numbers out of range are ignored; e.g. ShowPage(2) shows
    // index 1, the search page.
    if (page >= 1 && page <= notebook_->count()) notebook_->setCurrentIndex(page - 1);
}

void TMainForm::EnableButtons(bool enabled) {
    // &Wyjście is left out, so it stays usable while a step runs.
    btnCofnij_->setEnabled(enabled);
    btnDalej_->setEnabled(enabled);
    btnUstawienia_->setEnabled(enabled);
    // A step took the focus off the disabled buttons; the wizard waits for "&Dalej" again.
    if (enabled) btnDalej_->setFocus();
}

void TMainForm::PlaySearchSign(bool playing) {
    // The comparison switches the page's animation to the copy sign before it starts it.
    if (playing) animation_->SetKind(TBusyAnimation::Copy);
    animation_->Play(playing);
}

void TMainForm::PlayCopySign(bool playing) {
    animation1_->Play(playing);
}

void TMainForm::ShowResults(bool visible) {
    gbWyniki_->setVisible(visible);
}

void TMainForm::ClearResults() {
    listView1_->clear();
}

void TMainForm::AddResult(const std::string& module, const std::string& version,
                          const std::string& newFiles) {
    auto* item = new QTreeWidgetItem(listView1_);
    item->setText(0, QString::fromStdString(module));
    item->setText(1, QString::fromStdString(version));
    item->setText(2, QString::fromStdString(newFiles));
    // Each row gets a check box in the module column, checked at first.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
}

void TMainForm::SetVerdict(const std::string& text) {
    lblKoniec_->setText(QString::fromStdString(text));
}

void TMainForm::ShowClosingButtons() {
    // Only &Dalej remains, relabelled, and its click still goes to DalejClick.
    btnCofnij_->setVisible(false);
    btnWyjscie_->setVisible(false);
    btnUstawienia_->setVisible(false);
    btnDalej_->setText(QStringLiteral("&Zakończ"));
    btnDalej_->setFocus();
}

void TMainForm::HideTitleBar() {
    // An already frameless window is left alone, so repeated calls do nothing.
    if (windowFlags() & Qt::FramelessWindowHint) return;
    const bool shown = isVisible();
    const QPoint at = pos();
    // Changing the window flags hides the window, so the position is restored and the window is
    // shown again if it was visible.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    move(at);
    if (shown) show();
}

}  // namespace vantorell::qt
