#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string_view>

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

    // Tells screen readers when the state differs, and repaints only when
    // what the lamp shows differs (a count past 9999 is shown rounded).
    void Show(const State &state);
    [[nodiscard]] const State &Shown() const noexcept { return state_; }
    // The state as text: "set, 3 rising, 2 falling", "clear, never changed".
    [[nodiscard]] QString Description() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The counts beneath the lamp as shown, made without allocating: a
    // storm's frame brings every lamp new counts.
    struct Counts {
        std::array<char, 48> text{};
        std::size_t size = 0;
        [[nodiscard]] std::string_view View() const noexcept { return {text.data(), size}; }
    };
    [[nodiscard]] static Counts countsOf(const State &state) noexcept;
    void describe();
    // The pens and brushes from the palette, made once: a new QPen or
    // QBrush allocates, and a storm repaints every lamp each frame.
    void makeTools();

    State state_;
    Counts counts_;
    QFont countFont_; // the window's font, smaller
    QPen outline_;
    QPen hollowOutline_;
    QPen textPen_;
    // Indexed by set, then by changed.
    std::array<std::array<QBrush, 2>, 2> fills_;
};
