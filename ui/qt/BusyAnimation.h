// The wizard's busy signs, drawn by the program itself: a magnifier searching over a computer
// (the comparison) and a sheet travelling between two folders (download and installation).
#pragma once

#include <QTimer>
#include <QWidget>

namespace vantorell::qt {

class TBusyAnimation : public QWidget {
    Q_OBJECT
public:
    enum Kind { Search, Copy };
    static constexpr int kFrames = 24;

    TBusyAnimation(Kind kind, QWidget* parent);
    Kind kind() const { return kind_; }
    // Switches to the other sign (the name stays).
    void SetKind(Kind kind);
    // Shows and starts the animation, or stops and hides it.
    void Play(bool playing);
    bool playing() const { return playing_; }
    int frame() const { return frame_; }
    void SetFrame(int frame);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void PaintSearch(class QPainter& p);
    void PaintCopy(class QPainter& p);

    Kind kind_;
    QTimer timer_;
    bool playing_ = false;
    int frame_ = 0;
};

}  // namespace vantorell::qt
