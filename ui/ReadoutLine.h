#pragma once

#include <QLabel>
#include <QStaticText>

// A readout line: a label of a fixed size whose text is laid out when it is
// set (SetLine, once a frame) and painted from that layout, so that the
// frame's paint does no text layout of its own. Everything else, the text
// that screen readers and tests read among it, is the label's.
class TReadoutLine : public QLabel {
    Q_OBJECT
public:
    explicit TReadoutLine(QWidget *parent = nullptr);

    void SetLine(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layOut();

    QStaticText laidOut_;
};
