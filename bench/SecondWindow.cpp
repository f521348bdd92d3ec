#include "SecondWindow.h"

#include "FramePacer.h"

#include <QLabel>
#include <QVBoxLayout>

SecondWindow::SecondWindow(TFrameClock &clock)
    : label_(new QLabel(QStringLiteral("0"), this)), pacer_(new TFramePacer(*this, clock, [this] {
          if (!running_)
              return false;
          label_->setText(QString::number(++frames_));
          return true;
      }))
{
    setWindowTitle(QStringLiteral("cos-bench: second window"));
    auto *const layout = new QVBoxLayout(this);
    // A number of any length in the same place: no new layout at a frame.
    label_->setFixedSize(label_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20,
                         label_->fontMetrics().height());
    layout->addWidget(label_);
}

void SecondWindow::Start()
{
    running_ = true;
    pacer_->RequestFrame();
}
