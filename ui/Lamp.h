#pragma once

#include <QWidget>

#include <cstdint>

// One input bit's lamp: lit while the bit is set, with the bit's rising and
// falling edges beneath ("rising/falling"); a bit that has not changed during the watch (stuck,
// or not connected) is drawn hollow and says so. Screen readers get the
// bit's name and its state as text.
class TLamp : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool set = false;
        std::uint64_t rising = 0;
        std::uint64_t falling = 0;
        bool operator==(const State &) const = default;
        [[nodiscard]] bool Changed() const noexcept { return rising + falling > 0; }
    };

    // name: the bit's, as "PPI 0 port A bit 7".
    explicit TLamp(const QString &name, QWidget *parent = nullptr);

    // Repaints, and tells screen readers, only when the state differs.
    void Show(const State &state);
    [[nodiscard]] const State &Shown() const noexcept { return state_; }
    // The state as text: "set, 3 rising, 2 falling", "clear, never changed".
    [[nodiscard]] QString Description() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void describe();

    State state_;
};
