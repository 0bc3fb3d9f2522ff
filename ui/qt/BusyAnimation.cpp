/*
 * Draws two busy signs with QPainter on a fixed 80 x 60 canvas: a magnifier circling a computer
 * screen, or a sheet arcing between two folders. A 70 ms timer steps the frame through kFrames
 * values, wrapping to zero, and each step repaints. paintEvent picks the drawing by kind. Play
 * sets the flag and visibility, and the show and hide handlers start and stop the timer.
 */
#include "ui/qt/BusyAnimation.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vantorell::qt {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Draws the tab as a closed path over the top 6 units and the body below it; an open folder adds a
// lighter front panel from 14 units down that leans 3 units past the right edge.
void PaintFolder(QPainter& p, const QRectF& r, bool open) {
    QPainterPath tab;
    tab.moveTo(r.left(), r.top() + 6);
    tab.lineTo(r.left() + 3, r.top());
    tab.lineTo(r.left() + r.width() * 0.4, r.top());
    tab.lineTo(r.left() + r.width() * 0.4 + 4, r.top() + 6);
    tab.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(230, 180, 60));
    p.drawPath(tab);
    p.drawRect(QRectF(r.left(), r.top() + 6, r.width(), r.height() - 6));
    if (open) {
        p.setBrush(QColor(250, 210, 100));
        QPolygonF front;
        front << QPointF(r.left() + 4, r.top() + 14) << QPointF(r.right() + 3, r.top() + 14)
              << QPointF(r.right(), r.bottom()) << QPointF(r.left(), r.bottom());
        p.drawPolygon(front);
    }
}

// Draws a 16 x 20 sheet with four ruled lines in its own coordinates, centred on centre and turned
// by angle degrees; save and restore keep that transform and the pens from reaching later drawing.
void PaintSheet(QPainter& p, const QPointF& centre, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-8, -10, 16, 20));
    p.setPen(QPen(QColor(120, 140, 200), 1));
    for (int i = 0; i < 4; ++i) p.drawLine(QPointF(-5, -6 + i * 4), QPointF(5, -6 + i * 4));
    p.restore();
}

}  // namespace

TBusyAnimation::TBusyAnimation(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName(kind == Search ? "Animation" : "Animation1");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(70);
    connect(&timer_, &QTimer::timeout, this, [this] { SetFrame((frame_ + 1) % kFrames); });
    setVisible(false);
}

void TBusyAnimation::SetKind(Kind kind) {
    kind_ = kind;
    update();
}

void TBusyAnimation::Play(bool playing) {
    playing_ = playing;
    setVisible(playing);
    // isVisible stays false while a parent is hidden, and then showEvent starts the timer once the
    // widget appears.
    if (playing && isVisible()) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void TBusyAnimation::SetFrame(int frame) {
    frame_ = frame;
    update();
}

// Frames advance only while the sign can be seen.
void TBusyAnimation::showEvent(QShowEvent*) {
    if (playing_) timer_.start();
}

void TBusyAnimation::hideEvent(QHideEvent*) {
    timer_.stop();
}

void TBusyAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on an 80 x 60 canvas, centred and scaled into the widget.
    const double scale = std::min(width() / 80.0, height() / 60.0);
    p.translate((width() - 80 * scale) / 2, (height() - 60 * scale) / 2);
    p.scale(scale, scale);
    if (kind_ == Search) {
        PaintSearch(p);
    } else {
        PaintCopy(p);
    }
}

void TBusyAnimation::PaintSearch(QPainter& p) {
    // The computer.
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(18, 8, 44, 32), 3, 3);
    p.setBrush(QColor(20, 60, 140));
    p.drawRect(QRectF(22, 12, 36, 24));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(34, 40, 12, 5));
    p.drawRoundedRect(QRectF(24, 45, 32, 5), 2, 2);
    // Lines of text that the magnifier passes over.
    p.setPen(QPen(QColor(140, 190, 250), 1.5));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(26, 16 + i * 5), QPointF(50 - (i % 2) * 8, 16 + i * 5));
    // The magnifier circles over the screen.
    const double a = 2 * kPi * frame_ / kFrames;
    const QPointF lens(40 + 13 * std::cos(a), 24 + 8 * std::sin(a));
    p.setPen(QPen(QColor(90, 60, 30), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(lens + QPointF(6, 6), lens + QPointF(14, 14));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(220, 240, 255, 170));
    p.drawEllipse(lens, 8, 8);
}

void TBusyAnimation::PaintCopy(QPainter& p) {
    PaintFolder(p, QRectF(2, 22, 24, 20), true);
    PaintFolder(p, QRectF(54, 22, 24, 20), false);
    // The sheet flies from the open folder to the other along an arc.
    const double t = static_cast<double>(frame_) / (kFrames - 1);
    const QPointF from(14, 28), to(66, 28);
    const QPointF at(from.x() + (to.x() - from.x()) * t, from.y() - 22 * std::sin(kPi * t));
    PaintSheet(p, at, -20 + 40 * t);
}

}  // namespace vantorell::qt
